// The six control signals of a pairing as they travel between the two devices: the common
// fields every signal carries and the push envelope that carries one. Pure; any thread.
//
// A signal is the `event` of a push envelope. Its `ciphertext` and `nonce` are the literal
// "signal", so that no peer or relay ever mistakes it for a message; `device_id` is replaced by
// the sender's masked id when it is sent.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/UtcTime.h"

namespace qm::pairing_signal {

inline constexpr std::string_view kIdentityRequest = "identity_request";
inline constexpr std::string_view kSasOffer = "sas_offer";
inline constexpr std::string_view kSasConfirmed = "sas_confirmed";
inline constexpr std::string_view kIdentityWelcome = "identity_welcome";
inline constexpr std::string_view kPairingConfirm = "pairing_confirm";
inline constexpr std::string_view kSasAbort = "sas_abort";

// The prefix of the signal's `id`, followed by a new version-4 UUID.
std::string_view idPrefix(std::string_view type);

// The common fields of a signal of `type` for the room, created at `createdAt` (room form).
nlohmann::json make(std::string_view type, std::string_view roomId, std::string_view deviceId, UtcTime createdAt);

// The envelope handed to the transport's send: {"type": "push", "event": signal}.
nlohmann::json envelope(nlohmann::json signal);

}  // namespace qm::pairing_signal
