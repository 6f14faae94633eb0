// Two installations hold a conversation of 500 messages each way while the relay fails under
// them: the gateway killed and started again, PostgreSQL restarted without a clean shutdown.
// Nobody steps in: every message must still reach both vaults exactly once, each on the relay
// once, each acknowledged by the other side.
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::EngineDevice;
using test::SharedRoom;

constexpr int kEachWay = 500;
// The fault strikes while this message is sent and is over (the relay back) before this one.
constexpr int kFaultAt = 150;
constexpr int kRecoveredBy = 350;

struct RelayFault {
  const char* name;
  const char* control;  // the option of scripts/with-relay that injects it
};

class RelayOutageFaultTest : public test::EngineFixture, public ::testing::WithParamInterface<RelayFault> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (IsSkipped()) return;
    if (!std::getenv("QM_RELAY_SCRIPT") || !std::getenv("QM_RELAY_WORKDIR")) GTEST_SKIP() << "needs QM_RELAY_SCRIPT";
    // A thousand messages in a few seconds is far above a person's rate; the limit is not the subject.
    test::relaySql("update qm_private.relay_settings set value = '100000' where key = 'message_rate_limit'");
  }
  void TearDown() override {
    if (!IsSkipped()) test::relaySql("update qm_private.relay_settings set value = '300' where key = 'message_rate_limit'");
  }

  // Injects the fault through the relay script; true when the relay is back.
  static bool inject(const RelayFault& fault) {
    const std::string command = std::string("\"") + std::getenv("QM_RELAY_SCRIPT") + "\" " + fault.control + " \"" +
                                std::getenv("QM_RELAY_WORKDIR") + "\"";
    return std::system(command.c_str()) == 0;
  }

  // The message a device stores and hands to its engine, as the composer does.
  void say(EngineDevice& device, const SharedRoom& room, const std::string& text, std::set<std::string>& ids) {
    const Entry entry = run(device.sealedEntry(room, text));
    run(device.database->insertEntry(entry));
    ids.insert(entry.id);
    run(device.engine->push(room.id));
  }

  // Whether `device` holds exactly the conversation: its own entries on the relay and acknowledged,
  // the peer's with their texts, each once.
  static asio::awaitable<bool> holdsConversation(EngineDevice& device, const SharedRoom& room,
                                                 const std::set<std::string>& own,
                                                 const std::set<std::string>& received, std::string peerPrefix) {
    const std::vector<Entry> all = co_await device.entries(room.id);
    if (all.size() != own.size() + received.size()) co_return false;
    std::multiset<std::string> texts;
    for (const Entry& entry : all) {
      if (own.contains(entry.id)) {
        if (entry.syncState != 2 || entry.ackState != 1) co_return false;
      } else if (received.contains(entry.id)) {
        if (!entry.decryptedContent) co_return false;
        texts.insert(*entry.decryptedContent);
      } else {
        co_return false;
      }
    }
    for (int i = 0; i < kEachWay; ++i) {
      if (texts.count(peerPrefix + std::to_string(i)) != 1) co_return false;
    }
    co_return true;
  }

  std::string describe(EngineDevice& device, const SharedRoom& room) {
    const std::vector<Entry> all = run(device.entries(room.id));
    int states[4] = {0, 0, 0, 0};
    int acked = 0;
    for (const Entry& entry : all) {
      if (entry.syncState >= 0 && entry.syncState < 4) ++states[entry.syncState];
      acked += entry.ackState == 1 ? 1 : 0;
    }
    return std::to_string(all.size()) + " entries; sync states 0/1/2/3: " + std::to_string(states[0]) + "/" +
           std::to_string(states[1]) + "/" + std::to_string(states[2]) + "/" + std::to_string(states[3]) +
           "; acknowledged " + std::to_string(acked);
  }
};

TEST_P(RelayOutageFaultTest, EveryMessageArrivesOnceWithoutAnyoneSteppingIn) {
  Timings timings;
  // A send that hangs on a relay that is gone gives up sooner than the product's 15 s.
  timings.relayCallLimit = 5s;
  EngineDevice& a = engineDevice(timings);
  EngineDevice& b = engineDevice(timings);
  const SharedRoom room = test::makeSharedRoom();
  pairDirectly(a, b, room);

  std::set<std::string> fromA, fromB;
  std::thread fault;
  bool recovered = false;
  for (int i = 0; i < kEachWay; ++i) {
    if (i == kFaultAt) fault = std::thread([&] { recovered = inject(GetParam()); });
    if (i == kRecoveredBy) fault.join();
    say(a, room, "a " + std::to_string(i), fromA);
    say(b, room, "b " + std::to_string(i), fromB);
  }
  ASSERT_TRUE(recovered) << "the relay did not come back";

  const bool aDone = eventuallyAsync([&]() -> asio::awaitable<bool> {
    const bool holds = co_await holdsConversation(a, room, fromA, fromB, "b ");
    co_return holds;
  }, 60s);
  EXPECT_TRUE(aDone) << "A: " << describe(a, room);
  const bool bDone = eventuallyAsync([&]() -> asio::awaitable<bool> {
    const bool holds = co_await holdsConversation(b, room, fromB, fromA, "a ");
    co_return holds;
  }, 30s);
  EXPECT_TRUE(bDone) << "B: " << describe(b, room);
  EXPECT_EQ(test::relayQuery("select count(*), count(distinct payload->'event'->>'id') from public.messages "
                             "where room_id = '" + room.id + "' and payload->>'type' = 'event'"),
            std::to_string(2 * kEachWay) + "|" + std::to_string(2 * kEachWay))
      << "each message is on the relay once";
}

INSTANTIATE_TEST_SUITE_P(Faults, RelayOutageFaultTest,
                         ::testing::Values(RelayFault{"GatewayKilled", "--restart-gateway"},
                                           RelayFault{"PostgresRestarted", "--restart-postgres"}),
                         [](const ::testing::TestParamInfo<RelayFault>& info) { return info.param.name; });

}  // namespace
}  // namespace qm
