// The joined realtime channels, grouped by the room whose credentials their socket presented.
// Row notifications and broadcasts of a room reach only channels of that room; a broadcast goes
// to the other channels with the same topic (to the sender's own only with self: true). Lives
// on the gateway loop; peers leave before they are destroyed. A peer may leave (or make others
// leave) from inside sendText/sendBinary: deliveries walk a list built beforehand and skip peers
// that have left.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChangeFilter.h"
#include "PhoenixMessage.h"

namespace qm::gateway {

// A realtime socket as the registry sees it.
class ChannelPeer {
 public:
  virtual ~ChannelPeer() = default;
  virtual Serializer serializer() const = 0;
  virtual void sendText(std::string frame) = 0;
  virtual void sendBinary(std::string frame) = 0;
};

struct Subscription {
  ChannelPeer* peer = nullptr;
  std::string topic;
  nlohmann::json joinRef;
  bool self = false;  // broadcasts from this channel come back to it
  bool ack = false;   // broadcasts from this channel are acknowledged
  std::vector<ChangeBinding> bindings;
};

struct ColumnInfo {
  std::string name;
  std::string type;  // pg_type.typname
};

class ChannelRegistry {
 public:
  // Adds or replaces the peer's channel on the topic.
  void join(const std::string& room, Subscription subscription);
  // The peer's channel on the topic, or nullptr.
  const Subscription* find(const ChannelPeer* peer, const std::string& topic) const;
  void leave(const ChannelPeer* peer, const std::string& topic);
  void leaveAll(const ChannelPeer* peer);

  // Announces an inserted row to the room's channels whose subscriptions want it.
  void deliverChange(const std::string& room, const std::string& schema, const std::string& table,
                     const std::string& commitTimestamp, const std::vector<ColumnInfo>& columns,
                     const nlohmann::json& record);

  // A broadcast from `sender` on `topic`; the payload is JSON text (encoding 1) or raw bytes.
  // Binary-capable (2.0.0) receivers get a kind-4 frame when `binary`, text otherwise.
  void broadcast(const std::string& room, const ChannelPeer* sender, const std::string& topic,
                 const std::string& event, const std::string& payload, std::uint8_t encoding,
                 const std::string& meta, bool binary);

  // Peers holding channels of the room; of every room.
  std::vector<ChannelPeer*> peersIn(const std::string& room) const;
  std::vector<ChannelPeer*> peers() const;
  std::size_t channelCount() const;

 private:
  struct Delivery {
    ChannelPeer* peer;
    bool binary;
    std::string frame;
  };
  void send(std::vector<Delivery> deliveries);

  std::map<std::string, std::vector<Subscription>> rooms_;
  std::map<const ChannelPeer*, std::string> roomOf_;
};

}  // namespace qm::gateway
