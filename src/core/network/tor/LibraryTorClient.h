// The Tor client as a native library loaded at run time ("tor.dll" on Windows, "libtor.so" and
// "libtor.dylib" elsewhere) that exports tor_start, tor_client_bootstrap, tor_client_set_dormant
// and tor_last_error_message. Once started it runs until the process ends: disable() only
// clears the flag and a later enable() reuses it. The two blocking native calls of the start
// run on one background thread of the process; everything else on the core loop, where this
// object lives and every method must be called.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "network/tor/TorClient.h"

namespace qm {

// The platform's file name of the Tor library.
std::string defaultTorLibraryName();

class LibraryTorClient final : public TorClient, public std::enable_shared_from_this<LibraryTorClient> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    std::string libraryPath = defaultTorLibraryName();
    std::filesystem::path stateFolder;  // "tor_state" in the app-data folder
    std::filesystem::path cacheFolder;  // "tor_cache" in the app-data folder
  };
  static std::shared_ptr<LibraryTorClient> create(Setup setup);
  ~LibraryTorClient() override;

  void initialize() override;
  // Loads the library (TorClientUnavailable "Failed to load dynamic library ..." when it cannot
  // be loaded or lacks a function), prepares the folders, chooses the SOCKS port, calls tor_start
  // on the background thread (a null client handle fails with the library's last error), then
  // starts tor_client_bootstrap there without waiting. A client whose bootstrap failed is
  // bootstrapped again.
  boost::asio::awaitable<void> enable() override;
  boost::asio::awaitable<void> isReady() override;
  void disable() override;
  boost::asio::awaitable<void> setDormant(bool soft) override;

  bool started() const override { return started_; }
  bool enabled() const override { return enabled_; }
  bool bootstrapped() const override { return bootstrapped_; }
  int port() const override { return port_; }

 private:
  struct Library;
  explicit LibraryTorClient(Setup setup);
  void beginBootstrap();

  Setup setup_;
  std::shared_ptr<Library> library_;
  void* client_ = nullptr;  // the first handle of tor_start's record
  bool started_ = false;
  bool enabled_ = false;
  bool bootstrapped_ = false;
  bool bootstrapping_ = false;
  bool startInFlight_ = false;
  int port_ = 0;
  std::optional<std::string> bootstrapFailure_;
};

}  // namespace qm
