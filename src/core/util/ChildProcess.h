// A program this process starts and owns: standard input from /dev/null, standard output and
// error read line by line on the core loop, and ended by its owner. The child also receives
// SIGTERM when the thread that started it ends (so a child started on the core loop never
// outlives the process), and it inherits no other descriptor. Lives on the core loop; create,
// use and destroy it there.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "util/Timings.h"

namespace qm {

class ChildProcess {
 public:
  struct Handlers {
    // Each line the program writes (cut at 1 KiB), without its line break.
    std::function<void(std::string_view)> onLine;
    // Its output ended: the program has exited, or is about to.
    std::function<void()> onOutputEnd;
  };

  // Starts argv[0], an absolute path. Throws std::runtime_error when it cannot be run.
  static std::unique_ptr<ChildProcess> start(boost::asio::any_io_executor executor,
                                             const std::vector<std::string>& argv, Handlers handlers);
  // Kills the program (SIGKILL) unless it has been waited for, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reaps the program when it has exited; false from then on.
  bool running();
  // SIGTERM, then up to `grace` for the program to exit, then SIGKILL; returns once it has been
  // reaped (or, for a program the kernel cannot end at once, after a further bounded wait).
  boost::asio::awaitable<void> terminate(Millis grace);
  // The last lines written, oldest first (at most 8).
  std::vector<std::string> lastLines() const;

 private:
  struct Output;
  ChildProcess(pid_t pid, std::shared_ptr<Output> output);

  pid_t pid_;
  bool reaped_ = false;
  std::shared_ptr<Output> output_;
};

}  // namespace qm
