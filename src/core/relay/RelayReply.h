// What the relay's answer to a REST request means: the JSON of a success, or the relay's
// refusal as a RelayError (PostgREST and auth error bodies: message, code, details, hint). Pure,
// any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "network/HttpMessage.h"

namespace qm {

// A 2xx answer: its JSON (null when empty or 204); a body that is not JSON is a RelayError with
// the body as its message. Any other status: a RelayError from the error body (its "message",
// else "msg", "error_description" or "error"; "code" or "error_code"), or the body as it is,
// or "HTTP <status>" when there is no body. A message ends at its first NUL (as what() does), and
// one left empty by that is "HTTP <status>" too.
nlohmann::json readRelayReply(const HttpResponse& response);

}  // namespace qm
