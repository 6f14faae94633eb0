/*
 * Writes a nlohmann JSON value as canonical text by a recursive walk that carries the depth in
 * each call. Object members are sorted by the UTF-16 code units of their keys. Strings get minimal
 * escapes, and floating-point numbers go through std::to_chars. utf16Units does the key conversion
 * for both the member sort and the public utf16Less.
 */
#include "util/CanonicalJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/Hex.h"

namespace qm {
namespace {

// UTF-8 to UTF-16 code units. Malformed bytes map to themselves so that any byte string still
// has a place in the order.
std::u16string utf16Units(const std::string& s) {
  // A lead byte picks the sequence length; continuation bytes are masked but not checked, and a
  // sequence cut short by the end falls back to one unit per byte.
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  while (i < s.size()) {
    const std::uint32_t b0 = at(i);
    const std::size_t left = s.size() - i;
    std::uint32_t cp = b0;
    std::size_t len = 1;
    // F0 9F 98 80 gives cp 0x1F600, written below as D83D DE00; D83D is below E000, which is why
    // such keys sort before U+E000..U+FFFF.
    if (b0 >= 0xF0 && left >= 4) {
      cp = ((b0 & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) | ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu);
      len = 4;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && left >= 3) {
      cp = ((b0 & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
      len = 3;
    } else if (b0 >= 0xC0 && b0 < 0xE0 && left >= 2) {
      cp = ((b0 & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
      len = 2;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + ((cp >> 10) & 0x3FF)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void writeString(std::string& out, const std::string& s) {
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          appendHexByte(out, c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void writeDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // True for both positive and negative zero.
  if (v == 0) {
    // Negative zero reads back as the integer 0, which is written "0": one text for both keeps
    // the form its own canonical form, so a signature over it verifies after a round trip.
    out += "0";
    return;
  }
  char buf[32];
  // to_chars without a format gives the shortest text that reads back to the same double; 32 bytes
  // hold the longest such text.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write(std::string& out, const nlohmann::json& v, std::size_t depth) {
  // The root is at depth 0 and each object or array level adds one, so any value, even a scalar,
  // 129 levels down throws.
  if (depth > kMaxCanonicalJsonDepth) throw std::invalid_argument("JSON nested too deeply");
  switch (v.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::u16string, nlohmann::json::const_iterator>> members;
      members.reserve(v.size());
      // Each key is converted once, not in every comparison, and iterators point to the values so
      // they are not copied.
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(utf16Units(it.key()), it);
      std::sort(members.begin(), members.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      out.push_back('{');
      bool first = true;
      for (const auto& [units, it] : members) {
        if (!first) out.push_back(',');
        first = false;
        // The key is written from its UTF-8 form; the code units serve only for ordering.
        writeString(out, it.key());
        out.push_back(':');
        write(out, it.value(), depth + 1);
      }
      out.push_back('}');
      break;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        write(out, element, depth + 1);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    // Integers use std::to_string, so they never carry an exponent or a fraction.
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: writeDouble(out, v.get<double>()); break;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::binary: throw std::invalid_argument("binary values have no JSON text");
  }
}

}  // namespace

// Converts both keys in full on each call.
bool utf16Less(const std::string& a, const std::string& b) { return utf16Units(a) < utf16Units(b); }

std::string canonicalJson(const nlohmann::json& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

}  // namespace qm
