// The derivation labels and iteration counts of the protocol. Both devices must use exactly
// these bytes and numbers; changing one breaks every pairing and every stored message.
#pragma once

#include <string_view>

namespace qm::crypto {

// HKDF info (and, for the relay secret, HKDF salt = the room identifier).
inline constexpr std::string_view kMessageKeyLabel = "quillmere-ciphertext-v1";
inline constexpr std::string_view kRelaySecretLabel = "quillmere-route-v1";

// PBKDF2 salts. The relay wrap key deliberately shares its text with the relay secret's HKDF
// label; the two derivations use different algorithms and inputs.
inline constexpr std::string_view kRelayWrapLabel = "quillmere-route-v1";
inline constexpr std::string_view kPairingKeyLabel = "quillmere-linkage-v1";
inline constexpr std::string_view kCodeProofLabel = "quillmere-d2d-link-v1";
inline constexpr std::string_view kSasLabel = "quillmere-dig-v1";

inline constexpr unsigned kJoinCodeIterations = 15000;
inline constexpr unsigned kSasIterations = 50000;

// The throw-away derivation of the start-up warm-up.
inline constexpr std::string_view kWarmupLabel = "warmup";

}  // namespace qm::crypto
