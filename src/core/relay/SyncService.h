// The one object in the process that talks to the relay. Request side: the installation's
// relay identity, two serial call lanes (read and write) with per-call room headers, the room
// procedures, pulls and envelope sends. Realtime side: the channel of the active room with its
// heartbeat, reconnect back-off, de-duplication and signature checks. Everything it learns goes
// out on three feeds: connection states, incoming items (envelopes and engine events, as JSON
// maps with a "type") and relay errors. Lives on the core loop.
//
// Incoming items made here rather than received: "pull_batch", "pull_error", "unauthorized",
// "ping"/"pong", "ack" (after a pushed entry was stored, and again with "relay_row": true and the
// relay's server_seq when our own stored row is announced) and "relay_row" (the room_id and
// server_seq of a stored row that is not handed on as an envelope). Only envelopes received from
// the peer carry "_sender_id"; only those from row notifications carry "server_seq".
//
// Its calls keep running on the loop after their caller lets go of them (a fire-and-forget
// revocation, a send whose signing is on the worker pool, a request in flight). So it is
// destroyed on the core loop in the turn in which the loop halts (util/HaltLoop.h), never on a
// loop that runs on: those calls would resume into the freed service.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "network/HttpMessage.h"
#include "relay/ConnectionStateMachine.h"
#include "relay/RealtimeChannel.h"
#include "relay/RelayErrorItem.h"
#include "relay/SeenIds.h"
#include "settings/SettingsStore.h"
#include "util/Clock.h"
#include "util/Feed.h"
#include "util/Lane.h"
#include "util/Observable.h"
#include "util/PeriodicTimer.h"
#include "util/Timings.h"

namespace qm {

class CryptoService;
class RelayClient;
class TorStatus;

// What a join reply offers: the room, its sealed name and identity, and its relay secret
// (unwrapped with the join code; empty when that failed).
struct JoinedRoom {
  std::string roomId;
  nlohmann::json name;
  nlohmann::json identity;
  std::optional<std::string> relaySecret;
};

struct CreatedInvite {
  std::string joinCode;  // normalised: 12 characters, upper case, no separators
  std::string roomId;
};

// The room and credentials a call is made for: the room's id for x-room-id, its relay secret
// (none for a room without one) for x-relay-auth and the device mask, and the device id to mask
// (the plain device id when unset).
struct CallTarget {
  std::string room;
  std::optional<std::string> secret;
  std::optional<std::string> deviceBase;
};

// What became of a request that the relay forget this installation (power_wipe_plus).
enum class ServerPurge {
  purged,          // the relay confirmed it
  skippedOffline,  // the device had no network connection: nothing was sent
  noIdentity,      // no quota id is known or could be loaded: nothing was sent
  failed,          // refused, failed or timed out
};

// How a send ended. `notDelivered` is a failure on the way (no network, the gate, the relay
// unreachable or failing itself, a time limit): the relay may or may not have the row, and the
// same envelope sent again is stored once. `refused` is the relay's own answer to this envelope.
enum class SendOutcome { sent, refused, notDelivered };

struct SendOptions {
  std::optional<std::string> room;    // default: the active room
  std::optional<std::string> secret;  // default: the active relay secret
  std::optional<std::string> device;  // default: the masked device id for the secret used
  std::optional<std::int64_t> sequenceNumber;
  std::optional<std::string> traceId;
};

class SyncService {
 public:
  struct Setup {
    boost::asio::any_io_executor executor;
    std::shared_ptr<RelayClient> relay;
    std::shared_ptr<SecureStore> secureStore;
    CryptoService* crypto = nullptr;  // outlives the service
    std::shared_ptr<TorStatus> tor;
    // Whether the device has any network connection now (the power wipe skips the relay without).
    std::function<boost::asio::awaitable<bool>()> hasConnectivity;
    Timings timings{};
    const Clock* clock = &SystemClock::instance();
  };

  explicit SyncService(Setup setup);
  ~SyncService();
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // ---- identity and sign-in
  boost::asio::awaitable<void> ensureIdentity();
  boost::asio::awaitable<void> ensureSignIn();  // a failure is logged and ignored
  const std::optional<std::string>& quotaId() const { return quotaId_; }
  const std::optional<std::string>& deviceId() const { return deviceId_; }
  const std::string& originId() const { return originId_; }

  // ---- the lane wrapper: runs op(headers) in the read or write lane with the call's room
  // headers and the relay call limit. Errors and the time-out reach the caller. The op's
  // captures must be values: an op past the limit is abandoned and may outlive the caller.
  template <class T>
  boost::asio::awaitable<T> call(CallTarget target, bool write, std::optional<std::string> traceId,
                                 std::function<boost::asio::awaitable<T>(HttpHeaders)> op);

  // ---- room procedures
  // `headerSecret` (default: `secret`) signs the request; a re-key passes the old secret here.
  boost::asio::awaitable<void> publishRoom(std::string room, std::optional<std::string> secret);
  boost::asio::awaitable<void> publishRoom(std::string room, std::optional<std::string> secret,
                                           std::optional<std::string> headerSecret);
  // True on success; a refusal by the relay is raised; a transport failure or time-out is false.
  boost::asio::awaitable<bool> unregisterRoom(std::string room, std::optional<std::string> secret);
  // "granted", "revoked", "unauthorized" or "alone"; null counts as "unauthorized".
  boost::asio::awaitable<std::string> checkAccess(std::string room, std::optional<std::string> deviceBase,
                                                  std::optional<std::string> secret);
  boost::asio::awaitable<void> resetAfterKick(std::string room, std::optional<std::string> oldSecret,
                                              std::optional<std::string> newSecret);
  boost::asio::awaitable<void> revokeJoinCode(std::string code);  // never throws
  // nullopt when the relay knows no such room; RelayRoomError for the relay's join refusals.
  boost::asio::awaitable<std::optional<JoinedRoom>> joinRoom(std::string code);
  // nullopt when the invite failed for another reason than a full room or the pairing limit.
  boost::asio::awaitable<std::optional<CreatedInvite>> createInvite(std::string code, std::string room,
                                                                   nlohmann::json name, nlohmann::json identity,
                                                                   std::optional<std::string> secret);
  // Asks the relay to delete everything attached to this installation's quota id, with the
  // room's headers (the active room's when none is given). Never throws; a failure is logged.
  boost::asio::awaitable<ServerPurge> powerWipe(std::optional<std::string> room, std::optional<std::string> secret);
  // get_server_time with the given parameters, outside the lanes.
  boost::asio::awaitable<nlohmann::json> serverTime(nlohmann::json params);

  // ---- messages
  // Never throws: publishes a "pull_batch" page or a "pull_error" on the incoming feed.
  boost::asio::awaitable<void> pull(std::string room, std::optional<std::string> afterAt,
                                    std::optional<std::string> afterId, std::optional<std::string> deviceBase,
                                    std::optional<std::string> secret);
  // True when the relay stored the envelope's row.
  boost::asio::awaitable<bool> sendEnvelope(nlohmann::json message, SendOptions options = {});
  // The same send, telling a refusal by the relay from a failure on the way.
  boost::asio::awaitable<SendOutcome> trySendEnvelope(nlohmann::json message, SendOptions options = {});

  // ---- realtime channel of the active room
  boost::asio::awaitable<bool> connect(std::string room, std::string deviceId, std::optional<std::string> participantId,
                                       std::optional<std::string> relaySecret);
  void reconnect(bool immediate, bool teardown = true);
  boost::asio::awaitable<void> leaveRoom();
  boost::asio::awaitable<void> closeChannelIfActive(std::string room);
  bool isConnectedTo(const std::string& room) const;
  boost::asio::awaitable<void> sendPong(std::string room);
  boost::asio::awaitable<void> broadcast(std::string event, nlohmann::json payload);

  SyncConnectionState state() const { return state_.state(); }
  const std::optional<std::string>& activeRoomId() const { return activeRoom_; }
  const std::optional<std::string>& activeRelaySecret() const { return activeSecret_; }
  const std::optional<std::string>& maskedDeviceId() const { return maskedDeviceId_; }
  std::size_t readDepth() const { return readLane_.depth(); }
  std::size_t writeDepth() const { return writeLane_.depth(); }

  Feed<SyncConnectionState>& connectionStates() { return state_.changes(); }
  Feed<nlohmann::json>& incoming() { return incoming_; }
  Feed<RelayErrorItem>& errors() { return errors_; }

 private:
  HttpHeaders roomHeaders(const std::string& room, const std::optional<std::string>& secret,
                          const std::string& deviceBase) const;
  // The active room with its relay secret, the default target of calls.
  CallTarget activeTarget() const;
  boost::asio::awaitable<void> publish(std::string room, std::optional<std::string> secret,
                                       std::optional<std::string> headerSecret, bool write);
  void reportSendFailure(const std::string& room, const std::string& text, bool refusedByRelay);

  // realtime
  boost::asio::awaitable<bool> runConnect(std::string room, std::string deviceId,
                                          std::optional<std::string> participantId,
                                          std::optional<std::string> relaySecret);
  boost::asio::awaitable<bool> subscribe();
  // Closes the open channel, if any, waiting at most closeLimit; later events of it are ignored.
  boost::asio::awaitable<void> dropChannel(Millis closeLimit);
  void setActiveHeaders();
  void clearActiveHeaders();
  std::shared_ptr<RealtimeChannel> makeChannel(std::function<void(bool)> settle, const std::string& accessToken);
  void onChannelStatus(RealtimeChannel::Status status, const std::string& error, const std::function<void(bool)>& settle);
  void closeChannel(std::chrono::milliseconds limit);
  void startHeartbeat();
  void onRow(const nlohmann::json& row);
  void onBroadcast(const std::string& event, const nlohmann::json& payload);
  void onPingOrPong(const std::string& event, const nlohmann::json& payload);
  // What a row notification adds to its envelope: set on the envelope only after its signature
  // has been checked (the peer signed it without them).
  struct RowFacts {
    nlohmann::json roomId;
    nlohmann::json serverSeq;
    nlohmann::json createdAt;
    bool own = false;  // stored by this device
  };
  void enqueueForProcessing(nlohmann::json envelope, std::string traceId, std::optional<RowFacts> row);
  boost::asio::awaitable<void> process(nlohmann::json envelope, std::string traceId, std::optional<RowFacts> row);
  // For a row that is not handed on (our own, a repeat, padding): its sequence, as "relay_row",
  // or for our own entry the "ack" with the relay's sequence.
  void publishRowSeen(const nlohmann::json& envelope, const RowFacts& row);
  void onTorChange();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<RelayClient> relay_;
  SettingsStore settings_;
  CryptoService& crypto_;
  std::shared_ptr<TorStatus> tor_;
  std::function<boost::asio::awaitable<bool>()> hasConnectivity_;
  Timings timings_;
  const Clock& clock_;

  std::optional<std::string> quotaId_;
  std::optional<std::string> deviceId_;
  std::string originId_;
  Lane readLane_{"read"};
  Lane writeLane_{"write"};

  std::optional<std::string> activeRoom_;
  std::optional<std::string> activeSecret_;
  std::optional<std::string> maskedDeviceId_;
  std::optional<std::string> participantId_;
  std::optional<std::string> channelDevice_;  // the device id given to the last connect
  std::shared_ptr<RealtimeChannel> channel_;
  std::uint64_t channelGeneration_ = 0;  // statuses of replaced channels are ignored
  HttpHeaders socketHeaders_;             // the active room's credentials for the socket upgrade
  ConnectionStateMachine state_;
  int attempts_ = 0;
  OneShotTimer reconnectTimer_;
  OneShotTimer connectWatchdog_;
  PeriodicTimer heartbeatTimer_;
  OneShotTimer pongWait_;
  SeenIds seenIds_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastHeard_;
  bool torReady_ = false;
  // Shared with the envelopes in it: one whose check is still on the worker pool when this
  // object goes must still find its lane to leave.
  std::shared_ptr<Lane> processing_ = std::make_shared<Lane>("incoming");

  Feed<nlohmann::json> incoming_;
  Feed<RelayErrorItem> errors_;
  ListenerRegistration torListener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qm

#include "relay/SyncServiceCall.h"
