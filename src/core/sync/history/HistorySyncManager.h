// The peer-to-peer transfer of a room's older entries. One device asks ("history_request"); the
// device that has more offers to donate, the asker accepts, and the donor sends its entries in
// chunks of 200, newest first, each acknowledged before the next; "history_complete" ends it.
// Every step re-arms a time-out after which the transfer is abandoned. Messages travel as
// "history_signal" envelopes of the transfer's room.
//
// Beyond the bare protocol:
// - starts and received messages are handled one at a time, in arrival order, each within the
//   step time-out;
// - a request still waiting for an offer gives way to a deliberate start, or to a start for
//   another room;
// - entries go only to the room's paired peer: a request from any other device is held back and
//   answered once that device has become the peer, so a guest that asked before its pairing
//   completed still gets the history;
// - a chunk is stored in the transfer's room whatever room its entries name; a received chunk
//   larger than the protocol allows is refused, and a sent one is kept under the relay's size
//   limits.
//
// Owned by the sync engine. Lives on the core loop; all methods must be called there.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "crypto/RoomKeyring.h"
#include "relay/SyncService.h"
#include "sync/history/HistorySyncState.h"
#include "util/Lane.h"
#include "util/PeriodicTimer.h"
#include "util/TaskGroup.h"
#include "util/Timings.h"
#include "vault/DatabaseService.h"

namespace qm {

class HistorySyncManager : public std::enable_shared_from_this<HistorySyncManager> {
 public:
  // Entries per chunk, and the most a received chunk may carry.
  static constexpr std::int64_t kBatchSize = 200;
  // A chunk travels as one relay row and one realtime frame, each limited to 1 MiB: a batch of
  // long messages (3,000 characters seal to some 16 KB) goes out as several smaller chunks.
  static constexpr std::size_t kMaxChunkBytes = 512 * 1024;

  struct Setup {
    boost::asio::any_io_executor executor;
    SyncService* sync = nullptr;         // outlives the manager
    DatabaseService* database = nullptr;  // outlives the manager
    RoomKeyring* keyring = nullptr;       // the engine's; outlives the manager
    std::string deviceId;                 // plain device id ("unknown" when none)
    Timings timings{};
    // What the engine hears about: a chunk was stored, a transfer into this device completed,
    // the state went back to idle. Each receives the room id.
    std::function<void(const std::string&)> onChunkIngested;
    std::function<void(const std::string&)> onTransferComplete;
    std::function<void(const std::string&)> onReset;
  };

  static std::shared_ptr<HistorySyncManager> create(Setup setup);
  HistorySyncManager(const HistorySyncManager&) = delete;
  HistorySyncManager& operator=(const HistorySyncManager&) = delete;

  // Asks the peer for the room's history (see the class comment). A request still waiting for
  // an offer is replaced by an `explicitStart` (after pairing, or another deliberate one) and by
  // a start for another room; otherwise a start while not idle is skipped.
  void startSync(std::string room, bool isInvitee = false, bool explicitStart = false);
  // A history message forwarded by the engine; its "sender_id" is the transport's sender.
  void handle(nlohmann::json message);
  // Abandons a transfer of this room ("Room kicked/unpaired").
  void stopIfActive(const std::string& room);
  // Cancels the timer and every running step, waiting a bounded time for them to end. After
  // it nothing happens any more.
  boost::asio::awaitable<void> dispose();
  // The same without waiting.
  void stop();

  HistorySyncState state() const { return state_; }
  const std::optional<std::string>& activeRoom() const { return activeRoom_; }
  const std::optional<std::string>& transferId() const { return transferId_; }

 private:
  struct HeldRequest {
    nlohmann::json message;
    std::chrono::steady_clock::time_point at;
  };

  explicit HistorySyncManager(Setup setup);

  boost::asio::awaitable<void> runStart(std::string room, bool isInvitee, bool explicitStart);
  boost::asio::awaitable<void> dispatch(nlohmann::json message);
  boost::asio::awaitable<void> onRequest(nlohmann::json message, bool held);
  boost::asio::awaitable<void> onOffer(nlohmann::json message);
  boost::asio::awaitable<void> onAccept(nlohmann::json message);
  boost::asio::awaitable<void> onChunk(nlohmann::json message);
  boost::asio::awaitable<void> onAck(nlohmann::json message);
  void onComplete(const nlohmann::json& message);
  // Sends the batch before `before` (the newest without it), skipping batches with nothing to send.
  boost::asio::awaitable<void> sendNextBatch(std::optional<std::string> before);
  // Sends one history message of the active transfer; false when it did not go out.
  boost::asio::awaitable<bool> send(std::string type, nlohmann::json fields);

  // Runs the step after every step queued before it has ended.
  void enqueue(std::function<boost::asio::awaitable<void>()> makeStep, std::string what);
  void reset(const std::string& reason);
  void armTimeout();
  bool transferMatches(const nlohmann::json& message) const;
  void logIgnoredForRoom(const std::string& type, const std::string& room) const;

  boost::asio::any_io_executor executor_;
  SyncService& sync_;
  DatabaseService& database_;
  RoomKeyring& keyring_;
  std::string deviceId_;
  Timings timings_;
  std::function<void(const std::string&)> onChunkIngested_;
  std::function<void(const std::string&)> onTransferComplete_;
  std::function<void(const std::string&)> onReset_;

  HistorySyncState state_ = HistorySyncState::idle;
  std::optional<std::string> activeRoom_;
  std::optional<std::string> transferId_;
  std::optional<std::string> lastMessageId_;
  OneShotTimer timeout_;
  // Requests from a device that was not (yet) the room's peer, by room key, newest only.
  std::map<std::string, HeldRequest> held_;
  // Starts and received messages are handled one at a time, in arrival order, so that a step
  // waiting for the vault never interleaves with the next message's change of state.
  Lane steps_;
  TaskGroup tasks_;
  bool disposed_ = false;
};

}  // namespace qm
