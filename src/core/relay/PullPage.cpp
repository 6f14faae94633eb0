/*
 * Turns a pull_room_history reply into a "pull_batch" item. Each object row becomes its payload
 * object, stamped with the relay's id, creation time and device id. The next cursor comes from the
 * last row, or is carried over from the caller's cursor when the page is empty.
 */
#include "relay/PullPage.h"

#include <stdexcept>

#include "relay/RelayError.h"

namespace qm {
namespace {

using json = nlohmann::json;

// If r_payload is missing or not an object, the envelope starts empty. Missing r_id, r_created_at
// or r_device_id become null. The id is written under both "_msg_id" and "id" and replaces any
// such key in the payload.
json envelopeFromRow(const json& row) {
  const auto payload = row.find("r_payload");
  json envelope = payload != row.end() && payload->is_object() ? *payload : json::object();
  const json id = row.value("r_id", json());
  envelope["_msg_id"] = id;
  envelope["id"] = id;
  envelope["_server_at"] = row.value("r_created_at", json());
  envelope["_sender_id"] = row.value("r_device_id", json());
  return envelope;
}

}  // namespace

json pullPage(const json& reply, const std::string& room, const std::optional<std::string>& afterAt,
              const std::optional<std::string>& afterId) {
  if (!reply.is_array()) throw std::runtime_error("pull_room_history did not answer with a list");
  // Only the first row is checked for a refusal. A non-string code is dumped as JSON text.
  if (!reply.empty() && reply[0].is_object()) {
    const json code = reply[0].value("r_error_code", json());
    if (!code.is_null()) throw RelayError(code.is_string() ? code.get<std::string>() : code.dump(), 400, "P0001");
  }
  json events = json::array();
  for (const json& row : reply) {
    if (row.is_object()) events.push_back(envelopeFromRow(row));
  }
  // has_more counts every reply row, skipped ones included: 50 rows with one non-object gives 49
  // events and has_more true. With no events, the cursor falls back to afterAt (or "0") and
  // afterId (or null).
  return json{{"type", "pull_batch"},
              {"room_id", room},
              {"events", events},
              {"next_cursor_at", events.empty() ? json(afterAt.value_or("0")) : events.back()["_server_at"]},
              {"next_cursor_id", events.empty() ? (afterId ? json(*afterId) : json()) : events.back()["_msg_id"]},
              {"has_more", reply.size() == kPullPageSize}};
}

}  // namespace qm
