# Warning and sanitizer flags for the project's own targets. Third-party code (the SQLCipher
# amalgamation) does not call qm_target_defaults and keeps its own flags.

if(QM_SANITIZE)
  string(REPLACE ";" "," _qm_san "${QM_SANITIZE}")
  add_compile_options(-fsanitize=${_qm_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_qm_san})
  if("undefined" IN_LIST QM_SANITIZE)
    # clang 14 cannot compile coroutines with UBSan's function check ("Cannot represent a
    # difference across sections"); the other undefined-behaviour checks stay on.
    add_compile_options(-fno-sanitize=function)
    add_link_options(-fno-sanitize=function)
  endif()
endif()

# Boost.Asio: coroutines and no deprecated interfaces.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)

function(qm_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports false positives inside coroutine frames and std::optional moves.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-mismatched-new-delete)
  endif()
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Adds a GoogleTest executable whose tests CTest lists one by one.
function(qm_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qm_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qm_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(_labels unit)
  if(ARG_LABELS)
    set(_labels ${ARG_LABELS})
  endif()
  # No test may reach the public address-echo services: direct connections look one up.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${_labels}"
                       ENVIRONMENT "QUILLMERE_ADDRESS_ECHO_URLS=")
endfunction()
