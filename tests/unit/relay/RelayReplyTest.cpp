#include "relay/RelayReply.h"

#include <gtest/gtest.h>

#include "relay/PullPage.h"
#include "relay/RelayError.h"

namespace qm {
namespace {

using json = nlohmann::json;

HttpResponse answer(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

TEST(RelayReplyTest, SuccessesAreTheirJson) {
  EXPECT_EQ(readRelayReply(answer(200, R"({"a":[1,2]})")), (json{{"a", {1, 2}}}));
  EXPECT_TRUE(readRelayReply(answer(201, "")).is_null());
  EXPECT_TRUE(readRelayReply(answer(204, "ignored")).is_null());
  try {
    readRelayReply(answer(200, "<html>proxy page</html>"));
    FAIL() << "a body that is not JSON was accepted";
  } catch (const RelayError& e) {
    EXPECT_STREQ(e.what(), "<html>proxy page</html>");
  }
}

// PostgREST and the auth service word their errors differently; the message the callers match
// on is found in either. A body that is no JSON is the message, a success's too.
TEST(RelayReplyTest, RefusalsCarryTheRelaysMessageAndCode) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::string code;
  };
  const Case cases[] = {
      {400, R"({"code":"P0001","message":"QM_ROOM_FULL","details":null,"hint":null})", "QM_ROOM_FULL", "P0001"},
      {401, R"({"code":42501,"message":"Unauthorized: room revoked"})", "Unauthorized: room revoked", "42501"},
      {400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})", "Invalid Refresh Token", ""},
      {422, R"({"msg":"Signups not allowed","error_code":"signup_disabled"})", "Signups not allowed", "signup_disabled"},
      {429, R"({"message":""})", "HTTP 429", ""},
      {502, "Bad Gateway", "Bad Gateway", ""},
      {503, "", "HTTP 503", ""},
      {500, "[1,2]", "[1,2]", ""},
      // what() ends at a NUL: a message that starts with one would show as no text at all.
      {284, std::string("\0\xcc\0", 3), "HTTP 284", ""},
      {502, std::string("\0<html>", 7), "HTTP 502", ""},
      {422, R"({"message":"\u0000x","msg":"Signups not allowed"})", "Signups not allowed", ""},
  };
  for (const auto& c : cases) {
    try {
      readRelayReply(answer(c.status, c.body));
      ADD_FAILURE() << c.body << " was accepted";
    } catch (const RelayError& e) {
      EXPECT_EQ(e.what(), c.message) << c.body;
      EXPECT_EQ(e.code(), c.code) << c.body;
      EXPECT_EQ(e.status(), c.status) << c.body;
    }
  }
}

TEST(PullPageTest, RowsBecomeEnvelopesWithTheRelaysFieldsAndTheNextCursor) {
  const json reply = json::array({
      {{"r_id", "m1"}, {"r_payload", {{"type", "event"}, {"id", "forged"}}}, {"r_created_at", "t1"}, {"r_device_id", "d1"}},
      "not a row",
      {{"r_id", "m2"}, {"r_payload", "not an object"}, {"r_created_at", "t2"}, {"r_device_id", "d2"}},
  });
  const json page = pullPage(reply, "room", std::string("t0"), std::string("m0"));
  EXPECT_EQ(page["type"], "pull_batch");
  ASSERT_EQ(page["events"].size(), 2u);
  // The relay's id wins over an id the sender put into its payload.
  EXPECT_EQ(page["events"][0], (json{{"type", "event"}, {"id", "m1"}, {"_msg_id", "m1"}, {"_server_at", "t1"}, {"_sender_id", "d1"}}));
  EXPECT_EQ(page["events"][1], (json{{"id", "m2"}, {"_msg_id", "m2"}, {"_server_at", "t2"}, {"_sender_id", "d2"}}));
  EXPECT_EQ(page["next_cursor_at"], "t2");
  EXPECT_EQ(page["next_cursor_id"], "m2");
  EXPECT_EQ(page["has_more"], false);

  // An empty page keeps the cursor it was asked with; a full one says more may follow.
  const json empty = pullPage(json::array(), "room", std::nullopt, std::nullopt);
  EXPECT_EQ(empty["next_cursor_at"], "0");
  EXPECT_TRUE(empty["next_cursor_id"].is_null());
  json full = json::array();
  for (std::size_t i = 0; i < kPullPageSize; ++i) full.push_back({{"r_id", std::to_string(i)}});
  EXPECT_EQ(pullPage(full, "room", std::nullopt, std::nullopt)["has_more"], true);
}

TEST(PullPageTest, AnErrorRowOrAnotherShapeIsRefused) {
  EXPECT_THROW(pullPage(json::array({{{"r_error_code", "Unauthorized: revoked"}}}), "room", std::nullopt, std::nullopt),
               RelayError);
  EXPECT_THROW(pullPage(json{{"rows", json::array()}}, "room", std::nullopt, std::nullopt), std::runtime_error);
  EXPECT_THROW(pullPage(json(), "room", std::nullopt, std::nullopt), std::runtime_error);
}

}  // namespace
}  // namespace qm
