// What the sync engine tells the room registry, the timeline and pairing: one record per change,
// on the engine's event feed. A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/Entry.h"

namespace qm {

enum class SyncEventType {
  entryReceived,            // an entry arrived (subject: its id), a pulled "batch" or a "history_chunk"
  entryAcked,               // delivery or read state changed (subject: an entry id or "batch")
  localUpdated,             // a room changed in the vault; reload it
  kicked,                   // the room was deleted after a kick (or the user's own delete)
  unpairedReceived,         // the peer left the room
  historyRecoveryComplete,  // a history transfer into this device finished
  identityRequestReceived,  // the six pairing signals (subject: the sender's masked id)
  identityReceived,
  pairingConfirmReceived,
  sasOfferReceived,
  sasConfirmedReceived,
  sasAbortReceived,
};

constexpr std::string_view toString(SyncEventType type) {
  switch (type) {
    case SyncEventType::entryReceived: return "entryReceived";
    case SyncEventType::entryAcked: return "entryAcked";
    case SyncEventType::localUpdated: return "localUpdated";
    case SyncEventType::kicked: return "kicked";
    case SyncEventType::unpairedReceived: return "unpairedReceived";
    case SyncEventType::historyRecoveryComplete: return "historyRecoveryComplete";
    case SyncEventType::identityRequestReceived: return "identityRequestReceived";
    case SyncEventType::identityReceived: return "identityReceived";
    case SyncEventType::pairingConfirmReceived: return "pairingConfirmReceived";
    case SyncEventType::sasOfferReceived: return "sasOfferReceived";
    case SyncEventType::sasConfirmedReceived: return "sasConfirmedReceived";
    case SyncEventType::sasAbortReceived: return "sasAbortReceived";
  }
  return "unknown";
}

struct SyncEvent {
  SyncEventType kind;
  std::string subject;  // an entry id, a room id, "batch" or "history_chunk"
  std::string roomId;
  std::optional<nlohmann::json> data;
  std::optional<Entry> entry;
};

}  // namespace qm
