# qm_sqlcipher: the pinned SQLCipher amalgamation (see scripts/fetch-sqlcipher) built as a static
# library of our build with the OpenSSL crypto provider. It is third-party C code: it keeps its
# own flags (always optimised, no project warnings) and does not call qm_target_defaults. Its
# diagnostics are off by default (they would go to standard error); our own log reports failures.
#
# The sources are not fetched from CMake: scripts/setup fetches and verifies them once, so a
# configure step never reaches the network.
if(TARGET qm_sqlcipher)
  return()
endif()

set(QM_SQLCIPHER_DIR "${QM_DEPS_DIR}/sqlcipher")
if(NOT EXISTS "${QM_SQLCIPHER_DIR}/sqlite3.c" OR NOT EXISTS "${QM_SQLCIPHER_DIR}/sqlite3.h")
  message(FATAL_ERROR
    "The SQLCipher sources are missing from ${QM_SQLCIPHER_DIR}.\n"
    "Run scripts/setup (or scripts/fetch-sqlcipher ${QM_SQLCIPHER_DIR}) and configure again.")
endif()

add_library(qm_sqlcipher STATIC "${QM_SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(qm_sqlcipher SYSTEM PUBLIC "${QM_SQLCIPHER_DIR}")
# SQLITE_HAS_CODEC is public: sqlite3.h declares sqlite3_key only with it.
target_compile_definitions(qm_sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE
    HAVE_STDINT_H=1
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2
    SQLITE_EXTRA_INIT=sqlcipher_extra_init
    SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
    SQLITE_DEFAULT_MEMSTATUS=0
    SQLITE_DEFAULT_FILE_PERMISSIONS=0600
    SQLCIPHER_OMIT_DEFAULT_LOGGING
    SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(qm_sqlcipher PRIVATE -O2 -w)
if(QM_SANITIZE)
  # The sanitizers are for our code: instrumenting the database engine made it the longest compile
  # of the sanitizer build (over five minutes), and coverage of it would only dilute the fuzzers'
  # view of our own code. What we hand it is still checked where it crosses into libc
  # (AddressSanitizer intercepts memcpy, strlen and the allocator for uninstrumented code too).
  target_compile_options(qm_sqlcipher PRIVATE -fno-sanitize=all)
endif()
set_target_properties(qm_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(qm_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
