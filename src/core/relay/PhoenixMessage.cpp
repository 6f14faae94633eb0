/*
 * Converts Phoenix channel frames to and from text. Encoding always writes the object form, with
 * absent refs as null. Decoding goes through parseBoundedJson and accepts either the five-element
 * array [join_ref, ref, topic, event, payload] or the object form.
 */
#include "relay/PhoenixMessage.h"

#include "util/BoundedJson.h"

namespace qm {
namespace {

nlohmann::json refJson(const std::optional<std::string>& ref) {
  return ref ? nlohmann::json(*ref) : nlohmann::json(nullptr);
}

// Refs are decimal strings; a relay may send them as numbers. null stays absent.
bool readRef(const nlohmann::json& value, std::optional<std::string>& out) {
  // Returns false only for a ref of any other type, which rejects the whole frame. An integer 12
  // becomes "12".
  if (value.is_null()) return true;
  if (value.is_string()) {
    out = value.get<std::string>();
    return true;
  }
  if (value.is_number_integer()) {
    out = std::to_string(value.get<long long>());
    return true;
  }
  return false;
}

}  // namespace

std::string encodePhoenix(const PhoenixMessage& message) {
  nlohmann::json frame = {{"topic", message.topic},
                          {"event", message.event},
                          {"payload", message.payload},
                          {"ref", refJson(message.ref)},
                          {"join_ref", refJson(message.joinRef)}};
  return frame.dump();
}

std::optional<PhoenixMessage> decodePhoenix(std::string_view text) {
  const auto frame = parseBoundedJson(text);
  if (frame.is_discarded()) return std::nullopt;
  PhoenixMessage message;
  const nlohmann::json *joinRef, *ref, *topic, *event, *payload;
  if (frame.is_array()) {
    if (frame.size() != 5) return std::nullopt;
    joinRef = &frame[0];
    ref = &frame[1];
    topic = &frame[2];
    event = &frame[3];
    payload = &frame[4];
  } else if (frame.is_object()) {
    // Missing object keys read as null. Absent refs therefore stay empty, and an absent topic or
    // event fails the string check below.
    static const nlohmann::json kNull;
    const auto field = [&](const char* name) -> const nlohmann::json* {
      auto it = frame.find(name);
      return it == frame.end() ? &kNull : &*it;
    };
    joinRef = field("join_ref");
    ref = field("ref");
    topic = field("topic");
    event = field("event");
    payload = field("payload");
  } else {
    return std::nullopt;
  }
  if (!topic->is_string() || !event->is_string()) return std::nullopt;
  if (!readRef(*joinRef, message.joinRef) || !readRef(*ref, message.ref)) return std::nullopt;
  message.topic = topic->get<std::string>();
  message.event = event->get<std::string>();
  // A null or missing payload becomes an empty object, so the decoded payload is never null.
  message.payload = payload->is_null() ? nlohmann::json::object() : *payload;
  return message;
}

}  // namespace qm
