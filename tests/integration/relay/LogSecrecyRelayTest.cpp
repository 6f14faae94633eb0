// The full debug log of a pairing through the relay and a conversation both ways holds none of
// the secrets the two installations handled: the join code in any of its written forms, the
// relay secret, the room key, the relay sign-in tokens, or a message text.
#include "relay/SyncService.h"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "crypto/TextSeal.h"
#include "settings/SettingsKeys.h"
#include "support/RelayFixture.h"
#include "util/Base64.h"
#include "util/Hex.h"
#include "util/Log.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace qm {
namespace {

using json = nlohmann::json;
using test::RelayDevice;

class LogSecrecyRelayTest : public test::RelayFixture {};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

TEST_F(LogSecrecyRelayTest, APairingAndAConversationLeaveNoSecretInTheLog) {
  LogCapture log;
  RelayDevice& host = addDevice({});
  RelayDevice& guest = addDevice({});
  for (RelayDevice* d : {&host, &guest}) run(d->sync->ensureSignIn());

  // Pairing at the relay: the host publishes an invite under a join code, the guest joins with
  // the code as typed and unwraps the room's relay secret.
  const std::string typed = "kq7m-2x9p-4hwr";
  const std::string code = "KQ7M2X9P4HWR";
  const std::string room = newUuidV4();
  const std::string relaySecret = base64Encode(randomBytes(32));
  ASSERT_TRUE(run(host.sync->createInvite(code, room, json("a room"), json{{"name", "host"}}, relaySecret)));
  const auto joined = run(guest.sync->joinRoom(typed));
  ASSERT_TRUE(joined && joined->relaySecret == relaySecret);
  for (RelayDevice* d : {&host, &guest}) {
    ASSERT_TRUE(run(d->sync->connect(room, d->store->values.at("device_id"), std::nullopt, relaySecret)));
  }

  // A conversation: texts sealed with the room's key, both ways.
  const Bytes roomKey = randomBytes(32);
  const std::vector<std::string> texts = {"meet me at the old lighthouse", "bring the blue notebook",
                                          "the password is swordfish"};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    RelayDevice& from = i % 2 == 0 ? host : guest;
    const SealedText sealed = crypto::sealText(texts[i], roomKey);
    ids.push_back(newUuidV4());
    const json envelope = {{"type", "event"},
                           {"id", ids.back()},
                           {"event", {{"id", newUuidV4()}, {"ciphertext", sealed.ciphertext}, {"nonce", sealed.nonce}}}};
    ASSERT_TRUE(run(from.sync->sendEnvelope(envelope)));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    RelayDevice& to = i % 2 == 0 ? guest : host;
    ASSERT_TRUE(eventually([&] {
      return std::any_of(to.incoming.begin(), to.incoming.end(), [&](const json& item) {
        return item.value("id", json()) == ids[i] &&
               crypto::openText(item["event"].value("ciphertext", ""), item["event"].value("nonce", ""), roomKey) == texts[i];
      });
    }));
  }
  // Every line the pull writes too.
  run(guest.sync->pull(room, std::nullopt, std::nullopt, std::nullopt, relaySecret));

  std::vector<std::string> secrets = {typed, code, lower(code), "KQ7M-2X9P-4HWR", relaySecret, base64Encode(roomKey),
                                      toHex(roomKey)};
  secrets.insert(secrets.end(), texts.begin(), texts.end());
  for (RelayDevice* d : {&host, &guest}) {
    const auto session = json::parse(d->store->values.at(std::string(keys::kRelaySession)));
    secrets.push_back(session.at("access_token"));
    secrets.push_back(session.at("refresh_token"));
  }
  const auto lines = log.lines();
  ASSERT_GT(lines.size(), 20u) << "the log was not captured";
  for (const auto& line : lines) {
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << line << "\" holds a secret";
  }
}

}  // namespace
}  // namespace qm
