/*
 * Runs the tor program as a child process and drives it over its control port. enable() serialises
 * launches through launching_. launch() removes stale files, starts the child and polls
 * waitForControlFiles() until Tor has written its port and cookie. It then opens an authenticated
 * control connection, takes ownership and subscribes to bootstrap events, which onEvent() turns
 * into progress_ and bootstrapped_. A child exit or a closed control connection calls lost(),
 * which records failure_ and tears down through endProgram(). launches_ tags each launch, so
 * callbacks of an earlier child do nothing.
 */
#include "network/tor/ProcessTorClient.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "network/tor/TorControlPort.h"
#include "network/tor/TorCookieAuth.h"
#include "network/tor/TorStartSupport.h"
#include "util/ChildProcess.h"
#include "util/Log.h"
#include "util/Spawn.h"
#include "util/WaitUntil.h"

namespace qm {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

const Logger kProcessTorClientLog{"TorService: "};

// How often the state folder is polled for Tor's control files while a launch waits.
constexpr auto kControlPortPoll = std::chrono::milliseconds(50);
// "PORT=127.0.0.1:65535" and a line break; anything longer is not what Tor writes.
constexpr std::size_t kMaxControlPortFileBytes = 64;

bool isExecutable(const fs::path& path) {
  std::error_code error;
  // Both checks are needed: access() alone accepts a directory with the execute bit. The
  // error_code overload turns a missing path into false instead of an exception.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// "PORT=127.0.0.1:<port>" as Tor writes it with ControlPortWriteToFile.
std::optional<std::uint16_t> parseControlPortFile(std::string_view text) {
  constexpr std::string_view prefix = "PORT=127.0.0.1:";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The rest must be only digits in 1..65535: "…:0", "…:70000", "…:9051x" or another address
  // prefix all give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> readSmallFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads at most one byte over the limit, so a large file is never read whole; the string is then
  // trimmed to the bytes actually read.
  std::string text(kMaxControlPortFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::optional<fs::path> findTorProgram() {
  // The two fixed locations come first, then each PATH entry in order. Relative and empty entries
  // are skipped, so the result never depends on the working directory.
  for (const char* known : {"/usr/bin/tor", "/usr/sbin/tor"}) {
    if (isExecutable(known)) return fs::path(known);
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const fs::path folder(std::string(rest.substr(0, colon)));
    if (folder.is_absolute() && isExecutable(folder / "tor")) return folder / "tor";
    // The last entry has no colon after it; a trailing colon leaves an empty rest, which ends the
    // loop.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::shared_ptr<ProcessTorClient> ProcessTorClient::create(Setup setup) {
  return std::shared_ptr<ProcessTorClient>(new ProcessTorClient(std::move(setup)));
}

ProcessTorClient::ProcessTorClient(Setup setup) : setup_(std::move(setup)) {}

ProcessTorClient::~ProcessTorClient() {
  // Closing the owning connection makes Tor exit. close() does not call onClosed, so lost() is not
  // triggered from the destructor.
  if (control_) control_->close();
  // The child's destructor kills and reaps the program.
}

int ProcessTorClient::pid() const { return child_ ? static_cast<int>(child_->pid()) : 0; }

void ProcessTorClient::initialize() {
  // Only marks the client enabled; the program starts in enable().
  if (enabled_) return;
  enabled_ = true;
  notify();
}

asio::awaitable<void> ProcessTorClient::enable() {
  auto self = shared_from_this();
  enabled_ = true;
  notify();
  // One program at a time: a launch under way is joined, never repeated.
  co_await waitUntil(*this, [this] { return !launching_; });
  // A launch that succeeded during the wait, or a disable() meanwhile, ends this call without
  // starting another program.
  if (started_ || !enabled_) co_return;
  launching_ = true;
  std::exception_ptr error;
  try {
    co_await launch();
  } catch (...) {
    error = std::current_exception();
  }
  launching_ = false;
  // A failed launch is torn down before the rethrow, so no half-started child or connection
  // survives it.
  if (error) {
    endProgram();
    notify();
    std::rethrow_exception(error);
  }
  notify();
}

asio::awaitable<void> ProcessTorClient::launch() {
  // Clears the outcome of an earlier run, so waitForControlFiles() and isReady() judge only this
  // launch.
  failure_.reset();
  progress_.reset();
  bootstrapped_ = false;
  prepareTorFolders(setup_.stateFolder, setup_.cacheFolder);
  const std::uint16_t socksPort = chooseSocksPort();
  // Files of an earlier run would be taken for this one's.
  std::error_code ignored;
  fs::remove(setup_.stateFolder / "control_port", ignored);
  fs::remove(setup_.stateFolder / "control_auth_cookie", ignored);

  // The number tags this launch's callbacks: an older child's output end or control close finds
  // launches_ moved on and is ignored. The weak pointer lets callbacks fire safely after the
  // object is gone.
  const int thisLaunch = ++launches_;
  std::weak_ptr<ProcessTorClient> weak = weak_from_this();
  ChildProcess::Handlers handlers;
  handlers.onLine = [](std::string_view line) { kProcessTorClientLog("tor: " + std::string(line)); };
  handlers.onOutputEnd = [weak, thisLaunch] {
    auto self = weak.lock();
    if (self && self->launches_ == thisLaunch) self->lost("Tor exited");
  };
  child_ = ChildProcess::start(setup_.executor, arguments(socksPort), std::move(handlers));

  // Returns once both files are in place; throws on timeout, on child exit or on a failure that
  // lost() recorded meanwhile.
  const std::uint16_t controlPort = co_await waitForControlFiles();
  TorControlPort::Handlers controlHandlers;
  controlHandlers.onEvent = [weak](const TorReply& event) {
    if (auto self = weak.lock()) self->onEvent(event.first());
  };
  controlHandlers.onClosed = [weak, thisLaunch] {
    auto self = weak.lock();
    if (self && self->launches_ == thisLaunch) self->lost("The Tor control connection closed");
  };
  // A local handle: disable() may drop the member meanwhile, which closes the connection and
  // fails the next command instead of leaving a dangling one.
  std::shared_ptr<TorControlPort> control = co_await TorControlPort::open(
      controlPort, setup_.stateFolder / "control_auth_cookie", setup_.timings.torControlLimit,
      std::move(controlHandlers));
  // disable() or lost() during the open leaves child_ empty; the new connection is then closed
  // rather than stored, so it cannot outlive its program.
  if (!child_) {
    control->close();
    throw std::runtime_error("Tor was stopped while starting");
  }
  control_ = control;
  // From here Tor exits as soon as this connection closes, whatever ends it.
  co_await control->commandOk("TAKEOWNERSHIP");
  co_await control->commandOk("SETEVENTS STATUS_CLIENT");
  // Events report only later changes, so the current phase is read once and fed through onEvent();
  // a client already fully bootstrapped is marked so without waiting for an event.
  const TorReply phase = co_await control->commandOk("GETINFO status/bootstrap-phase");
  onEvent(phase.first());
  // Set only after every command succeeded; an exception above leaves them cleared for enable() to
  // tear down.
  port_ = socksPort;
  started_ = true;
}

asio::awaitable<std::uint16_t> ProcessTorClient::waitForControlFiles() {
  asio::steady_timer poll(setup_.executor);
  // One deadline, fixed before the first poll, so the polls do not extend it.
  const auto end = std::chrono::steady_clock::now() + setup_.timings.torLaunchLimit;
  const fs::path file = setup_.stateFolder / "control_port";
  const fs::path cookie = setup_.stateFolder / "control_auth_cookie";
  for (;;) {
    // A failure recorded by lost() takes precedence over the generic exit text.
    if (failure_) throw std::runtime_error(*failure_);
    if (!child_ || !child_->running()) throw std::runtime_error(withLastOutput("Tor exited"));
    // Tor may write the port file before the cookie; both are needed to connect.
    const auto text = readSmallFile(file);
    const auto port = text ? parseControlPortFile(*text) : std::nullopt;
    std::error_code ignored;
    // The cookie must already have its full size, so a file that is still being written is not
    // taken for it.
    if (port && fs::file_size(cookie, ignored) == kTorCookieBytes) co_return *port;
    if (std::chrono::steady_clock::now() >= end) {
      throw std::runtime_error(withLastOutput("Tor did not open its control port in time"));
    }
    poll.expires_after(kControlPortPoll);
    // as_tuple keeps a cancelled timer from throwing; the loop simply checks again.
    co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// ControlPort auto lets Tor pick a free port and write it to the control_port file that
// waitForControlFiles() reads. __OwningControllerProcess ties Tor to this process id.
std::vector<std::string> ProcessTorClient::arguments(std::uint16_t socksPort) const {
  const fs::path& state = setup_.stateFolder;
  // No torrc is read: neither the system's nor one placed in our folders.
  std::vector<std::string> args{setup_.program.string(),
                                "--defaults-torrc", "/dev/null",
                                "-f", "/dev/null",
                                "--ignore-missing-torrc",
                                "--SocksPort", "127.0.0.1:" + std::to_string(socksPort),
                                "--ControlPort", "auto",
                                "--ControlPortWriteToFile", (state / "control_port").string(),
                                "--CookieAuthentication", "1",
                                "--CookieAuthFile", (state / "control_auth_cookie").string(),
                                "--DataDirectory", state.string(),
                                "--CacheDirectory", setup_.cacheFolder.string(),
                                "--__OwningControllerProcess", std::to_string(::getpid()),
                                "--ClientOnly", "1",
                                "--RunAsDaemon", "0",
                                "--Log", "notice stdout"};
  for (const auto& [name, value] : setup_.extraOptions) {
    args.push_back("--" + name);
    args.push_back(value);
  }
  return args;
}

void ProcessTorClient::onEvent(std::string_view line) {
  const auto progress = bootstrapProgressOf(line);
  // Lines without progress are ignored. Progress can only set bootstrapped_; launch() and
  // endProgram() are what clear it.
  if (!progress) return;
  progress_ = *progress;
  if (*progress == 100) bootstrapped_ = true;
  notify();
}

void ProcessTorClient::lost(std::string reason) {
  // Once endProgram() has moved child_ away, later losses are ignored, such as the control close
  // that the teardown itself causes. The first reason stands.
  if (!child_) return;
  // The last output is read while child_ still exists, since endProgram() moves it away.
  failure_ = withLastOutput(std::move(reason));
  kProcessTorClientLog(*failure_);
  endProgram();
  notify();
}

void ProcessTorClient::endProgram() {
  if (control_) control_->close();
  control_.reset();
  started_ = false;
  bootstrapped_ = false;
  port_ = 0;
  progress_.reset();
  if (!child_) return;
  // The child moves into a detached coroutine, so terminate() with its grace period runs in the
  // background and a new launch can start at once.
  spawnDetached(setup_.executor, [](std::unique_ptr<ChildProcess> child, Millis grace) -> asio::awaitable<void> {
    co_await child->terminate(grace);
  }(std::move(child_), setup_.timings.torStopLimit), "TorService: ending tor");
}

std::string ProcessTorClient::withLastOutput(std::string text) const {
  if (!child_) return text;
  // Tor's reason for stopping is usually the warning before its final error line; the time
  // stamp in front of "[warn]" says nothing here.
  const auto lines = child_->lastLines();
  // Takes at most the last two lines, each cut at its first '['. For example, "Tor exited" with
  // "<stamp> [warn] X" and "<stamp> [err] Y" gives "Tor exited: [warn] X [err] Y".
  const std::size_t from = lines.size() > 2 ? lines.size() - 2 : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto level = line.find('[');
    text += (i == from ? ": " : " ") + std::string(level == std::string_view::npos ? line : line.substr(level));
  }
  return text;
}

asio::awaitable<void> ProcessTorClient::isReady() {
  auto self = shared_from_this();
  // A disabled client completes without error; a recorded failure throws only while the client is
  // still enabled.
  co_await waitUntil(*this, [this] { return bootstrapped_ || !enabled_ || failure_.has_value(); });
  if (!bootstrapped_ && enabled_ && failure_) throw std::runtime_error(*failure_);
}

void ProcessTorClient::disable() {
  // Proceeds when either flag shows something to stop, so a child is still ended even if enabled_
  // is already false.
  if (!enabled_ && !child_) return;
  enabled_ = false;
  endProgram();
  notify();
}

asio::awaitable<void> ProcessTorClient::setDormant(bool soft) {
  auto self = shared_from_this();
  if (!control_ || !started_ || !bootstrapped_) throw std::runtime_error("Tor client is not bootstrapped");
  // true sends DORMANT and false sends ACTIVE; a refusal throws from commandOk().
  co_await control_->commandOk(soft ? "SIGNAL DORMANT" : "SIGNAL ACTIVE");
}

asio::awaitable<void> ProcessTorClient::requestNewCircuits() {
  auto self = shared_from_this();
  if (!control_ || !started_ || !bootstrapped_) throw std::runtime_error("Tor client is not bootstrapped");
  // Same preconditions as setDormant; a refused signal throws from commandOk().
  co_await control_->commandOk("SIGNAL NEWNYM");
}

}  // namespace qm
