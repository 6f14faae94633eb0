// A stand-in for the native Tor library, built as a shared library and loaded by the binding
// under test exactly as the real one would be. It records how it was called and answers as the
// test says through the fake_tor_* functions (the test opens the same file with dlopen). It
// touches no network.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/tor/FakeTorLibraryControl.h"

namespace {

// One record shared by the Tor entry points the binding calls and the fake_tor_* controls the test
// calls. Every field is read and written under mutex. changed wakes a bootstrap held by
// holdBootstrap whenever fake_tor_set or fake_tor_reset may have cleared that flag.
struct FakeState {
  std::mutex mutex;
  std::condition_variable changed;
  int starts = 0;
  int bootstraps = 0;
  int dormantCalls = 0;
  bool lastDormant = false;
  void* lastDormantClient = nullptr;
  std::uint16_t port = 0;
  std::string stateFolder;
  std::string cacheFolder;
  bool failStart = false;
  bool failBootstrap = false;
  bool holdBootstrap = false;
  std::string error;
};

// A function-local static, built on first use: one state for this loaded library, whichever
// exported function reaches it first.
FakeState& fake() {
  static FakeState state;
  return state;
}

}  // namespace

extern "C" {

struct TorStartRecord {
  void* client;
  void* runtime;
};

// Counts the start and records its arguments even when it fails. With failStart it returns two
// null pointers. Otherwise the client is &clients[starts % 16], so successive starts hand out
// different addresses (first start clients[1], second clients[2]) that repeat after 16. The
// runtime is always clients[0].
__attribute__((visibility("default"))) TorStartRecord tor_start(std::uint16_t port, const char* state,
                                                                 const char* cache) {
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  ++f.starts;
  f.port = port;
  f.stateFolder = state;
  f.cacheFolder = cache;
  if (f.failStart) return {nullptr, nullptr};
  // Only the addresses of these slots are used, as distinct client handles; their contents are
  // never read.
  static int clients[16];
  return {&clients[f.starts % 16], &clients[0]};
}

// The call is counted before it blocks, so a test can see that a bootstrap began while
// holdBootstrap keeps it waiting. It returns false when failBootstrap is set at the moment it is
// released.
__attribute__((visibility("default"))) bool tor_client_bootstrap(void*) {
  FakeState& f = fake();
  std::unique_lock lock(f.mutex);
  ++f.bootstraps;
  // The wait gives up the mutex while blocked, so the controls can change the flags. The predicate
  // is checked again on each notify.
  f.changed.wait(lock, [&] { return !f.holdBootstrap; });
  return !f.failBootstrap;
}

// Keeps only the most recent dormant call: its flag and which client it named.
__attribute__((visibility("default"))) void tor_client_set_dormant(void* client, bool soft) {
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  ++f.dormantCalls;
  f.lastDormant = soft;
  f.lastDormantClient = client;
}

// The pointer points into error, so it stays valid only until the next fake_tor_set or
// fake_tor_reset replaces that string.
__attribute__((visibility("default"))) const char* tor_last_error_message() {
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  return f.error.c_str();
}

// Test controls.
__attribute__((visibility("default"))) void fake_tor_reset() {
  // Puts every counter, record and flag back to its zero state. notify_all lets any bootstrap held
  // in a wait see holdBootstrap cleared and return.
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  f.starts = f.bootstraps = f.dormantCalls = 0;
  f.lastDormant = false;
  f.lastDormantClient = nullptr;
  f.port = 0;
  f.stateFolder.clear();
  f.cacheFolder.clear();
  f.failStart = f.failBootstrap = f.holdBootstrap = false;
  f.error.clear();
  f.changed.notify_all();
}

__attribute__((visibility("default"))) void fake_tor_set(bool failStart, bool failBootstrap, bool holdBootstrap,
                                                         const char* error) {
  // All three flags and the error are replaced together. The notify makes a held bootstrap recheck
  // its flag, so passing holdBootstrap false releases it.
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  f.failStart = failStart;
  f.failBootstrap = failBootstrap;
  f.holdBootstrap = holdBootstrap;
  f.error = error;
  f.changed.notify_all();
}

__attribute__((visibility("default"))) void fake_tor_calls(qm::test::FakeTorCalls* out) {
  FakeState& f = fake();
  std::lock_guard lock(f.mutex);
  out->starts = f.starts;
  out->bootstraps = f.bootstraps;
  out->dormantCalls = f.dormantCalls;
  out->lastDormant = f.lastDormant;
  out->lastDormantClient = f.lastDormantClient;
  out->port = f.port;
  // Each folder is copied truncated to one less than the buffer and always NUL-terminated: a
  // 2000-character path arrives as its first 1023 characters with '\0' at index 1023.
  f.stateFolder.copy(out->stateFolder, sizeof out->stateFolder - 1);
  out->stateFolder[std::min(f.stateFolder.size(), sizeof out->stateFolder - 1)] = '\0';
  f.cacheFolder.copy(out->cacheFolder, sizeof out->cacheFolder - 1);
  out->cacheFolder[std::min(f.cacheFolder.size(), sizeof out->cacheFolder - 1)] = '\0';
}

}  // extern "C"
