// A helper program a test starts (a SOCKS server, a TLS front), its standard output and error
// written to a file so the test can read what it reported, stopped with SIGTERM and waited for
// when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::test {

class HelperProcess {
 public:
  // Starts argv[0] (an absolute path). Throws std::runtime_error when it is missing or cannot start.
  HelperProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // Waits until something accepts connections on 127.0.0.1:port; throws std::runtime_error
  // (and stops the program) when nothing does within the limit.
  void waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Everything the program printed so far, line by line.
  std::vector<std::string> outputLines() const;

 private:
  void stop();

  std::string program_;
  std::filesystem::path outputFile_;
  pid_t pid_ = -1;
};

// A loopback port that nothing listens on right now.
std::uint16_t freeLoopbackPort();

}  // namespace qm::test
