// The gateway's reading of realtime frames from arbitrary client bytes, in the serializer the
// socket chose: text frames of 1.0.0 (JSON objects) and 2.0.0 (JSON arrays), and the binary user
// broadcasts (kind 3) of 2.0.0. Whatever is decoded can be answered and passed on: the frame,
// encoded again, decodes to the same message; a join's postgres_changes bindings and filters
// parse or are refused; a binary broadcast reaches a 1.0.0 and a 2.0.0 channel of its topic as
// frames they can read, and its acknowledgement is a readable text frame. Nothing throws.
//   input: [mode] [frame...]; mode % 3: 0 text 1.0.0, 1 text 2.0.0, 2 binary
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChangeFilter.h"
#include "ChannelRegistry.h"
#include "PhoenixMessage.h"
#include "support/FuzzRun.h"

using namespace qm;
using namespace qm::gateway;

namespace {

// A channel's socket that keeps what it is sent.
class RecordingPeer : public ChannelPeer {
 public:
  explicit RecordingPeer(Serializer serializer) : serializer_(serializer) {}
  Serializer serializer() const override { return serializer_; }
  void sendText(std::string frame) override { texts.push_back(std::move(frame)); }
  void sendBinary(std::string frame) override { binaries.push_back(std::move(frame)); }

  std::vector<std::string> texts;
  std::vector<std::string> binaries;

 private:
  Serializer serializer_;
};

void checkText(Serializer serializer, std::string_view frame) {
  const auto message = decodeText(serializer, frame);
  if (!message) return;
  const std::string again = encodeText(serializer, *message);
  const auto decoded = decodeText(serializer, again);
  fuzz::require(decoded.has_value(), "an encoded frame does not decode");
  fuzz::require(decoded->joinRef == message->joinRef && decoded->ref == message->ref &&
                    decoded->topic == message->topic && decoded->event == message->event &&
                    decoded->payload == message->payload,
                "an encoded frame decodes differently");
  // The reply every request gets echoes the refs and the topic.
  const std::string reply = encodeText(serializer, message->joinRef, message->ref, message->topic, "phx_reply",
                                       nlohmann::json{{"status", "ok"}, {"response", message->payload}}.dump());
  fuzz::require(decodeText(serializer, reply).has_value(), "a reply does not decode");

  // A join's change subscriptions, as the session reads them.
  const nlohmann::json& payload = message->payload;
  if (!payload.is_object() || !payload.contains("config") || !payload["config"].is_object()) return;
  const auto changes = payload["config"].find("postgres_changes");
  if (changes == payload["config"].end() || !changes->is_array()) return;
  const nlohmann::json record = payload.value("record", nlohmann::json::object());
  for (const auto& params : *changes) {
    const auto parsed = parseBinding(params);
    if (const auto* binding = std::get_if<ChangeBinding>(&parsed)) {
      (void)bindingMatches(*binding, "public", "messages", "INSERT", record);
    }
    if (params.is_object() && params.contains("filter") && params["filter"].is_string()) {
      (void)parseFilter(params["filter"].get<std::string>());
    }
  }
}

void checkBinary(std::string_view frame) {
  const auto push = decodeUserBroadcastPush(frame);
  if (!push) return;
  // The sender's channel (acknowledged, with self) and one channel of each serializer.
  RecordingPeer sender(Serializer::V2);
  RecordingPeer oldClient(Serializer::V1);
  RecordingPeer newClient(Serializer::V2);
  ChannelRegistry registry;
  registry.join("room", Subscription{&sender, push->topic, "1", true, true, {}});
  registry.join("room", Subscription{&oldClient, push->topic, "1", false, false, {}});
  registry.join("room", Subscription{&newClient, push->topic, "1", false, false, {}});
  registry.broadcast("room", &sender, push->topic, push->event, push->payload, push->encoding, push->meta, true);
  for (const auto& text : oldClient.texts) {
    fuzz::require(decodeText(Serializer::V1, text).has_value(), "a passed-on broadcast does not decode");
  }
  for (const auto& binary : newClient.binaries) {
    fuzz::require(!binary.empty() && binary.front() == 4, "a passed-on binary broadcast is not kind 4");
  }
  const std::string ack = encodeText(Serializer::V2, push->joinRef, push->ref, push->topic, "phx_reply",
                                     nlohmann::json{{"status", "ok"}, {"response", nlohmann::json::object()}}.dump());
  fuzz::require(decodeText(Serializer::V2, ack).has_value(), "a broadcast's acknowledgement does not decode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view frame(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0: checkText(Serializer::V1, frame); break;
      case 1: checkText(Serializer::V2, frame); break;
      default: checkBinary(frame); break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception from a frame");
  }
  return 0;
}
