/*
 * Turns raw control-port lines into TorReply values and pulls values out of reply text. feed()
 * builds the reply under way in current_: inReply_ stays set from its first line to its last, and
 * inData_ stays set inside a "+" data block. A reply is returned only on its " " line, and the
 * reader then resets for the next one. replyValue() and bootstrapProgressOf() both walk lines with
 * nextWord(), which splits on spaces outside double quotes, and replyValue() strips a value's
 * quotes through unquote().
 */
#include "network/tor/TorControlReply.h"

#include <charconv>

namespace qm {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Splits off the next word, honouring a quoted value after "=".
std::string_view nextWord(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::size_t i = 0;
  bool quoted = false;
  while (i < rest.size()) {
    const char c = rest[i];
    // Inside quotes a backslash skips the character after it, so an escaped quote neither closes
    // the quoted part nor lets a later space split the word.
    if (quoted && c == '\\' && i + 1 < rest.size()) {
      i += 2;
      continue;
    }
    // Any double quote toggles quoting, wherever it sits in the word; in `TAG="a b" X` the first
    // word is TAG="a b", because its space lies inside quotes.
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) break;
    ++i;
  }
  // The word ends at the first unquoted space or at the end of the line; that space stays in rest,
  // and the next call skips it.
  const std::string_view word = rest.substr(0, i);
  rest.remove_prefix(i);
  return word;
}

std::string unquote(std::string_view value) {
  // A value not wrapped in quotes, including a single lone quote, comes back unchanged.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  value = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A trailing backslash just before the closing quote has nothing to escape and is kept as it
    // is.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace

std::optional<TorReply> TorReplyReader::feed(std::string_view line) {
  // The length check comes first, so data lines are bounded as well.
  if (line.size() > limits::kMaxTorControlLineBytes) throw TorControlError("Tor control line too long");
  if (inData_) {
    // "." ends only the data block, not the reply; the reply's closing status line must still
    // follow.
    if (line == ".") {
      inData_ = false;
      return std::nullopt;
    }
    // A leading "." of a data line is doubled on the wire.
    if (line.starts_with("..")) line.remove_prefix(1);
    // Data lines count against the same per-reply cap as status lines.
    if (current_.lines.size() >= limits::kMaxTorControlReplyLines) throw TorControlError("Tor control reply too long");
    current_.lines.emplace_back(line);
    return std::nullopt;
  }
  // A status line needs three digits and a separator: "250 OK" gives status 250, separator ' ' and
  // text "OK".
  if (line.size() < 4 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) {
    throw TorControlError("Malformed Tor control line");
  }
  const int status = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  const char separator = line[3];
  if (separator != '-' && separator != '+' && separator != ' ') throw TorControlError("Malformed Tor control line");
  // Every line of one reply must repeat the status of its first line.
  if (inReply_ && status != current_.status) throw TorControlError("Tor control reply changed its status");
  if (current_.lines.size() >= limits::kMaxTorControlReplyLines) throw TorControlError("Tor control reply too long");
  inReply_ = true;
  current_.status = status;
  current_.lines.emplace_back(line.substr(4));
  if (separator == '+') inData_ = true;
  // "-" and "+" keep the reply open. For example, feeding "250-version=x" and then "250 OK"
  // returns status 250 with lines {"version=x", "OK"} on the second call.
  if (separator != ' ') return std::nullopt;
  TorReply done = std::move(current_);
  current_ = TorReply{};
  inReply_ = false;
  return done;
}

std::optional<std::string> replyValue(std::string_view line, std::string_view key) {
  std::string_view rest = line;
  while (!rest.empty()) {
    const std::string_view word = nextWord(rest);
    // The key must be followed directly by "=", so PROGRESS does not match PROGRESSX=1; the first
    // matching word wins.
    if (word.size() > key.size() && word.starts_with(key) && word[key.size()] == '=') {
      return unquote(word.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<int> bootstrapProgressOf(std::string_view line) {
  std::string_view rest = line;
  bool bootstrap = false;
  while (!rest.empty()) {
    const std::string_view word = nextWord(rest);
    if (word == "BOOTSTRAP") {
      bootstrap = true;
      break;
    }
  }
  if (!bootstrap) return std::nullopt;
  // rest holds only the words after BOOTSTRAP, so a PROGRESS before it is ignored.
  const auto text = replyValue(rest, "PROGRESS");
  if (!text) return std::nullopt;
  int value = -1;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must parse: "14x", "" and "101" all give nullopt.
  if (error != std::errc() || end != text->data() + text->size() || value < 0 || value > 100) return std::nullopt;
  return value;
}

}  // namespace qm
