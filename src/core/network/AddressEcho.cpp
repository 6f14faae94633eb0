/*
 * Checks the answers of public address-echo services and lists the services to ask.
 * acceptAddressEcho reduces an HTTP response to a bare address string. The two list functions
 * return fixed defaults unless the environment variable is set, in which case splitList turns its
 * comma-separated text into the list.
 */
#include "network/AddressEcho.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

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

constexpr const char* kEchoUrlsVariable = "QUILLMERE_ADDRESS_ECHO_URLS";

// Items are split on commas and are not trimmed. Empty items are dropped, so "a,,b," gives "a" and
// "b", and an empty text gives no URLs.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto item = text.substr(0, comma);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::string> configuredOr(std::vector<std::string> defaults) {
  // A variable that is set but empty still wins and yields an empty list, so no service is asked.
  if (const char* configured = std::getenv(kEchoUrlsVariable)) return splitList(configured);
  return defaults;
}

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

std::vector<std::string> addressEchoUrlsFromEnvironment() {
  return configuredOr({"https://api.ipify.org/?format=json", "https://icanhazip.com/"});
}

std::vector<std::string> exitAddressEchoUrlsFromEnvironment() {
  return configuredOr({"https://api.ipify.org/?format=json", "https://api64.ipify.org/?format=json",
                       "https://icanhazip.com/", "https://ifconfig.me/ip"});
}

}  // namespace qm
