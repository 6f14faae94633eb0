#include "server/gateway/ChannelRegistry.h"

#include <gtest/gtest.h>

#include <functional>

namespace qm::gateway {
namespace {

// A socket that may react to a frame the way a real one does when its queue overflows: by
// leaving the registry, or by making another socket leave, in the middle of a delivery.
class FakePeer : public ChannelPeer {
 public:
  Serializer serializer() const override { return Serializer::V2; }
  void sendText(std::string) override { received(); }
  void sendBinary(std::string) override { received(); }

  int frames = 0;
  std::function<void()> onFrame;

 private:
  void received() {
    ++frames;
    if (onFrame) onFrame();
  }
};

Subscription channel(FakePeer& peer, const std::string& topic) {
  Subscription s;
  s.peer = &peer;
  s.topic = topic;
  s.joinRef = "1";
  ChangeBinding binding;
  binding.id = 7;
  binding.event = "*";
  binding.schema = "*";
  binding.table = "*";
  s.bindings.push_back(binding);
  return s;
}

TEST(ChannelRegistry, PeersDroppedDuringADeliveryAreSkippedAndTheRestStillServed) {
  struct Case {
    const char* name;
    std::function<void(ChannelRegistry&)> deliver;
  };
  const std::vector<Case> cases = {
      {"row notification",
       [](ChannelRegistry& r) { r.deliverChange("room", "public", "messages", "t", {}, {{"id", "x"}}); }},
      {"text broadcast", [](ChannelRegistry& r) { r.broadcast("room", nullptr, "realtime:t", "e", "{}", 1, "", false); }},
      {"binary broadcast", [](ChannelRegistry& r) { r.broadcast("room", nullptr, "realtime:t", "e", "{}", 1, "", true); }},
  };
  for (const auto& c : cases) {
    ChannelRegistry registry;
    FakePeer slow, next, last, victim;
    for (FakePeer* p : {&slow, &next, &victim, &last}) registry.join("room", channel(*p, "realtime:t"));
    // The first socket drops itself and, say through a shared failure, a later one.
    slow.onFrame = [&] {
      registry.leaveAll(&slow);
      registry.leaveAll(&victim);
    };
    c.deliver(registry);
    EXPECT_EQ(slow.frames, 1) << c.name;
    EXPECT_EQ(next.frames, 1) << c.name;
    EXPECT_EQ(last.frames, 1) << c.name;
    EXPECT_EQ(victim.frames, 0) << c.name;
    EXPECT_EQ(registry.channelCount(), 2u) << c.name;
  }
}

TEST(ChannelRegistry, ALastPeerLeavingEmptiesTheRoomMidDelivery) {
  ChannelRegistry registry;
  FakePeer a, b;
  registry.join("room", channel(a, "realtime:t"));
  registry.join("room", channel(b, "realtime:t"));
  a.onFrame = [&] {
    registry.leaveAll(&a);
    registry.leaveAll(&b);
  };
  registry.deliverChange("room", "public", "messages", "t", {}, {{"id", "x"}});
  EXPECT_EQ(b.frames, 0);
  EXPECT_EQ(registry.channelCount(), 0u);
}

}  // namespace
}  // namespace qm::gateway
