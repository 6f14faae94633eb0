/*
 * Checks header names, header values and methods before they are written into a request head, and
 * looks headers up by case-insensitive name.
 */
#include "network/HttpMessage.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qm {
namespace {

bool isTokenChar(char c) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The first matching field wins; later duplicates are never seen.
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

void validateHeader(std::string_view name, std::string_view value) {
  if (!isToken(name)) throw std::invalid_argument("Invalid HTTP header name");
  // The explicit length 3 keeps the NUL in the set, since a plain literal would end at it. An
  // empty value passes.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw std::invalid_argument("Invalid HTTP header value for " + std::string(name));
  }
}

void validateMethod(std::string_view method) {
  if (!isToken(method)) throw std::invalid_argument("Invalid HTTP method");
}

}  // namespace qm
