/*
 * Holds one process-wide sink behind one mutex, and every line passes through debug() under that
 * mutex, so lines from different threads never interleave. The sink is set from QUILLMERE_LOG on
 * first use. setSink swaps it; LogCapture installs a collecting sink that forwards to the one it
 * replaced, and puts that sink back when it goes away.
 */
#include "util/Log.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "util/OwnerOnlyFiles.h"

namespace qm {
namespace log {
namespace {

struct SinkSlot {
  std::mutex mutex;
  Sink sink;
};

Sink defaultSink() {
  const char* target = std::getenv("QUILLMERE_LOG");
  // An unset or empty variable leaves the sink empty, so debug() drops every line.
  if (target == nullptr || *target == '\0') return {};
  std::string where(target);
  if (where == "stderr" || where == "1") {
    return [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
  }
  return fileSink(where);
}

SinkSlot& slot() {
  static SinkSlot* s = [] {
    auto* created = new SinkSlot;  // never destroyed: threads may log during static teardown
    created->sink = defaultSink();
    return created;
  }();
  return *s;
}

}  // namespace

Sink fileSink(const std::string& path) {
  // The log is the user's alone, like the vault: it names rooms, devices and relay traffic.
  const int fd = openOwnerOnlyForAppend(path);
  if (fd < 0) return {};
  std::FILE* opened = ::fdopen(fd, "a");
  if (opened == nullptr) {
    ::close(fd);
    return {};
  }
  // The shared_ptr lets every copy of the returned sink share one FILE, which is closed when the
  // last copy goes.
  std::shared_ptr<std::FILE> file(opened, [](std::FILE* f) { std::fclose(f); });
  return [file](std::string_view line) {
    std::fprintf(file.get(), "%.*s\n", int(line.size()), line.data());
    // Flushing after each line puts it in the file at once, not when the buffer fills or the file
    // closes.
    std::fflush(file.get());
  };
}

void debug(std::string_view line) {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.sink) s.sink(line);
}

Sink setSink(Sink sink) {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // After the swap, the parameter holds the old sink, which goes back to the caller.
  std::swap(s.sink, sink);
  return sink;
}

void perfMark(std::string_view traceId, std::string_view label) {
  std::string line = "[PERF-MARK] ";
  line.append(traceId).append(" -> ").append(label);
  debug(line);
}

void perfValue(std::string_view traceId, std::string_view label, std::int64_t value) {
  std::string line = "[PERF-VALUE] ";
  line.append(traceId).append(" -> ").append(label).append(": ").append(std::to_string(value));
  debug(line);
}

void perfValue(std::string_view traceId, std::string_view label, double value) {
  char buf[32];
  // to_chars does not null-terminate, so res.ptr marks where the digits end.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string line = "[PERF-VALUE] ";
  line.append(traceId).append(" -> ").append(label).append(": ").append(buf, res.ptr);
  debug(line);
}

}  // namespace log

void Logger::operator()(std::string_view text) const {
  std::string line;
  line.reserve(prefix_.size() + text.size());
  line.append(prefix_).append(text);
  log::debug(line);
}

LogCapture::LogCapture() {
  previous_ = log::setSink([this](std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    // This runs inside debug() with the slot mutex held, so the previous sink gets each line in
    // the same order as lines_.
    if (previous_) previous_(line);
  });
}

LogCapture::~LogCapture() { log::setSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

std::size_t LogCapture::count(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace qm
