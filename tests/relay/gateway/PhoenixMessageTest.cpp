/*
 * Checks the PhoenixMessage codec. decodeUserBroadcastPush reads a client's binary broadcast push,
 * encodeUserBroadcast builds the binary broadcast sent back out, and encodeText/decodeText handle
 * JSON text frames for the V1 and V2 serializers. Binary frames are built by hand from a few
 * header bytes followed by the fields laid end to end. Each refusal case changes one header byte
 * or one field of an otherwise decodable frame.
 */
#include "server/gateway/PhoenixMessage.h"

#include <gtest/gtest.h>

namespace qm::gateway {
namespace {

// Each int in head becomes one byte, and tail follows with no separators, so the field boundaries
// come only from the lengths carried in head.
std::string bytes(std::initializer_list<int> head, const std::string& tail) {
  std::string out;
  for (int b : head) out.push_back(static_cast<char>(b));
  return out + tail;
}

TEST(PhoenixMessage, DecodesCapturedBinaryBroadcastPush) {
  // Captured from the stock client: send({type:'broadcast', event:'typing', payload:{who:'me'}}).
  const auto frame = bytes({3, 1, 1, 16, 6, 0, 1}, std::string("6") + "7" + "realtime:room:r1" + "typing" + R"({"who":"me"})");
  auto b = decodeUserBroadcastPush(frame);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->joinRef, "6");
  EXPECT_EQ(b->ref, "7");
  EXPECT_EQ(b->topic, "realtime:room:r1");
  EXPECT_EQ(b->event, "typing");
  // Meta comes back empty. With encoding 1 the payload is checked as JSON but returned as the
  // exact received text, not reserialized.
  EXPECT_EQ(b->meta, "");
  EXPECT_EQ(b->encoding, 1);
  EXPECT_EQ(b->payload, R"({"who":"me"})");
}

TEST(PhoenixMessage, RefusesMalformedBinaryFrames) {
  const std::string fields = std::string("6") + "7" + "realtime:room:r1" + "typing";
  struct Case {
    const char* name;
    std::string frame;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"wrong kind", bytes({4, 1, 1, 16, 6, 0, 1}, fields + "{}")},
      {"lengths beyond the frame", bytes({3, 1, 1, 200, 6, 0, 1}, fields + "{}")},
      {"unknown payload encoding", bytes({3, 1, 1, 16, 6, 0, 9}, fields + "{}")},
      {"JSON encoding with a non-JSON payload", bytes({3, 1, 1, 16, 6, 0, 1}, fields + "{nope")},
      {"meta that is not JSON", bytes({3, 1, 1, 16, 6, 2, 1}, fields + "x}" + "{}")},
      // Refs, topic and event are echoed in JSON text frames, which cannot carry them.
      {"a join ref that is not UTF-8", bytes({3, 1, 1, 16, 6, 0, 1}, std::string("\xff") + "7realtime:room:r1typing{}")},
      {"a ref that is not UTF-8", bytes({3, 1, 1, 16, 6, 0, 1}, std::string("6\xc0") + "realtime:room:r1typing{}")},
      {"a topic that is not UTF-8", bytes({3, 1, 1, 16, 6, 0, 1}, std::string("67realtime:room:\xed\xa0") + "typing{}")},
      // Passed on inside other clients' text frames as they are: JSON to the last byte.
      {"a JSON payload followed by a NUL and more", bytes({3, 1, 1, 16, 6, 0, 1}, fields + std::string("2\0\xff", 3))},
      {"JSON meta followed by a NUL and more", bytes({3, 1, 1, 16, 6, 3, 1}, fields + std::string("{}\0", 3) + "{}")},
      {"an event that is not UTF-8", bytes({3, 1, 1, 16, 6, 0, 1}, std::string("67realtime:room:r1typin\xfe") + "{}")},
  };
  for (const auto& c : cases) EXPECT_FALSE(decodeUserBroadcastPush(c.frame).has_value()) << c.name;
}

TEST(PhoenixMessage, EncodesTheBroadcastTheStockClientDecodes) {
  // The kind-4 frame the stock client decoded into the same listener payload.
  const auto expected = bytes({4, 16, 6, 0, 1}, std::string("realtime:room:r1") + "typing" + R"({"who":"me"})");
  // The outgoing frame carries no join ref or ref, so its header is two bytes shorter than the
  // push's; the empty meta and encoding 1 carry over.
  EXPECT_EQ(encodeUserBroadcast("realtime:room:r1", "typing", "", 1, R"({"who":"me"})"), expected);
  // A 256-character topic yields no frame at all rather than a truncated one.
  EXPECT_FALSE(encodeUserBroadcast(std::string(256, 't'), "typing", "", 1, "{}").has_value());
}

TEST(PhoenixMessage, TextFramesInBothSerializers) {
  const PhoenixMessage join{"6", "6", "realtime:room:r1", "phx_join", nlohmann::json{{"config", nlohmann::json::object()}}};
  for (auto serializer : {Serializer::V1, Serializer::V2}) {
    const std::string text = encodeText(serializer, join);
    const auto parsed = nlohmann::json::parse(text);
    // V2 text is a JSON array; V1 text is not, and each serializer must read back its own frame.
    EXPECT_EQ(parsed.is_array(), serializer == Serializer::V2);
    auto back = decodeText(serializer, text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->joinRef, "6");
    EXPECT_EQ(back->topic, join.topic);
    EXPECT_EQ(back->event, join.event);
    EXPECT_EQ(back->payload, join.payload);
  }
  // A heartbeat's null join ref survives; frames of the other serializer or broken JSON do not.
  auto beat = decodeText(Serializer::V2, R"([null,"7","phoenix","heartbeat",{}])");
  ASSERT_TRUE(beat.has_value());
  EXPECT_TRUE(beat->joinRef.is_null());
  EXPECT_FALSE(decodeText(Serializer::V1, R"([null,"7","phoenix","heartbeat",{}])").has_value());
  // V2 also refuses an object frame, an array shorter than five elements, and a join ref that is
  // neither text nor null.
  EXPECT_FALSE(decodeText(Serializer::V2, R"({"topic":"phoenix","event":"heartbeat"})").has_value());
  EXPECT_FALSE(decodeText(Serializer::V2, R"([null,"7","phoenix"])").has_value());
  EXPECT_FALSE(decodeText(Serializer::V2, R"([{},"7","phoenix","heartbeat",{}])").has_value());
  EXPECT_FALSE(decodeText(Serializer::V2, "not json").has_value());
}

}  // namespace
}  // namespace qm::gateway
