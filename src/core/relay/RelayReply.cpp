#include "relay/RelayReply.h"

#include <algorithm>
#include <string>

#include "relay/RelayError.h"
#include "util/BoundedJson.h"

namespace qm {
namespace {

std::string field(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Callers read a refusal through what(), a C string that ends at the first NUL: the message ends
// there too, so that one starting with a NUL falls back to the status instead of reaching them
// as no text at all.
std::string visibleText(std::string text) {
  text.erase(std::min(text.find('\0'), text.size()));
  return text;
}

std::string messageOrStatus(const std::string& text, int status) {
  std::string visible = visibleText(text);
  return visible.empty() ? "HTTP " + std::to_string(status) : visible;
}

[[noreturn]] void throwRefusal(const HttpResponse& response) {
  const auto body = parseBoundedJson(response.body);
  if (body.is_object()) {
    std::string message;
    for (const char* name : {"message", "msg", "error_description", "error"}) {
      if (message.empty()) message = visibleText(field(body, name));
    }
    std::string code = field(body, "code");
    if (code.empty()) code = field(body, "error_code");
    throw RelayError(messageOrStatus(message, response.status), response.status, code, field(body, "details"),
                     field(body, "hint"));
  }
  throw RelayError(messageOrStatus(response.body, response.status), response.status, "");
}

}  // namespace

nlohmann::json readRelayReply(const HttpResponse& response) {
  if (response.status < 200 || response.status >= 300) throwRefusal(response);
  if (response.status == 204 || response.body.empty()) return nlohmann::json();
  auto parsed = parseBoundedJson(response.body);
  if (parsed.is_discarded()) throw RelayError(messageOrStatus(response.body, response.status), response.status, "");
  return parsed;
}

}  // namespace qm
