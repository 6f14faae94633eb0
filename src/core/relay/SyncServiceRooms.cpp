// SyncService: the room procedures (publish, unregister, access, reset, invites and joins,
// power wipe, server time).
#include <algorithm>

#include "crypto/CryptoService.h"
#include "crypto/RelayCredentials.h"
#include "relay/JoinCode.h"
#include "relay/RelayClient.h"
#include "relay/RelayError.h"
#include "relay/RelayRoomError.h"
#include "relay/SyncService.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;

const Logger kSyncServiceRoomsLog{"SyncService: "};

std::optional<std::string_view> view(const std::optional<std::string>& secret) {
  return secret ? std::optional<std::string_view>(*secret) : std::nullopt;
}

// Strips spaces, tabs and line breaks at both ends; all-whitespace input gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The relay's refusal of a room for the installation's room quota goes out on the error feed as
// well as to the caller: the window shows its room-limit dialog for it wherever it happens.
void reportQuotaRefusal(Feed<RelayErrorItem>& errors, const std::string& room, std::string_view text) {
  // Only texts holding QM_QUOTA_LIMIT are published; the error is still thrown or handled by the
  // caller as before.
  if (text.find("QM_QUOTA_LIMIT") != std::string_view::npos) errors.publish(RelayErrorItem{room, std::string(text)});
}

// A field of a join reply under its "r_" name or, failing that, its plain name.
json replyField(const json& row, const std::string& name) {
  // Example: {"r_room_id": null, "room_id": "a"} gives "a", because a null value under the "r_"
  // name is skipped; null comes back when neither name has a value.
  for (const std::string& key : {"r_" + name, name}) {
    const auto it = row.find(key);
    if (it != row.end() && !it->is_null()) return *it;
  }
  return nullptr;
}

}  // namespace

// The same secret serves both for the parameters and for the request headers. The call runs on the
// read lane.
asio::awaitable<void> SyncService::publishRoom(std::string room, std::optional<std::string> secret) {
  std::optional<std::string> headerSecret = secret;
  co_await publish(std::move(room), std::move(secret), std::move(headerSecret), false);
}

// Lets the headers carry a different secret from the one that masks the device and goes into
// p_relay_auth.
asio::awaitable<void> SyncService::publishRoom(std::string room, std::optional<std::string> secret,
                                               std::optional<std::string> headerSecret) {
  co_await publish(std::move(room), std::move(secret), std::move(headerSecret), false);
}

// Announces this device for the room under the installation's quota id. The device id is masked
// with the secret, and p_relay_auth is sent only when a secret exists. Any failure is checked for
// a quota refusal and rethrown.
asio::awaitable<void> SyncService::publish(std::string room, std::optional<std::string> secret,
                                           std::optional<std::string> headerSecret, bool write) {
  co_await ensureIdentity();
  json params = {{"p_quota_id", quotaId_.value_or("")},
                 {"p_room_id", room},
                 {"p_device_id", crypto::maskDeviceId(deviceId_.value_or(""), view(secret))}};
  if (secret) params["p_relay_auth"] = crypto::relayAuthDigest(*secret);
  auto relay = relay_;
  try {
    co_await call<void>(CallTarget{room, headerSecret, std::nullopt}, write, std::nullopt,
                        [relay, params](HttpHeaders headers) -> asio::awaitable<void> {
                          co_await relay->rpc("publish_room", params, std::move(headers));
                        });
  } catch (const std::exception& e) {
    reportQuotaRefusal(errors_, room, e.what());
    throw;
  }
}

// Returns true on success and false on a failure outside the relay, which is only logged. A relay
// refusal is rethrown.
asio::awaitable<bool> SyncService::unregisterRoom(std::string room, std::optional<std::string> secret) {
  co_await ensureIdentity();
  const json params = {{"p_quota_id", quotaId_.value_or("")}, {"p_room_id", room}};
  auto relay = relay_;
  try {
    co_await call<void>(CallTarget{room, secret, std::nullopt}, false, std::nullopt,
                        [relay, params](HttpHeaders headers) -> asio::awaitable<void> {
                          co_await relay->rpc("unregister_server_room", params, std::move(headers));
                        });
  } catch (const RelayError&) {
    throw;  // the relay refused: the caller decides
  } catch (const std::exception& e) {
    kSyncServiceRoomsLog(std::string("unregister failed: ") + e.what());
    co_return false;
  }
  co_return true;
}

// The relay's string answer is returned as it is; any reply that is not a string counts as
// "unauthorized". Call failures reach the caller.
asio::awaitable<std::string> SyncService::checkAccess(std::string room, std::optional<std::string> deviceBase,
                                                      std::optional<std::string> secret) {
  auto relay = relay_;
  const json reply = co_await call<json>(CallTarget{room, secret, deviceBase}, false, std::nullopt,
                                         [relay](HttpHeaders headers) -> asio::awaitable<json> {
                                           co_return co_await relay->rpc("check_room_access", json::object(),
                                                                         std::move(headers));
                                         });
  if (reply.is_string()) co_return reply.get<std::string>();
  co_return "unauthorized";
}

// Authenticates with the old secret while announcing the device masked with the new one, so both
// secrets are needed at this step.
asio::awaitable<void> SyncService::resetAfterKick(std::string room, std::optional<std::string> oldSecret,
                                                  std::optional<std::string> newSecret) {
  co_await ensureIdentity();
  const json params = {{"p_quota_id", quotaId_.value_or("")},
                       {"p_room_id", room},
                       {"p_device_id", crypto::maskDeviceId(deviceId_.value_or(""), view(newSecret))}};
  auto relay = relay_;
  co_await call<void>(CallTarget{room, oldSecret, std::nullopt}, false, std::nullopt,
                      [relay, params](HttpHeaders headers) -> asio::awaitable<void> {
                        co_await relay->rpc("reset_room_after_kick", params, std::move(headers));
                      });
}

// Trims and upper-cases the code, so " ab12 " and "AB12" give the same lookup hash. An empty code
// does nothing. The call bypasses the lanes, uses the relay's default headers and has its own time
// limit; every failure is only logged.
asio::awaitable<void> SyncService::revokeJoinCode(std::string code) {
  std::string upper = trimmed(code);
  if (upper.empty()) co_return;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string failure;
  try {
    co_await ensureIdentity();
    const std::string hash = co_await crypto_.codeLookupHash(upper);
    const json params = {{"p_code_hash", hash}, {"p_quota_id", quotaId_.value_or("")}};
    co_await withTimeout(relay_->rpc("revoke_join_code", params), timings_.revokeJoinCodeLimit);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) kSyncServiceRoomsLog("Failed to revoke join code (Handled): " + failure);
}

// Redeems a join code. The code is normalised and hashed for the relay, outside the lanes. The
// reply gives the room, its name and identity and, if present, the wrapped relay secret. That
// secret is unwrapped with the normalised code and the room published under it on the write lane.
asio::awaitable<std::optional<JoinedRoom>> SyncService::joinRoom(std::string code) {
  std::string failure;
  std::exception_ptr error;
  try {
    co_await ensureIdentity();
    const std::string normalised = normaliseJoinCode(code);
    const std::string hash = co_await crypto_.codeLookupHash(normalised);
    const json params = {{"p_quota_id", quotaId_.value_or("")}, {"p_code", hash}};
    json reply = co_await withTimeout(relay_->rpc("join_server_room", params), timings_.relayCallLimit);
    // An array reply stands for its first row; an empty array becomes null and yields no room.
    if (reply.is_array()) reply = reply.empty() ? json() : reply[0];
    if (!reply.is_object()) co_return std::nullopt;

    const json errorCode = replyField(reply, "error_code");
    if (errorCode.is_string()) {
      reportQuotaRefusal(errors_, "", errorCode.get<std::string>());
      auto refusal = RelayRoomError::forJoinCode(errorCode.get<std::string>());
      // An error code that forJoinCode does not map is reported for quota only, and the reply is
      // then read as a room.
      if (refusal) throw *refusal;
    }
    const json roomId = replyField(reply, "room_id");
    if (!roomId.is_string()) co_return std::nullopt;

    JoinedRoom joined{roomId.get<std::string>(), replyField(reply, "name"), replyField(reply, "identity"),
                      std::nullopt};
    const json wrapped = replyField(reply, "relay_secret");
    if (wrapped.is_string()) {
      // The same normalised code that produced the lookup hash unwraps the secret.
      joined.relaySecret = co_await crypto_.unwrapRelaySecret(wrapped.get<std::string>(), normalised);
      const json publishParams = {{"p_quota_id", quotaId_.value_or("")},
                                  {"p_room_id", joined.roomId},
                                  {"p_device_id", crypto::maskDeviceId(deviceId_.value_or(""), *joined.relaySecret)}};
      auto relay = relay_;
      co_await call<void>(CallTarget{joined.roomId, joined.relaySecret, std::nullopt}, true, std::nullopt,
                          [relay, publishParams](HttpHeaders headers) -> asio::awaitable<void> {
                            co_await relay->rpc("publish_room", publishParams, std::move(headers));
                          });
    }
    co_return joined;
  } catch (const RelayRoomError&) {
    throw;
  } catch (const RelayError& e) {
    failure = e.what();
    error = std::current_exception();
  } catch (...) {
    error = std::current_exception();
  }
  // The relay's codes are read only from its own refusals; any other failure goes on as it is.
  if (!failure.empty()) {
    // Only relay refusals are mapped and checked for quota; an unmapped relay error and any other
    // failure are rethrown as they were caught.
    reportQuotaRefusal(errors_, "", failure);
    auto refusal = RelayRoomError::forJoinFailure(failure);
    if (refusal) throw *refusal;
  }
  std::rethrow_exception(error);
}

// Publishes the room under a join code's hash, with the relay secret wrapped by the normalised
// code, and returns the normalised code and the room. A relay refusal that forInviteFailure maps
// is thrown; every other failure is logged and gives no invite.
asio::awaitable<std::optional<CreatedInvite>> SyncService::createInvite(std::string code, std::string room,
                                                                       json name, json identity,
                                                                       std::optional<std::string> secret) {
  std::string failure;
  bool refusedByRelay = false;
  try {
    co_await ensureIdentity();
    const std::string normalised = normaliseJoinCode(code);
    const std::string hash = co_await crypto_.codeLookupHash(normalised);
    json wrapped = nullptr;
    // Without a secret, p_relay_secret is sent as JSON null.
    if (secret) wrapped = co_await crypto_.wrapRelaySecret(*secret, normalised);
    const json params = {{"p_quota_id", quotaId_.value_or("")},
                         {"p_room_id", room},
                         {"p_code", hash},
                         {"p_name", name},
                         {"p_identity", identity},
                         {"p_relay_secret", wrapped},
                         {"p_relay_auth", crypto::relayAuthDigest(secret.value_or(""))},
                         {"p_device_id", crypto::maskDeviceId(deviceId_.value_or(""), view(secret))}};
    auto relay = relay_;
    co_await call<void>(CallTarget{room, secret, std::nullopt}, true, std::nullopt,
                        [relay, params](HttpHeaders headers) -> asio::awaitable<void> {
                          co_await relay->rpc("publish_room", params, std::move(headers));
                        });
    co_return CreatedInvite{normalised, room};
  } catch (const RelayError& e) {
    failure = e.what();
    refusedByRelay = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  auto refusal = refusedByRelay ? RelayRoomError::forInviteFailure(failure) : std::nullopt;
  if (refusal) throw *refusal;
  kSyncServiceRoomsLog("Failed to create invite: " + failure);
  co_return std::nullopt;
}

// Asks the relay to purge the installation's data. It is skipped when offline and refused when no
// quota id is known. It uses the given room or, without one, the active target.
asio::awaitable<ServerPurge> SyncService::powerWipe(std::optional<std::string> room, std::optional<std::string> secret) {
  // Without a connectivity check the device is taken as online.
  const bool online = hasConnectivity_ ? co_await hasConnectivity_() : true;
  if (!online) co_return ServerPurge::skippedOffline;
  try {
    co_await ensureIdentity();
  } catch (const std::exception&) {
    // The purge below needs only a quota id that may already be known.
  }
  if (!quotaId_) co_return ServerPurge::noIdentity;
  const json params = {{"p_quota_id", *quotaId_}};
  auto relay = relay_;
  const Millis wipeLimit = timings_.powerWipeCallLimit;
  std::string failure;
  try {
    CallTarget target = room ? CallTarget{*room, secret, std::nullopt} : activeTarget();
    // The operation carries its own powerWipeCallLimit inside call's relayCallLimit, so whichever
    // limit is shorter ends it.
    co_await call<void>(target, false, std::nullopt, [relay, params, wipeLimit](HttpHeaders headers) -> asio::awaitable<void> {
      co_await withTimeout(relay->rpc("power_wipe_plus", params, std::move(headers)), wipeLimit);
    });
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Every failure, a time-out included, is audit-logged and returned as failed rather than thrown.
  if (failure.empty()) co_return ServerPurge::purged;
  log::audit("[PURGE-WARNING] Server purge failed or timed out: " + failure + ". Proceeding with local wipe.");
  co_return ServerPurge::failed;
}

asio::awaitable<json> SyncService::serverTime(json params) {
  // A direct call outside the lanes with no time limit of its own; it carries only the relay
  // client's default headers.
  co_return co_await relay_->rpc("get_server_time", std::move(params));
}

}  // namespace qm
