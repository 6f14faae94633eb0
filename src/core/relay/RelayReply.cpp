#include "relay/RelayReply.h"

#include "relay/RelayError.h"
#include "util/BoundedJson.h"

namespace qm {
namespace {

std::string field(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

[[noreturn]] void throwRefusal(const HttpResponse& response) {
  const auto body = parseBoundedJson(response.body);
  if (body.is_object()) {
    std::string message = field(body, "message");
    for (const char* alternative : {"msg", "error_description", "error"}) {
      if (message.empty()) message = field(body, alternative);
    }
    if (message.empty()) message = "HTTP " + std::to_string(response.status);
    std::string code = field(body, "code");
    if (code.empty()) code = field(body, "error_code");
    throw RelayError(message, response.status, code, field(body, "details"), field(body, "hint"));
  }
  throw RelayError(response.body.empty() ? "HTTP " + std::to_string(response.status) : response.body,
                   response.status, "");
}

}  // namespace

nlohmann::json readRelayReply(const HttpResponse& response) {
  if (response.status < 200 || response.status >= 300) throwRefusal(response);
  if (response.status == 204 || response.body.empty()) return nlohmann::json();
  auto parsed = parseBoundedJson(response.body);
  if (parsed.is_discarded()) throw RelayError(response.body, response.status, "");
  return parsed;
}

}  // namespace qm
