// The Tor client as Debian's `tor` program run as a child process: our SOCKS port on
// 127.0.0.1, a control port on 127.0.0.1 authenticated with a cookie (SAFECOOKIE), its state in
// "tor_state" and its cache in "tor_cache". It reports Tor's own bootstrap percentages from the
// control port, sleeps and wakes with DORMANT and ACTIVE and asks for new circuits with NEWNYM.
// disable() ends the program, and it never outlives this process: Tor exits when its owning
// control connection closes (TAKEOWNERSHIP), when our process is gone (__OwningControllerProcess),
// and when the thread that started it ends. Lives on the core loop; every method must be called
// there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "network/tor/TorClient.h"
#include "util/Timings.h"

namespace qm {

class ChildProcess;
class TorControlPort;

// Where Debian installs the Tor program, or nullopt when it is not installed.
std::optional<std::filesystem::path> findTorProgram();

class ProcessTorClient final : public TorClient, public std::enable_shared_from_this<ProcessTorClient> {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    std::filesystem::path program;      // the tor executable
    std::filesystem::path stateFolder;  // "tor_state" in the app-data folder
    std::filesystem::path cacheFolder;  // "tor_cache" in the app-data folder
    // Further options given to Tor as they are, e.g. {"Socks5Proxy", "127.0.0.1:9"} in tests so
    // that it never reaches out.
    std::vector<std::pair<std::string, std::string>> extraOptions;
    Timings timings{};
  };
  static std::shared_ptr<ProcessTorClient> create(Setup setup);
  ~ProcessTorClient() override;

  void initialize() override;
  // Starts the program unless it runs: folders, SOCKS port, launch, then waits (within
  // torLaunchLimit) for its control port, authenticates, takes ownership, subscribes to
  // bootstrap events and reads the current percentage. Failures name Tor's last output line.
  boost::asio::awaitable<void> enable() override;
  boost::asio::awaitable<void> isReady() override;
  // Ends the program (SIGTERM, then SIGKILL after torStopLimit) in the background.
  void disable() override;
  boost::asio::awaitable<void> setDormant(bool soft) override;
  boost::asio::awaitable<void> requestNewCircuits() override;

  bool started() const override { return started_; }
  bool enabled() const override { return enabled_; }
  bool bootstrapped() const override { return bootstrapped_; }
  int port() const override { return port_; }
  std::optional<int> bootstrapProgress() const override { return progress_; }

  // How many times the program was launched; the process id of the running one (0 when none).
  int launches() const { return launches_; }
  int pid() const;

 private:
  explicit ProcessTorClient(Setup setup);
  boost::asio::awaitable<void> launch();
  // The control port Tor wrote, once its cookie is there as well.
  boost::asio::awaitable<std::uint16_t> waitForControlFiles();
  void onEvent(std::string_view line);
  // The program or its control connection went away: everything it offered is gone.
  void lost(std::string reason);
  void endProgram();
  std::string withLastOutput(std::string text) const;
  std::vector<std::string> arguments(std::uint16_t socksPort) const;

  Setup setup_;
  std::unique_ptr<ChildProcess> child_;
  std::shared_ptr<TorControlPort> control_;
  bool launching_ = false;
  bool started_ = false;
  bool enabled_ = false;
  bool bootstrapped_ = false;
  int port_ = 0;
  int launches_ = 0;
  std::optional<int> progress_;
  std::optional<std::string> failure_;
};

}  // namespace qm
