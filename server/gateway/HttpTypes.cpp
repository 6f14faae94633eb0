#include "HttpTypes.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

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

std::optional<RequestTarget> RequestTarget::parse(std::string_view target) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return std::nullopt;
  RequestTarget out;
  out.path_ = parsed->path();
  for (const auto& p : parsed->params()) out.params_.emplace_back(p.key, p.value);
  return out;
}

std::optional<std::string> RequestTarget::param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> headerValue(const Request& request, std::string_view name) {
  auto it = request.find(boost::beast::string_view(name.data(), name.size()));
  if (it == request.end()) return std::nullopt;
  return std::string(it->value());
}

}  // namespace qm::gateway
