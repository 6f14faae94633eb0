/*
 * Builds the common fields every pairing signal carries, with an id whose prefix names the
 * signal's type, and wraps a finished signal in the push envelope the transport sends.
 */
#include "pairing/PairingSignals.h"

#include "util/Uuid.h"
#include "vault/Entry.h"

namespace qm::pairing_signal {

std::string_view idPrefix(std::string_view type) {
  if (type == kIdentityRequest) return "p2p_req_";
  if (type == kSasConfirmed) return "sas_confirm_";
  if (type == kPairingConfirm) return "confirm_";
  if (type == kSasAbort) return "abort_";
  return "signal_";  // the host's sas_offer and identity_welcome
}

// Each call draws a fresh UUID, so two signals of the same type still get distinct ids; a type
// missing from idPrefix's list gets "signal_".
nlohmann::json make(std::string_view type, std::string_view roomId, std::string_view deviceId, UtcTime createdAt) {
  return {
      {"id", std::string(idPrefix(type)) + newUuidV4()},
      {"type", type},
      {"is_signal", true},
      {"room_id", roomId},
      {"device_id", deviceId},
      {"ciphertext", kSignalMarker},
      {"nonce", kSignalMarker},
      {"created_at", formatRoomTime(createdAt)},
  };
}

nlohmann::json envelope(nlohmann::json signal) { return {{"type", "push"}, {"event", std::move(signal)}}; }

}  // namespace qm::pairing_signal
