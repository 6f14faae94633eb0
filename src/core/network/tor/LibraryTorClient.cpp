/*
 * Drives a Tor client that a native library, loaded at run time, exports. enable() loads the
 * library, prepares the folders and picks a SOCKS port. It then runs the blocking start call on
 * one shared background thread, and beginBootstrap() runs the blocking bootstrap there too,
 * reporting the outcome back through the object's flags. Each state change is followed by
 * notify(), which wakes coroutines parked in waitUntil, so enable() and isReady() wait on flags
 * rather than on the native calls. startInFlight_ keeps concurrent enable() calls from starting a
 * second native client.
 */
#include "network/tor/LibraryTorClient.h"

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>

#include "network/tor/TorStartSupport.h"
#include "util/SerialThread.h"
#include "util/Spawn.h"
#include "util/WaitUntil.h"

namespace qm {

namespace asio = boost::asio;

namespace {

// tor_start's result: two handles, the first being the client's (null on failure).
struct TorStartRecord {
  void* client;
  void* runtime;
};
// Fixes the record's size in the build, since tor_start returns it by value and a different layout
// would be misread.
static_assert(sizeof(TorStartRecord) == 16);

using TorStartFn = TorStartRecord (*)(std::uint16_t, const char*, const char*);
using TorBootstrapFn = bool (*)(void*);
using TorSetDormantFn = void (*)(void*, bool);
using TorLastErrorFn = const char* (*)();

// The one thread of the process on which the blocking native calls run. It is never joined:
// a bootstrap may block for as long as the network is away, and the client runs until the
// process ends anyway.
SerialThread& nativeThread() {
  // Allocated and never deleted, so no static destructor tries to join a thread whose native call
  // may still be blocking at exit.
  static SerialThread* thread = new SerialThread("tor-native");
  return *thread;
}

}  // namespace

std::string defaultTorLibraryName() {
#if defined(_WIN32)
  return "tor.dll";
#elif defined(__APPLE__)
  return "libtor.dylib";
#else
  return "libtor.so";
#endif
}

// The loaded library. It stays loaded for the rest of the process: the native client it
// started keeps threads of its own.
struct LibraryTorClient::Library {
  TorStartFn start = nullptr;
  TorBootstrapFn bootstrap = nullptr;
  TorSetDormantFn setDormant = nullptr;
  TorLastErrorFn lastError = nullptr;

  static std::shared_ptr<Library> load(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here rather than at
    // the first call. The handle is never closed, which keeps the function pointers below valid.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      throw TorClientUnavailable("Failed to load dynamic library '" + path + "': " + (reason ? reason : "unknown"));
    }
    auto library = std::make_shared<Library>();
    library->start = reinterpret_cast<TorStartFn>(::dlsym(handle, "tor_start"));
    library->bootstrap = reinterpret_cast<TorBootstrapFn>(::dlsym(handle, "tor_client_bootstrap"));
    library->setDormant = reinterpret_cast<TorSetDormantFn>(::dlsym(handle, "tor_client_set_dormant"));
    library->lastError = reinterpret_cast<TorLastErrorFn>(::dlsym(handle, "tor_last_error_message"));
    // All four entry points are required: a library lacking any one is reported as
    // TorClientUnavailable, the same kind of error as a missing file.
    if (!library->start || !library->bootstrap || !library->setDormant || !library->lastError) {
      throw TorClientUnavailable("Failed to load dynamic library '" + path + "': a Tor function is missing");
    }
    return library;
  }

  std::string lastErrorText() const {
    const char* text = lastError();
    // A null or empty message becomes a fixed text, so no error built from it has an empty reason.
    return text != nullptr && *text != '\0' ? std::string(text) : std::string("unknown Tor error");
  }
};

std::shared_ptr<LibraryTorClient> LibraryTorClient::create(Setup setup) {
  return std::shared_ptr<LibraryTorClient>(new LibraryTorClient(std::move(setup)));
}

LibraryTorClient::LibraryTorClient(Setup setup) : setup_(std::move(setup)) {}

LibraryTorClient::~LibraryTorClient() = default;

void LibraryTorClient::initialize() {
  // Only sets the flag; nothing is loaded or started until enable().
  if (enabled_) return;
  enabled_ = true;
  notify();
}

asio::awaitable<void> LibraryTorClient::enable() {
  auto self = shared_from_this();
  enabled_ = true;
  notify();
  // A start already calling into the library is waited for, never repeated: one native client
  // per process.
  co_await waitUntil(*this, [this] { return !startInFlight_; });
  // A client is started once per object: a later enable() only restarts a failed bootstrap and
  // leaves a running or finished one alone.
  if (started_) {
    if (!bootstrapped_ && !bootstrapping_) beginBootstrap();
    co_return;
  }
  if (!library_) library_ = Library::load(setup_.libraryPath);
  prepareTorFolders(setup_.stateFolder, setup_.cacheFolder);
  const std::uint16_t port = chooseSocksPort();

  // The lambda captures copies of the library pointer, the port and the folder strings, so the
  // background call reads no member that the core loop may change meanwhile.
  std::shared_ptr<Library> library = library_;
  std::string state = setup_.stateFolder.string();
  std::string cache = setup_.cacheFolder.string();
  auto callStart = [library, port, state, cache]() -> TorStartRecord {
    return library->start(port, state.c_str(), cache.c_str());
  };
  // Cleared on success and on failure alike, followed by notify(). A flag left set after an
  // exception would keep every later enable() waiting forever.
  startInFlight_ = true;
  std::optional<TorStartRecord> record;
  std::exception_ptr error;
  try {
    record = co_await nativeThread().run(std::move(callStart));
  } catch (...) {
    error = std::current_exception();
  }
  startInFlight_ = false;
  notify();
  if (error) std::rethrow_exception(error);
  // A null client handle leaves started_ false, so the next enable() calls tor_start again with
  // the already loaded library.
  if (record->client == nullptr) throw std::runtime_error(library_->lastErrorText());
  client_ = record->client;
  started_ = true;
  port_ = port;
  notify();
  beginBootstrap();
}

void LibraryTorClient::beginBootstrap() {
  // Clearing the old failure makes isReady() wait for this attempt instead of throwing the
  // previous one.
  bootstrapping_ = true;
  bootstrapFailure_.reset();
  // The detached coroutine holds a shared_ptr to the object, keeping it alive however long the
  // native bootstrap blocks.
  spawnDetached(setup_.executor, [](std::shared_ptr<LibraryTorClient> self) -> asio::awaitable<void> {
    std::shared_ptr<Library> library = self->library_;
    void* client = self->client_;
    auto callBootstrap = [library, client]() -> std::optional<std::string> {
      if (library->bootstrap(client)) return std::nullopt;
      return library->lastErrorText();
    };
    // Yields nullopt on success or the library's error text, and the three flags are then set
    // together before a single notify().
    std::optional<std::string> failure = co_await nativeThread().run(std::move(callBootstrap));
    self->bootstrapping_ = false;
    self->bootstrapped_ = !failure;
    self->bootstrapFailure_ = std::move(failure);
    self->notify();
  }(shared_from_this()), "TorService: native bootstrap");
}

asio::awaitable<void> LibraryTorClient::isReady() {
  auto self = shared_from_this();
  // Wakes on success, on disable or on a bootstrap failure. It throws only when the failure is
  // what ended the wait, so a disabled client completes without error.
  co_await waitUntil(*this, [this] { return bootstrapped_ || !enabled_ || bootstrapFailure_.has_value(); });
  if (!bootstrapped_ && enabled_ && bootstrapFailure_) throw std::runtime_error(*bootstrapFailure_);
}

void LibraryTorClient::disable() {
  if (!enabled_) return;
  enabled_ = false;
  notify();
}

asio::awaitable<void> LibraryTorClient::setDormant(bool soft) {
  if (client_ == nullptr || !started_ || !bootstrapped_) throw std::runtime_error("Tor client is not bootstrapped");
  // Called directly on the core loop, unlike start and bootstrap, which run on the background
  // thread.
  library_->setDormant(client_, soft);
  co_return;
}

}  // namespace qm
