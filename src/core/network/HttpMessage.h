// The request and response values of the HTTP client, free of any HTTP library type so that
// callers (the relay client) never see sockets or Beast. Plain values, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/GatePolicy.h"
#include "network/NetworkLimits.h"
#include "util/Timings.h"

namespace qm {

// Header fields in order; names compare case-insensitively.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

// Throws std::invalid_argument unless the name is an RFC 9110 token and the value holds no
// CR, LF or NUL: a caller's text must never be able to add a header or end the head.
void validateHeader(std::string_view name, std::string_view value);
// Throws std::invalid_argument unless the method is an RFC 9110 token.
void validateMethod(std::string_view method);

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  HttpHeaders headers;
  std::string body;  // sent with Content-Length when non-empty or the method carries a body
  // Resolve, connect, SOCKS and TLS together; default: Timings::connectionOpenLimit.
  std::optional<Millis> openLimit;
  // Writing the request and reading the whole response; default: Timings::httpResponseLimit.
  std::optional<Millis> responseLimit;
  // A longer body fails the request with NetworkErrorKind::tooLarge.
  std::size_t maxBodyBytes = limits::kDefaultMaxResponseBodyBytes;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  GateMode mode = GateMode::direct;  // how the connection that carried it was opened

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

}  // namespace qm
