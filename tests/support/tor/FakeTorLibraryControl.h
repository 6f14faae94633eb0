// The test's handle on the fake native Tor library (FakeTorLibrary.cpp): opens the same file
// the binding under test loads and reaches its fake_tor_* controls. Any thread.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qm::test {

// Filled by the library's extern "C" fake_tor_calls, so both sides must agree on this layout. The
// fixed character arrays let the folders cross without any allocation.
struct FakeTorCalls {
  int starts;
  int bootstraps;
  int dormantCalls;
  bool lastDormant;
  void* lastDormantClient;
  std::uint16_t port;
  char stateFolder[1024];
  char cacheFolder[1024];
};

class FakeTorLibraryControl {
 public:
  // RTLD_NOW resolves every symbol at open. A library that cannot be opened throws. The reset at
  // the end makes each control start from a clean record, whatever earlier users of the same
  // library left behind.
  explicit FakeTorLibraryControl(std::string path) : path_(std::move(path)) {
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("cannot open the fake Tor library " + path_);
    reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "fake_tor_reset"));
    set_ = reinterpret_cast<void (*)(bool, bool, bool, const char*)>(::dlsym(handle_, "fake_tor_set"));
    calls_ = reinterpret_cast<void (*)(FakeTorCalls*)>(::dlsym(handle_, "fake_tor_calls"));
    reset_();
  }
  ~FakeTorLibraryControl() {
    reset_();  // releases a held bootstrap
    ::dlclose(handle_);
  }
  FakeTorLibraryControl(const FakeTorLibraryControl&) = delete;
  FakeTorLibraryControl& operator=(const FakeTorLibraryControl&) = delete;

  const std::string& path() const { return path_; }
  void set(bool failStart, bool failBootstrap, bool holdBootstrap, const std::string& error = "") {
    set_(failStart, failBootstrap, holdBootstrap, error.c_str());
  }
  FakeTorCalls calls() const {
    // Zero-initialised first, then overwritten field by field by the library.
    FakeTorCalls out{};
    calls_(&out);
    return out;
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
  void (*reset_)() = nullptr;
  void (*set_)(bool, bool, bool, const char*) = nullptr;
  void (*calls_)(FakeTorCalls*) = nullptr;
};

}  // namespace qm::test
