/*
 * Sets up the sync service: lane-depth warnings and call logging, construction with an optional
 * Tor listener, and teardown. It also loads or creates the installation's quota id and device id,
 * makes a best-effort anonymous sign-in, and builds the room headers a call carries.
 */
#include "relay/SyncService.h"

#include "crypto/CryptoService.h"
#include "crypto/RelayCredentials.h"
#include "network/TorStatus.h"
#include "relay/RelayClient.h"
#include "util/Uuid.h"

namespace qm {
namespace {

const Logger kSyncServiceLog{"SyncService: "};

constexpr std::size_t kWriteDepthWarning = 30;
constexpr std::size_t kReadDepthWarning = 150;

}  // namespace

namespace detail {

void warnIfLaneTooDeep(bool write, std::size_t depth) {
  const std::size_t limit = write ? kWriteDepthWarning : kReadDepthWarning;
  // A depth equal to the limit stays quiet, so the write lane first warns at 31 queued calls and
  // the read lane at 151.
  if (depth <= limit) return;
  kSyncServiceLog(std::string(write ? "Write" : "Read") + " Lock queue too deep (" + std::to_string(depth) +
       "). limit=" + std::to_string(limit));
}

void logRestCall(const std::string& room) {
  log::debug("[SYNC REST CALL] \xF0\x9F\x93\xA1 Executing RPC for Room (" + room + ")...");
}

void logRestSuccess(const std::string& room) {
  log::debug("[SYNC REST SUCCESS] \xE2\x9C\x85 RPC completed for Room (" + room + ").");
}

void logRestError(const std::string& room) {
  log::debug("[SYNC REST ERROR] \xE2\x9D\x8C RPC failed for Room (" + room + ")");
}

}  // namespace detail

SyncService::SyncService(Setup setup)
    : executor_(setup.executor),
      relay_(std::move(setup.relay)),
      settings_(setup.secureStore, setup.timings),
      crypto_(*setup.crypto),
      tor_(std::move(setup.tor)),
      hasConnectivity_(std::move(setup.hasConnectivity)),
      timings_(setup.timings),
      clock_(*setup.clock),
      originId_(newUuidV4()),
      state_(setup.executor, setup.timings.stateSettleDelay),
      reconnectTimer_(setup.executor),
      connectWatchdog_(setup.executor),
      heartbeatTimer_(setup.executor),
      pongWait_(setup.executor),
      incoming_(setup.executor),
      errors_(setup.executor) {
  // The listener is registered only when a Tor status was given, and its callback captures this.
  if (tor_) torListener_ = ListenerRegistration(*tor_, [this] { onTorChange(); });
}

SyncService::~SyncService() {
  *alive_ = false;
  if (channel_) channel_.reset();
}

boost::asio::awaitable<void> SyncService::ensureIdentity() {
  // A stored quota id is reused; otherwise a fresh UUID is saved first and cached only after that,
  // so later runs find the same id.
  if (!quotaId_) {
    auto stored = co_await settings_.quotaId();
    if (!stored) {
      stored = newUuidV4();
      co_await settings_.setQuotaId(*stored);
    }
    quotaId_ = std::move(stored);
  }
  // The device id is not generated here, and while settings return none, every call tries to load
  // it again.
  if (!deviceId_) deviceId_ = co_await settings_.deviceId();
}

boost::asio::awaitable<void> SyncService::ensureSignIn() {
  try {
    co_await relay_->ensureSignIn();
  } catch (const std::exception& e) {
    kSyncServiceLog(std::string("Anonymous sign-in failed: ") + e.what());
  }
}

// With no active room the target's room is an empty string, and deviceBase is left unset so the
// plain device id gets masked.
CallTarget SyncService::activeTarget() const { return CallTarget{activeRoom_.value_or(""), activeSecret_, std::nullopt}; }

HttpHeaders SyncService::roomHeaders(const std::string& room, const std::optional<std::string>& secret,
                                     const std::string& deviceBase) const {
  HttpHeaders headers;
  headers.emplace_back("x-room-id", room);
  if (secret) headers.emplace_back("x-relay-auth", crypto::relayAuth(*secret));
  // x-relay-auth is sent only for a room with a secret; without one the device id is masked with
  // no key. The view points into *secret, which lives until the function returns.
  const std::optional<std::string_view> maskWith = secret ? std::optional<std::string_view>(*secret) : std::nullopt;
  headers.emplace_back("x-device-id", crypto::maskDeviceId(deviceBase, maskWith));
  return headers;
}

}  // namespace qm
