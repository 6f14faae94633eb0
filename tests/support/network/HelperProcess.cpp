/*
 * Starts a helper program with posix_spawn, its stdout opened on a truncated file and stderr
 * pointed at the same file, and ends it with SIGTERM then waitpid. waitUntilListening() tries a
 * loopback connect every 20 ms and, past the deadline, stops the program and throws with its
 * printed lines.
 */
#include "support/network/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

extern char** environ;

namespace qm::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A fresh blocking connect each time; any error, a refused connection included, counts as not
// listening yet.
bool accepts(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

}  // namespace

// Binding port 0 lets the system choose a free port; the acceptor closes when the function
// returns, leaving that port unbound for the caller.
std::uint16_t freeLoopbackPort() {
  asio::io_context io;
  tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

HelperProcess::HelperProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile)
    : program_(argv.at(0)), outputFile_(outputFile) {
  if (::access(program_.c_str(), X_OK) != 0) throw std::runtime_error(program_ + " is not installed (scripts/setup installs it)");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t output;
  posix_spawn_file_actions_init(&output);
  posix_spawn_file_actions_addopen(&output, STDOUT_FILENO, outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The order matters: stdout is opened on the file first and then duplicated onto stderr, so both
  // streams share one file and one offset.
  posix_spawn_file_actions_adddup2(&output, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = ::posix_spawn(&pid_, program_.c_str(), &output, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&output);
  // posix_spawn reports failure through its return value, not errno; pid_ is put back to -1 before
  // throwing.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program_);
  }
}

HelperProcess::~HelperProcess() { stop(); }

// A pid_ of zero or below means no running child, so a second call (after waitUntilListening gave
// up, then from the destructor) does nothing; waitpid reaps the child after the signal.
void HelperProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void HelperProcess::waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!accepts(port)) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      std::string output;
      for (const auto& line : outputLines()) output += "\n  " + line;
      throw std::runtime_error(program_ + " did not start listening on port " + std::to_string(port) + output);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> HelperProcess::outputLines() const {
  std::vector<std::string> lines;
  std::ifstream in(outputFile_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qm::test
