/*
 * Implements pairing key agreement over the primitives: a key pair from 32 random bytes, the raw
 * X25519 shared secret, a hex HMAC binding a public key to the join code, and public keys as JSON
 * arrays of byte integers.
 */
#include "crypto/KeyAgreement.h"

#include <nlohmann/json.hpp>

#include "crypto/Primitives.h"
#include "util/Hex.h"
#include "util/Random.h"

namespace qm::crypto {

X25519KeyPair generateKeyPair() {
  SecretBytes privateKey(randomBytes(kKeySize));
  Bytes publicKey = x25519PublicKey(privateKey);
  return X25519KeyPair{std::move(privateKey), std::move(publicKey)};
}

SecretBytes computeSharedSecret(const X25519KeyPair& keyPair, ByteView peerPublicKey) {
  return x25519(keyPair.privateKey, peerPublicKey);
}

std::string signPublicKey(std::string_view code, ByteView publicKey) {
  return toHex(hmacSha256(asBytes(code), publicKey));
}

// The expected signature is recomputed and compared as text, so both sides must sign the same
// normalised code.
bool verifyPublicKeySignature(std::string_view code, ByteView publicKey, std::string_view signature) {
  return constantTimeEquals(signPublicKey(code, publicKey), signature);
}

nlohmann::json publicKeyToJson(ByteView publicKey) {
  auto out = nlohmann::json::array();
  for (const std::uint8_t b : publicKey) out.push_back(b);
  return out;
}

std::optional<Bytes> publicKeyFromJson(const nlohmann::json& value) {
  if (!value.is_array() || value.size() != kKeySize) return std::nullopt;
  Bytes out;
  out.reserve(kKeySize);
  for (const auto& element : value) {
    if (!element.is_number_integer()) return std::nullopt;
    // The range is checked on the 64-bit value before narrowing, so 256 or -1 are refused instead
    // of wrapping.
    const auto b = element.get<std::int64_t>();
    if (b < 0 || b > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

}  // namespace qm::crypto
