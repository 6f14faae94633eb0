// The debug log. Callable from any thread; lines are written whole, one at a time.
//
// Lines carry their component prefix ("DatabaseService: ") or bracketed tag ("[PURGE] ") as
// part of the text. Audit lines (network touches, exit-address audits, purge steps) exist only
// in debug builds. Nothing secret may ever be passed here: keys, secrets, join codes and
// message texts stay out of every line.
//
// By default lines go nowhere; QUILLMERE_LOG=stderr sends them to standard error and
// QUILLMERE_LOG=<file path> appends them to that file. Tests capture them with LogCapture.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

#ifdef NDEBUG
inline constexpr bool kDebugBuild = false;
#else
inline constexpr bool kDebugBuild = true;
#endif

namespace log {

using Sink = std::function<void(std::string_view line)>;

void debug(std::string_view line);

// Written only in debug builds; release builds drop the line without formatting it further.
inline void audit(std::string_view line) {
  if constexpr (kDebugBuild) debug(line);
}

// "[PERF-MARK] <trace id> -> <label>"
void perfMark(std::string_view traceId, std::string_view label);
// "[PERF-VALUE] <trace id> -> <label>: <value>"
void perfValue(std::string_view traceId, std::string_view label, std::int64_t value);
void perfValue(std::string_view traceId, std::string_view label, double value);

// Replaces the process's sink; returns the previous one. An empty sink drops every line.
Sink setSink(Sink sink);

// A sink appending to the file at `path`, created (or tightened) as 0600; an empty sink when
// the file cannot be opened. QUILLMERE_LOG=<file path> uses it.
Sink fileSink(const std::string& path);

}  // namespace log

// A logger bound to one component prefix, e.g. Logger{"SyncService: "}.
class Logger {
 public:
  explicit constexpr Logger(std::string_view prefix) : prefix_(prefix) {}
  void operator()(std::string_view text) const;

 private:
  std::string_view prefix_;
};

// Collects every log line while it exists (and still forwards them to the previous sink).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  std::size_t count(std::string_view fragment) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  log::Sink previous_;
};

}  // namespace qm
