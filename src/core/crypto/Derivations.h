// The derivations of the protocol: message keys and relay secrets from room master secrets,
// the keys and proofs derived from a join code, and the six-digit SAS. Pure functions; any
// thread. The PBKDF2 ones are slow by design; CryptoService runs them on workers.
//
// A join code entering these functions must already be normalised (12 characters, upper case,
// no separators); they do not normalise it themselves.
#pragma once

#include <string>
#include <string_view>

#include "util/Bytes.h"
#include "util/SecretBytes.h"

namespace qm::crypto {

// HKDF-SHA-256 to 32 bytes with info = label and salt = the UTF-8 of salt (empty: zero-length).
SecretBytes hkdf(ByteView secret, std::string_view label, std::string_view salt = {});

// The key that seals a room's messages: HKDF, empty salt, "quillmere-ciphertext-v1".
SecretBytes deriveMessageKey(ByteView masterSecret);
// The room's relay secret: Base64 (44 characters) of HKDF with salt = the room identifier and
// info "quillmere-route-v1".
std::string deriveRelaySecret(ByteView masterSecret, std::string_view roomId);

// PBKDF2 of the join code, 15000 iterations, salted with the label.
SecretBytes relayWrapKey(std::string_view code);
SecretBytes derivePairingKey(std::string_view code);
// Lower-case hex SHA-256 of the 32 bytes derived with "quillmere-d2d-link-v1".
std::string codeProof(std::string_view code);

// "000000".."999999": the first four bytes of PBKDF2(Base64 of the shared secret,
// "quillmere-dig-v1", 50000) as a big-endian number modulo 1000000, zero-padded. "ERROR" on any
// failure, including a secret that is not 32 bytes: a value shown for anything but an X25519
// result would confirm nothing. Never throws.
std::string computeSas(ByteView sharedSecret);

}  // namespace qm::crypto
