#include "HttpTypes.h"

#include "util/Hex.h"

namespace qm::gateway {

namespace {
void common(Response& r) {
  // Browsers calling from any origin (the hosted edge answers the same).
  r.set(http::field::access_control_allow_origin, "*");
}
}  // namespace

Response jsonResponse(const Request& request, http::status status, std::string body) {
  Response r{status, request.version()};
  r.set(http::field::content_type, "application/json; charset=utf-8");
  common(r);
  r.keep_alive(request.keep_alive());
  r.body() = std::move(body);
  r.prepare_payload();
  return r;
}

Response jsonResponse(const Request& request, http::status status, const nlohmann::json& body) {
  // Answers may quote what the client sent (a schema, a column, a function name); bytes that
  // are not UTF-8 are replaced rather than failing the answer.
  return jsonResponse(request, status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response emptyResponse(const Request& request, http::status status) {
  Response r{status, request.version()};
  common(r);
  r.keep_alive(request.keep_alive());
  r.prepare_payload();
  return r;
}

std::string_view targetPath(std::string_view target) {
  const auto q = target.find('?');
  return q == std::string_view::npos ? target : target.substr(0, q);
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      if (const auto byte = fromHex(text.substr(i + 1, 2))) {
        out.push_back(static_cast<char>(byte->front()));
        i += 2;
        continue;
      }
    }
    out.push_back(c == '+' ? ' ' : c);
  }
  return out;
}

std::optional<std::string> queryParam(std::string_view target, std::string_view name) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    const std::string key = percentDecode(pair.substr(0, eq));
    if (key == name) return eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> headerValue(const Request& request, std::string_view name) {
  auto it = request.find(boost::beast::string_view(name.data(), name.size()));
  if (it == request.end()) return std::nullopt;
  return std::string(it->value());
}

}  // namespace qm::gateway
