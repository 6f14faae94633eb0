/*
 * Starts a program with fork and exec, sending its standard output and error into one pipe. A
 * second close-on-exec pipe carries an exec failure back, so start() can throw before it returns.
 * The shared Output owns the read end of the first pipe, and a detached coroutine splits what it
 * reads into lines, keeps the last few and passes each one to the owner's handler. running(),
 * terminate() and the destructor all reap through waitpid and share reaped_, so a process that has
 * been reaped is not waited for or signalled again.
 */
#include "util/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/Spawn.h"

namespace qm {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxLineBytes = 1024;
constexpr std::size_t kKeptLines = 8;
constexpr auto kReapPoll = std::chrono::milliseconds(20);
// After SIGKILL the kernel ends a process at once unless it sits in an uninterruptible wait.
constexpr auto kAfterKill = std::chrono::seconds(2);

// Both ends are close-on-exec, and the destructor closes any end not taken or closed, so a throw
// in start() leaves no descriptor open.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  int takeRead() { return std::exchange(read, -1); }
  void closeWrite() {
    ::close(write);
    write = -1;
  }
};

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(char* const* argv, int output, int errorReport, pid_t parent) {
  // Output and error share one descriptor, so their lines interleave in one stream.
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
    // The raw errno travels as an int; start() treats exactly sizeof(int) bytes as a failure.
    const int code = errno;
    (void)::write(errorReport, &code, sizeof code);
    ::_exit(127);
  }
  // The error report stays open (close-on-exec) until exec succeeds; everything else goes.
  ::close_range(3, static_cast<unsigned>(errorReport) - 1, 0);
  ::close_range(static_cast<unsigned>(errorReport) + 1, ~0U, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);  // the starting thread ended before prctl
  // Fork and exec keep the signal mask, so an empty mask lets the program receive signals the
  // starting thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(argv[0], argv);
  // execv returns only on failure.
  const int code = errno;
  (void)::write(errorReport, &code, sizeof code);
  ::_exit(127);
}

}  // namespace

// Shared with the read coroutine, which keeps it alive after the ChildProcess is gone until its
// read is aborted.
struct ChildProcess::Output {
  explicit Output(asio::any_io_executor executor, int fd, Handlers h)
      : descriptor(std::move(executor), fd), handlers(std::move(h)) {}
  asio::posix::stream_descriptor descriptor;
  Handlers handlers;
  std::deque<std::string> lines;

  // Keeps at most kKeptLines by dropping the oldest, then passes the line on.
  void keep(std::string_view line) {
    lines.emplace_back(line);
    if (lines.size() > kKeptLines) lines.pop_front();
    if (handlers.onLine) handlers.onLine(line);
  }

  static asio::awaitable<void> read(std::shared_ptr<Output> self) {
    std::string pending;
    char chunk[4096];
    for (;;) {
      auto [error, count] = co_await self->descriptor.async_read_some(asio::buffer(chunk),
                                                                    asio::as_tuple(asio::use_awaitable));
      if (error == asio::error::operation_aborted) co_return;  // the owner went away
      // End of file arrives as an error too and ends the loop normally.
      if (error) break;
      pending.append(chunk, count);
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        // When a line's break is in the buffer, only its first 1024 bytes are kept: a 1500-byte
        // line keeps 1024.
        self->keep(std::string_view(pending).substr(0, std::min(end, kMaxLineBytes)));
        pending.erase(0, end + 1);
      }
      // A line without a break is cut, never kept growing.
      if (pending.size() > kMaxLineBytes) {
        self->keep(std::string_view(pending).substr(0, kMaxLineBytes));
        pending.clear();
      }
    }
    // A last line with no break is still delivered before onOutputEnd.
    if (!pending.empty()) self->keep(pending);
    if (self->handlers.onOutputEnd) self->handlers.onOutputEnd();
  }
};

std::unique_ptr<ChildProcess> ChildProcess::start(asio::any_io_executor executor, const std::vector<std::string>& argv,
                                                  Handlers handlers) {
  // execv does no PATH search, so only an absolute path is accepted.
  if (argv.empty() || argv.front().empty() || argv.front().front() != '/') {
    throw std::runtime_error("A child program needs an absolute path");
  }
  std::vector<char*> args;
  // The pointers refer into argv; the child works on its own copy of memory until exec.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Pipe output;
  Pipe errorReport;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) becomeProgram(args.data(), output.write, errorReport.write, parent);

  // Without closing these ends here, neither read would ever see end of file: the error-report
  // read would block forever.
  output.closeWrite();
  errorReport.closeWrite();
  // Exec closes the report (close-on-exec): nothing to read means the program runs.
  int code = 0;
  ssize_t got;
  do {
    // Gets 0 bytes when exec succeeded and closed the report, or the child's errno when it failed.
    got = ::read(errorReport.read, &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof code)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    throw std::runtime_error("Cannot run " + argv.front() + ": " + std::strerror(code));
  }

  // Output is created only once exec has succeeded; the coroutine holds its own reference to it.
  auto out = std::make_shared<Output>(executor, output.takeRead(), std::move(handlers));
  spawnDetached(executor, Output::read(out), "ChildProcess: output of " + argv.front());
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(out)));
}

ChildProcess::ChildProcess(pid_t pid, std::shared_ptr<Output> output) : pid_(pid), output_(std::move(output)) {}

ChildProcess::~ChildProcess() {
  boost::system::error_code ignored;
  // Closing cancels the pending read, which returns on operation_aborted without calling
  // onOutputEnd.
  output_->descriptor.close(ignored);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  // Blocks the loop thread for up to 2 s, checking every 20 ms.
  const auto end = std::chrono::steady_clock::now() + kAfterKill;
  while (std::chrono::steady_clock::now() < end) {
    // Non-zero means the child was reaped or cannot be waited for; either way there is nothing
    // left to wait for.
    if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(kReapPoll);
  }
}

bool ChildProcess::running() {
  if (reaped_) return false;
  const pid_t result = ::waitpid(pid_, nullptr, WNOHANG);
  if (result == 0) return true;
  reaped_ = true;  // exited and reaped, or no longer ours to wait for
  return false;
}

asio::awaitable<void> ChildProcess::terminate(Millis grace) {
  // A reaped process is never signalled, so its pid is not reused as a target.
  if (!running()) co_return;
  ::kill(pid_, SIGTERM);
  asio::steady_timer poll(co_await asio::this_coro::executor);
  bool killed = false;
  // With a grace of 3 s: SIGTERM, checks every 20 ms, SIGKILL at 3 s, then gives up at 5 s.
  auto end = std::chrono::steady_clock::now() + grace;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) {
      if (killed) co_return;  // left to the destructor's last attempt
      ::kill(pid_, SIGKILL);
      killed = true;
      end = std::chrono::steady_clock::now() + kAfterKill;
    }
    poll.expires_after(kReapPoll);
    co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

std::vector<std::string> ChildProcess::lastLines() const {
  // Returns a copy, so later lines do not change what the caller holds.
  return {output_->lines.begin(), output_->lines.end()};
}

}  // namespace qm
