// A fixture for tests against a running relay: fresh rooms and devices per test, with helpers
// for the calls most tests make. Test-thread only.
#pragma once

#include <gtest/gtest.h>

#include "support/RelayTestClient.h"

namespace qm::test {

struct Member {
  Member(RoomKeys k, std::string q, std::string d, std::string token = "")
      : keys(std::move(k)), quota(std::move(q)), device(std::move(d)), accessToken(std::move(token)) {}
  RoomKeys keys;
  std::string quota;
  std::string device;  // masked device id
  std::string accessToken;  // an anonymous sign-in's token; empty: the API key alone
  RestCaller caller() const {
    RestCaller c;
    c.room(keys, device);
    if (!accessToken.empty()) c.header("authorization", "Bearer " + accessToken);
    return c;
  }
};

class RelayFixture : public ::testing::Test {
 protected:
  static RoomKeys newRoom() { return RoomKeys{randomId(), "secret-" + randomId()}; }
  static Member member(const RoomKeys& keys) { return Member{keys, randomId(), keys.device(randomId())}; }

  // Registers the member's device in its room (creating the room when new).
  static HttpReply publish(const Member& m) {
    return m.caller().rpc("publish_room", {{"p_quota_id", m.quota}, {"p_room_id", m.keys.roomId},
                                           {"p_device_id", m.device}, {"p_relay_auth", m.keys.digest()}});
  }
  // A room with its first member registered.
  static Member host() {
    Member m = member(newRoom());
    EXPECT_EQ(publish(m).status, 204);
    return m;
  }
  // A second member joined to the host's room.
  static Member guestOf(const Member& h) {
    Member g = member(h.keys);
    EXPECT_EQ(g.caller().rpc("publish_room", {{"p_quota_id", g.quota}, {"p_room_id", g.keys.roomId},
                                              {"p_device_id", g.device}}).status,
              204);
    return g;
  }
  static HttpReply send(const Member& m, const nlohmann::json& payload) {
    return m.caller().insert({{"room_id", m.keys.roomId}, {"device_id", m.device}, {"payload", payload},
                              {"relay_auth", m.keys.digest()}});
  }
  static std::string message(const HttpReply& r) { return r.json().value("message", std::string()); }

  // An anonymous sign-up from `address` (a fake client address the test relay believes; by
  // default a fresh one, so that sign-ups of different tests are not counted together).
  static HttpReply signUpFrom(const std::string& address) {
    const Headers headers = {{"apikey", RelayEnv::get().key},
                             {"authorization", "Bearer " + RelayEnv::get().key},
                             {"content-type", "application/json"},
                             {"x-supabase-api-version", "2024-01-01"},
                             {"x-forwarded-for", address}};
    return httpRequest("POST", "/auth/v1/signup", headers, R"({"data":{},"gotrue_meta_security":{}})");
  }
  // A new anonymous sign-in: {"access_token", "refresh_token", "user": {"id"}, ...}.
  static nlohmann::json signUp() {
    auto r = signUpFrom("client-" + randomId());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  static Member signedIn(Member m) {
    m.accessToken = signUp()["access_token"].get<std::string>();
    return m;
  }

  Db db;
};

}  // namespace qm::test
