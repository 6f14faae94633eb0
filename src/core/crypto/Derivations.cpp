/*
 * Implements the protocol derivations as thin wrappers over the primitives: HKDF keys and relay
 * secrets from a master secret, PBKDF2 keys and a proof from a join code, and the six-digit SAS
 * from a shared secret. Every join-code derivation goes through fromCode with one iteration count,
 * so only the label tells the three results apart.
 */
#include "crypto/Derivations.h"

#include <cstdint>
#include <cstdio>

#include "crypto/Labels.h"
#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

// The code bytes are the PBKDF2 password and the label bytes its salt.
SecretBytes fromCode(std::string_view code, std::string_view label, unsigned iterations) {
  return pbkdf2Sha256(asBytes(code), asBytes(label), iterations);
}

}  // namespace

SecretBytes hkdf(ByteView secret, std::string_view label, std::string_view salt) {
  return hkdfSha256(secret, asBytes(salt), asBytes(label));
}

SecretBytes deriveMessageKey(ByteView masterSecret) { return hkdf(masterSecret, kMessageKeyLabel); }

// The room identifier is the HKDF salt, so one master secret yields a different relay secret for
// each room.
std::string deriveRelaySecret(ByteView masterSecret, std::string_view roomId) {
  return base64Encode(hkdf(masterSecret, kRelaySecretLabel, roomId).view());
}

SecretBytes relayWrapKey(std::string_view code) { return fromCode(code, kRelayWrapLabel, kJoinCodeIterations); }

SecretBytes derivePairingKey(std::string_view code) { return fromCode(code, kPairingKeyLabel, kJoinCodeIterations); }

// The derived bytes are hashed once more before hex encoding, so the proof never carries the
// PBKDF2 output itself.
std::string codeProof(std::string_view code) {
  return toHex(sha256(fromCode(code, kCodeProofLabel, kJoinCodeIterations)));
}

std::string computeSas(ByteView sharedSecret) {
  try {
    if (sharedSecret.size() != kKeySize) return "ERROR";
    std::string password = base64Encode(sharedSecret);
    const SecretBytes derived = pbkdf2Sha256(asBytes(password), asBytes(kSasLabel), kSasIterations);
    // The Base64 text is a copy of the secret, so it is wiped once PBKDF2 has consumed it.
    secureWipe(password.data(), password.size());
    if (derived.size() < 4) return "000000";
    const std::uint8_t* d = derived.data();
    // Example: leading bytes 00 01 E2 40 give 123456, shown as "123456"; 00 0F 42 40 give 1000000,
    // and 1000000 modulo 1000000 shows as "000000".
    const std::uint32_t value = (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) |
                                (std::uint32_t{d[2]} << 8) | std::uint32_t{d[3]};
    char text[8];
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % 1000000u));
    return text;
  } catch (...) {
    return "ERROR";
  }
}

}  // namespace qm::crypto
