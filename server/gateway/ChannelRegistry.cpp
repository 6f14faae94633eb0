/*
 * Keeps subscriptions in per-room lists, plus a map from each peer to the room its channels live
 * in; join, leave and leaveAll keep the two in step. deliverChange and broadcast first collect
 * every frame they mean to send. Then send hands the frames out, skipping peers that dropped out
 * of the map while earlier frames were being sent.
 */
#include "ChannelRegistry.h"

#include <algorithm>

namespace qm::gateway {

void ChannelRegistry::join(const std::string& room, Subscription subscription) {
  // Leaving first means a second join on the same topic replaces the old channel instead of adding
  // a duplicate.
  leave(subscription.peer, subscription.topic);
  // The peer is recorded under a single room, the one named by this join.
  roomOf_[subscription.peer] = room;
  rooms_[room].push_back(std::move(subscription));
}

const Subscription* ChannelRegistry::find(const ChannelPeer* peer, const std::string& topic) const {
  auto room = roomOf_.find(peer);
  if (room == roomOf_.end()) return nullptr;
  auto it = rooms_.find(room->second);
  if (it == rooms_.end()) return nullptr;
  for (const auto& s : it->second) {
    if (s.peer == peer && s.topic == topic) return &s;
  }
  return nullptr;
}

void ChannelRegistry::leave(const ChannelPeer* peer, const std::string& topic) {
  auto room = roomOf_.find(peer);
  if (room == roomOf_.end()) return;
  auto it = rooms_.find(room->second);
  if (it == rooms_.end()) return;
  std::erase_if(it->second, [&](const Subscription& s) { return s.peer == peer && s.topic == topic; });
  // This is computed before the room may be erased, because erasing the map entry destroys its
  // list. The peer keeps its room entry while it still has channels on other topics.
  const bool stillThere =
      std::any_of(it->second.begin(), it->second.end(), [&](const Subscription& s) { return s.peer == peer; });
  // Empty rooms are removed, so rooms_ holds only rooms that have channels.
  if (it->second.empty()) rooms_.erase(it);
  if (!stillThere) roomOf_.erase(room);
}

void ChannelRegistry::leaveAll(const ChannelPeer* peer) {
  auto room = roomOf_.find(peer);
  if (room == roomOf_.end()) return;
  auto it = rooms_.find(room->second);
  if (it != rooms_.end()) {
    std::erase_if(it->second, [&](const Subscription& s) { return s.peer == peer; });
    if (it->second.empty()) rooms_.erase(it);
  }
  // The peer's room entry is removed even when the room's list was already gone.
  roomOf_.erase(room);
}

void ChannelRegistry::deliverChange(const std::string& room, const std::string& schema, const std::string& table,
                                    const std::string& commitTimestamp, const std::vector<ColumnInfo>& columns,
                                    const nlohmann::json& record) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  std::vector<Delivery> deliveries;
  std::string data;  // built once, only when someone wants the row
  for (const auto& s : it->second) {
    // ids gathers the comma-joined ids of every binding on this channel that accepts the row, for
    // example "12,40"; each change is tested as an INSERT.
    std::string ids;
    for (const auto& b : s.bindings) {
      if (bindingMatches(b, schema, table, "INSERT", record)) ids += (ids.empty() ? "" : ",") + std::to_string(b.id);
    }
    if (ids.empty()) continue;
    // The data object is the same for every receiver and only the ids differ, giving payloads such
    // as {"ids":[12,40],"data":{...}}.
    if (data.empty()) {
      nlohmann::json cols = nlohmann::json::array();
      for (const auto& c : columns) cols.push_back({{"name", c.name}, {"type", c.type}});
      data = nlohmann::json{{"schema", schema},
                            {"table", table},
                            {"commit_timestamp", commitTimestamp},
                            {"type", "INSERT"},
                            {"columns", cols},
                            {"record", record},
                            {"errors", nullptr}}
                 .dump();
    }
    const std::string payload = "{\"ids\":[" + ids + "],\"data\":" + data + "}";
    deliveries.push_back(
        {s.peer, false, encodeText(s.peer->serializer(), nullptr, nullptr, s.topic, "postgres_changes", payload)});
  }
  send(std::move(deliveries));
}

void ChannelRegistry::broadcast(const std::string& room, const ChannelPeer* sender, const std::string& topic,
                                const std::string& event, const std::string& payload, std::uint8_t encoding,
                                const std::string& meta, bool binary) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  std::vector<Delivery> deliveries;
  std::optional<std::string> binaryFrame;
  std::string textPayload;
  for (const auto& s : it->second) {
    // Only channels on the same topic receive the broadcast, and the sender's own channel receives
    // it only when self is set.
    if (s.topic != topic) continue;
    if (s.peer == sender && !s.self) continue;
    if (binary && s.peer->serializer() == Serializer::V2) {
      // The binary frame is built once for all V2 receivers; if it cannot be encoded, those
      // receivers fall through to the text path below.
      if (!binaryFrame) binaryFrame = encodeUserBroadcast(topic, event, meta, encoding, payload);
      if (binaryFrame) {
        deliveries.push_back({s.peer, true, *binaryFrame});
        continue;
      }
    }
    // Receivers that need a text frame get nothing when the payload is raw bytes.
    if (encoding != 1) continue;  // raw bytes cannot travel in a JSON frame
    if (textPayload.empty()) {
      // The payload is already JSON text and is spliced in without parsing, as is meta when
      // present.
      textPayload = "{\"type\":\"broadcast\",\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload;
      if (!meta.empty()) textPayload += ",\"meta\":" + meta;
      textPayload += "}";
    }
    deliveries.push_back(
        {s.peer, false, encodeText(s.peer->serializer(), nullptr, nullptr, topic, "broadcast", textPayload)});
  }
  send(std::move(deliveries));
}

void ChannelRegistry::send(std::vector<Delivery> deliveries) {
  for (auto& d : deliveries) {
    // A send may drop a socket that stopped reading; it leaves the registry and gets nothing more.
    if (!roomOf_.contains(d.peer)) continue;
    if (d.binary) {
      d.peer->sendBinary(std::move(d.frame));
    } else {
      d.peer->sendText(std::move(d.frame));
    }
  }
}

std::vector<ChannelPeer*> ChannelRegistry::peersIn(const std::string& room) const {
  std::vector<ChannelPeer*> out;
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return out;
  for (const auto& s : it->second) {
    // A peer with several topics in the room is listed once, found by a linear search for each
    // channel.
    if (std::find(out.begin(), out.end(), s.peer) == out.end()) out.push_back(s.peer);
  }
  return out;
}

std::vector<ChannelPeer*> ChannelRegistry::peers() const {
  std::vector<ChannelPeer*> out;
  for (const auto& [room, subs] : rooms_) {
    for (auto* peer : peersIn(room)) out.push_back(peer);  // a peer holds channels of one room only
  }
  return out;
}

std::size_t ChannelRegistry::channelCount() const {
  std::size_t n = 0;
  // This counts channels, not peers: one peer on two topics counts twice.
  for (const auto& [room, subs] : rooms_) n += subs.size();
  return n;
}

}  // namespace qm::gateway
