// The Tor control protocol's replies as this program reads them: lines of a three-digit status,
// a separator ("-" more lines follow, "+" a data block follows, " " last line) and text; data
// blocks end with a line holding a single ".". Status 650 marks an asynchronous event. Pure
// values and parsers, any thread; everything read is bounded.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

namespace limits {
// One control line: bootstrap events and the replies this program asks for are a few hundred
// bytes; longer lines mean a peer that is not the Tor we started.
inline constexpr std::size_t kMaxTorControlLineBytes = 8 * 1024;
// Lines in one reply, data lines included.
inline constexpr std::size_t kMaxTorControlReplyLines = 256;
}  // namespace limits

class TorControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TorReply {
  int status = 0;
  // The text of every line after its status and separator; a data block's lines follow the
  // line that announced it, one entry each.
  std::vector<std::string> lines;

  bool ok() const { return status == 250; }
  bool isEvent() const { return status == 650; }
  // The first line, which names an event ("STATUS_CLIENT NOTICE BOOTSTRAP ...").
  std::string_view first() const { return lines.empty() ? std::string_view() : std::string_view(lines.front()); }
};

// Assembles replies from lines (without their CR LF). Throws TorControlError on a line that
// does not follow the protocol or a reply beyond the limits.
class TorReplyReader {
 public:
  // The completed reply when this line ends one.
  std::optional<TorReply> feed(std::string_view line);

 private:
  TorReply current_;
  bool inReply_ = false;
  bool inData_ = false;
};

// The value of KEY=value among the space-separated words of a line; a quoted value ("...") is
// returned without its quotes and with its backslash escapes resolved.
std::optional<std::string> replyValue(std::string_view line, std::string_view key);

// The percentage of a bootstrap status line ("... BOOTSTRAP PROGRESS=14 TAG=handshake ..."),
// as events and GETINFO status/bootstrap-phase report it; nullopt for other lines and for a
// percentage outside 0..100.
std::optional<int> bootstrapProgressOf(std::string_view line);

}  // namespace qm
