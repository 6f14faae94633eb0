// One message of the realtime socket's channel protocol: join ref, ref, topic, event, payload.
// We speak the protocol's JSON-object form (serializer 1.0.0) and read the array form (2.0.0)
// too, so a relay that answers in either form is understood. Pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

struct PhoenixMessage {
  std::optional<std::string> joinRef;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload = nlohmann::json::object();
};

// Serializer 1.0.0: {"topic":..,"event":..,"payload":..,"ref":..,"join_ref":..}
std::string encodePhoenix(const PhoenixMessage& message);

// Accepts the object form and the array form [join_ref, ref, topic, event, payload]. Anything
// else (not JSON, wrong shape, wrong types) is nullopt; the caller drops it.
std::optional<PhoenixMessage> decodePhoenix(std::string_view text);

}  // namespace qm
