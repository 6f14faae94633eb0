/*
 * Converts between Phoenix frames and structs. decodeText accepts a 2.0.0 five-element array or a
 * 1.0.0 object and keeps the refs as JSON. decodeUserBroadcastPush reads the binary kind-3 frame:
 * a seven-byte header of lengths, then the fields, with the payload taking the rest. Its checks
 * ensure that whatever is later spliced unescaped into text frames is valid there. The encoders
 * build frames by concatenation, inserting payload JSON as it is.
 */
#include "PhoenixMessage.h"

#include "util/BoundedJson.h"
#include "util/Utf8.h"

namespace qm::gateway {

namespace {
// A broadcast's payload and meta travel on inside a text frame two levels deeper.
constexpr std::size_t kMaxBroadcastJsonDepth = kMaxJsonDepth - 2;

// Integer refs are accepted as well and echoed back unchanged.
bool refLike(const nlohmann::json& v) { return v.is_null() || v.is_string() || v.is_number_integer(); }
}  // namespace

std::optional<PhoenixMessage> decodeText(Serializer serializer, std::string_view text) {
  auto j = parseBoundedJson(text);
  PhoenixMessage m;
  if (serializer == Serializer::V2) {
    // The 2.0.0 layout is [join_ref, ref, topic, event, payload].
    if (!j.is_array() || j.size() != 5 || !j[2].is_string() || !j[3].is_string()) return std::nullopt;
    m.joinRef = j[0];
    m.ref = j[1];
    m.topic = j[2].get<std::string>();
    m.event = j[3].get<std::string>();
    m.payload = j[4];
  } else {
    if (!j.is_object() || !j.contains("topic") || !j["topic"].is_string() || !j.contains("event") ||
        !j["event"].is_string()) {
      return std::nullopt;
    }
    // In 1.0.0, missing refs become null and a missing payload becomes an empty object.
    m.joinRef = j.value("join_ref", nlohmann::json(nullptr));
    m.ref = j.value("ref", nlohmann::json(nullptr));
    m.topic = j["topic"].get<std::string>();
    m.event = j["event"].get<std::string>();
    m.payload = j.value("payload", nlohmann::json::object());
  }
  if (!refLike(m.joinRef) || !refLike(m.ref)) return std::nullopt;
  return m;
}

std::optional<UserBroadcast> decodeUserBroadcastPush(std::string_view b) {
  // kind, join_ref_len, ref_len, topic_len, event_len, meta_len, encoding, then the fields.
  constexpr std::size_t kHeader = 7;
  if (b.size() < kHeader || static_cast<std::uint8_t>(b[0]) != 3) return std::nullopt;
  const std::size_t lengths[5] = {static_cast<std::uint8_t>(b[1]), static_cast<std::uint8_t>(b[2]),
                                  static_cast<std::uint8_t>(b[3]), static_cast<std::uint8_t>(b[4]),
                                  static_cast<std::uint8_t>(b[5])};
  const auto encoding = static_cast<std::uint8_t>(b[6]);
  if (encoding > 1) return std::nullopt;
  // Each length is one byte, so the total cannot overflow. Example: lengths 0,1,5,3,0 need 7+9 =
  // 16 bytes, and in a 20-byte frame the payload is the last 4 bytes.
  std::size_t total = kHeader;
  for (std::size_t l : lengths) total += l;
  if (b.size() < total) return std::nullopt;
  std::size_t at = kHeader;
  auto take = [&](std::size_t n) {
    std::string out(b.substr(at, n));
    at += n;
    return out;
  };
  UserBroadcast m;
  const std::string joinRef = take(lengths[0]);
  const std::string ref = take(lengths[1]);
  // An empty ref field decodes to null, like an absent ref in a text frame.
  m.joinRef = joinRef.empty() ? nlohmann::json(nullptr) : nlohmann::json(joinRef);
  m.ref = ref.empty() ? nlohmann::json(nullptr) : nlohmann::json(ref);
  m.topic = take(lengths[2]);
  m.event = take(lengths[3]);
  m.meta = take(lengths[4]);
  m.encoding = encoding;
  m.payload = std::string(b.substr(at));
  // The payload and meta are passed on as they are, inside other clients' text frames: they must
  // be JSON to the last byte. The parser stops at a NUL byte, which JSON text never holds raw.
  const auto jsonText = [](const std::string& text) {
    return text.find('\0') == std::string::npos && jsonDepthWithin(text, kMaxBroadcastJsonDepth) &&
           nlohmann::json::accept(text);
  };
  // The refs, the topic and the event come back in text frames (the acknowledgement, the
  // broadcast to 1.0.0 channels), and JSON text cannot carry bytes that are not UTF-8.
  for (std::string_view text : {std::string_view(joinRef), std::string_view(ref), std::string_view(m.topic),
                                std::string_view(m.event)}) {
    if (!isStrictUtf8(text)) return std::nullopt;
  }
  // Raw payloads (encoding 0) are passed on without a check.
  if (m.encoding == 1 && !jsonText(m.payload)) return std::nullopt;
  if (!m.meta.empty() && !jsonText(m.meta)) return std::nullopt;
  return m;
}

std::string encodeText(Serializer serializer, const nlohmann::json& joinRef, const nlohmann::json& ref,
                       std::string_view topic, std::string_view event, std::string_view payloadJson) {
  // Dumping through nlohmann::json quotes and escapes the topic and event. payloadJson is inserted
  // unchanged, so it must already be valid JSON.
  const std::string t = nlohmann::json(std::string(topic)).dump();
  const std::string e = nlohmann::json(std::string(event)).dump();
  std::string out;
  out.reserve(payloadJson.size() + t.size() + e.size() + 64);
  if (serializer == Serializer::V2) {
    out.append("[").append(joinRef.dump()).append(",").append(ref.dump()).append(",").append(t).append(",");
    out.append(e).append(",").append(payloadJson).append("]");
  } else {
    out.append("{\"join_ref\":").append(joinRef.dump()).append(",\"ref\":").append(ref.dump());
    out.append(",\"topic\":").append(t).append(",\"event\":").append(e).append(",\"payload\":");
    out.append(payloadJson).append("}");
  }
  return out;
}

std::optional<std::string> encodeUserBroadcast(std::string_view topic, std::string_view event, std::string_view meta,
                                               std::uint8_t encoding, std::string_view payload) {
  // Each length is stored in a single byte.
  if (topic.size() > 255 || event.size() > 255 || meta.size() > 255) return std::nullopt;
  std::string out;
  out.reserve(5 + topic.size() + event.size() + meta.size() + payload.size());
  // The outgoing header is the kind, the three lengths and the encoding, five bytes with no refs.
  out.push_back(static_cast<char>(4));
  out.push_back(static_cast<char>(topic.size()));
  out.push_back(static_cast<char>(event.size()));
  out.push_back(static_cast<char>(meta.size()));
  out.push_back(static_cast<char>(encoding));
  out.append(topic).append(event).append(meta).append(payload);
  return out;
}

}  // namespace qm::gateway
