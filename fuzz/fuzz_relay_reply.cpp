// The relay's answers as the client reads them: any status and body through readRelayReply
// (a success's JSON or a RelayError, never another failure), the result as a sign-in reply and
// as a pull page, and the body as a stored sign-in.
//   input: [status high] [status low] [body...]; the status is folded into 100..599
#include <cstdint>
#include <stdexcept>
#include <string>

#include "relay/PullPage.h"
#include "relay/RelayError.h"
#include "relay/RelayReply.h"
#include "relay/RelaySession.h"
#include "support/FuzzRun.h"

using namespace qm;
using json = nlohmann::json;

namespace {

// A session that parses must carry both tokens and a positive expiry, and must come back field for
// field from its own stored form; nullopt means the parser refused the input, which is allowed.
void checkSession(const std::optional<RelaySession>& session) {
  if (!session) return;
  fuzz::require(!session->accessToken.empty() && !session->refreshToken.empty() && session->expiresAt > 0,
                "a sign-in without tokens or lifetime");
  const auto stored = RelaySession::fromStored(session->toStored());
  fuzz::require(stored && stored->accessToken == session->accessToken && stored->refreshToken == session->refreshToken &&
                    stored->expiresAt == session->expiresAt && stored->userId == session->userId,
                "a stored sign-in reads back differently");
}

// Reads the reply as a pull page for a fixed room, timestamp and cursor. There are three allowed
// outcomes: a RelayError only for a list whose first row is an object with "r_error_code", a
// runtime_error only for something that is not a list, and otherwise a page built from a list.
void checkPage(const json& reply) {
  json page;
  try {
    page = pullPage(reply, "room", std::string("2026-01-01T00:00:00.000000Z"), std::string("after"));
  } catch (const RelayError&) {
    fuzz::require(reply.is_array() && !reply.empty() && reply[0].is_object() && reply[0].contains("r_error_code"),
                  "a refusal without an error code");
    return;
  } catch (const std::runtime_error&) {
    fuzz::require(!reply.is_array(), "a list refused");
    return;
  }
  fuzz::require(reply.is_array(), "a page from something other than a list");
  const json& events = page.at("events");
  fuzz::require(events.is_array() && events.size() <= reply.size(), "more events than rows");
  for (const json& event : events) {
    fuzz::require(event.is_object() && event.at("id") == event.at("_msg_id"), "an event without the row's id");
  }
  // has_more must be true exactly when the reply held kPullPageSize rows, and false for any
  // shorter list.
  fuzz::require(page.at("has_more") == (reply.size() == kPullPageSize), "has_more disagrees with the page size");
  fuzz::require(page.at("room_id") == "room", "a page of another room");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  HttpResponse response;
  // The two bytes give 0..65535, and %500 folds that into 100..599: 0x01 0xF4 is 500 and gives
  // 100; 0xFF 0xFF is 65535 and gives 135.
  response.status = 100 + (data[0] << 8 | data[1]) % 500;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);

  // The raw body is tried as a stored sign-in whatever the status, so the stored-form parser sees
  // arbitrary text.
  checkSession(RelaySession::fromStored(response.body));

  json reply;
  try {
    reply = readRelayReply(response);
  } catch (const RelayError& e) {
    fuzz::require(e.status() == response.status, "a refusal with another status");
    fuzz::require(std::string(e.what()).size() > 0, "a refusal without a message");
    return 0;
  } catch (...) {
    fuzz::fail("an answer that fails other than as a RelayError");
  }
  // Reaching here means readRelayReply returned, which only a 2xx status may do.
  fuzz::require(response.status >= 200 && response.status < 300, "a refusal read as a success");
  checkSession(RelaySession::fromTokenReply(reply, 1'700'000'000));
  checkPage(reply);
  return 0;
}
