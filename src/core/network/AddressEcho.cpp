#include "network/AddressEcho.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "util/BoundedJson.h"

namespace qm {
namespace {

std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isAddressChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':'; }

}  // namespace

std::optional<std::string> acceptAddressEcho(int status, std::string_view body) {
  if (status != 200) return std::nullopt;
  std::string candidate(trim(body));
  if (candidate.starts_with('{')) {
    const auto doc = parseBoundedJson(candidate);
    if (!doc.is_object()) return std::nullopt;
    const auto ip = doc.find("ip");
    if (ip == doc.end() || !ip->is_string()) return std::nullopt;
    candidate = ip->get<std::string>();
  }
  if (candidate.empty() || !std::all_of(candidate.begin(), candidate.end(), isAddressChar)) return std::nullopt;
  return candidate;
}

}  // namespace qm
