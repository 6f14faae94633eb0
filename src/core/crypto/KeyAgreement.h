// The ephemeral X25519 key agreement of pairing, the HMAC that binds a public key to a join
// code, and the wire form of public keys inside pairing signals (a JSON array of 32 integers).
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/Bytes.h"
#include "util/SecretBytes.h"

namespace qm::crypto {

struct X25519KeyPair {
  SecretBytes privateKey;  // 32 random bytes; clamped when used, as RFC 7748 prescribes
  Bytes publicKey;         // 32 bytes
};

// A fresh key pair whose private key is 32 bytes from the secure random source.
X25519KeyPair generateKeyPair();

// The raw 32-byte X25519 output, unhashed. Throws CryptoError for a peer key that is not 32
// bytes or that yields no usable secret.
SecretBytes computeSharedSecret(const X25519KeyPair& keyPair, ByteView peerPublicKey);

// Lower-case hex HMAC-SHA-256 keyed by the UTF-8 code over the raw public-key bytes.
std::string signPublicKey(std::string_view code, ByteView publicKey);
// Checks a received signature against signPublicKey in constant time.
bool verifyPublicKeySignature(std::string_view code, ByteView publicKey, std::string_view signature);

nlohmann::json publicKeyToJson(ByteView publicKey);
// Exactly 32 integers, each 0..255; anything else gives nullopt.
std::optional<Bytes> publicKeyFromJson(const nlohmann::json& value);

}  // namespace qm::crypto
