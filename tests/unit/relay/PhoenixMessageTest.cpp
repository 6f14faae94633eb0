/*
 * Tests encodePhoenix and decodePhoenix. Frames are read in both the object form and the array
 * form [join_ref, ref, topic, event, payload], and a malformed frame decodes to an empty result.
 */
#include "relay/PhoenixMessage.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PhoenixMessageTest, EncodesObjectsAndReadsBothForms) {
  // The fields are join ref, ref, topic, event and payload, in that order.
  const PhoenixMessage join{"6", "6", "realtime:room_x_plain", "phx_join", {{"config", nlohmann::json::object()}}};
  const auto decoded = decodePhoenix(encodePhoenix(join));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->joinRef, "6");
  EXPECT_EQ(decoded->ref, "6");
  EXPECT_EQ(decoded->topic, "realtime:room_x_plain");
  EXPECT_EQ(decoded->event, "phx_join");
  // A missing join ref is written as JSON null.
  EXPECT_EQ(nlohmann::json::parse(encodePhoenix(PhoenixMessage{std::nullopt, "7", "phoenix", "heartbeat", {}}))["join_ref"],
            nullptr);

  // Array form with a null join ref and a numeric ref.
  const auto array = decodePhoenix(R"([null,7,"phoenix","phx_reply",{"status":"ok","response":{}}])");
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->joinRef);
  EXPECT_EQ(array->ref, "7") << "numeric refs are read as their decimal text";
  EXPECT_EQ(array->payload["status"], "ok");
}

TEST(PhoenixMessageTest, RejectsMalformedFrames) {
  // Rejected: empty or non-JSON text, arrays of the wrong length, a numeric topic, an object
  // without an event, a ref that is an object, and a bare number.
  const char* rejected[] = {"", "not json", "[]", "[1,2,3,4]", R"([null,null,5,"e",{}])",
                            R"({"topic":"t"})", R"({"topic":"t","event":"e","ref":{}})", "42"};
  for (const char* text : rejected) EXPECT_FALSE(decodePhoenix(text)) << text;
  // Nested far too deep to copy or print: refused before anything is built from it.
  const std::string deep = std::string(250000, '[') + std::string(250000, ']');
  EXPECT_FALSE(decodePhoenix(R"({"topic":"t","event":"broadcast","payload":)" + deep + "}"));
  EXPECT_FALSE(decodePhoenix(R"([null,null,"t","broadcast",)" + deep + "]"));
}

}  // namespace
}  // namespace qm
