// Phoenix channel frames in the two serializers the realtime clients speak: 1.0.0 (JSON
// objects) and 2.0.0 (JSON arrays, plus binary user broadcasts: kind 3 from clients, kind 4 to
// them). Refs are kept as the JSON values the client sent, so replies echo them exactly. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm::gateway {

enum class Serializer { V1, V2 };

struct PhoenixMessage {
  nlohmann::json joinRef;  // string or null
  nlohmann::json ref;      // string or null
  std::string topic;
  std::string event;
  nlohmann::json payload;
};

// A binary user broadcast (kind 3 in, kind 4 out). `encoding` 1 is JSON text, 0 raw bytes.
struct UserBroadcast {
  nlohmann::json joinRef;
  nlohmann::json ref;
  std::string topic;
  std::string event;
  std::string meta;  // JSON text or empty
  std::uint8_t encoding = 1;
  std::string payload;
};

std::optional<PhoenixMessage> decodeText(Serializer serializer, std::string_view text);
std::optional<UserBroadcast> decodeUserBroadcastPush(std::string_view bytes);

// `payloadJson` is already-serialised JSON.
std::string encodeText(Serializer serializer, const nlohmann::json& joinRef, const nlohmann::json& ref,
                       std::string_view topic, std::string_view event, std::string_view payloadJson);
inline std::string encodeText(Serializer serializer, const PhoenixMessage& m) {
  return encodeText(serializer, m.joinRef, m.ref, m.topic, m.event, m.payload.dump());
}
// nullopt when a field is longer than the format's 255-byte limit.
std::optional<std::string> encodeUserBroadcast(std::string_view topic, std::string_view event, std::string_view meta,
                                               std::uint8_t encoding, std::string_view payload);

}  // namespace qm::gateway
