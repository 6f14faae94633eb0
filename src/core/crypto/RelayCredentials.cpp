/*
 * Builds the values the relay sees in place of secrets. Auth tokens and masked device ids are
 * lower-case hex SHA-256 chains. The relay secret is sealed with AES-256-GCM under the key
 * relayWrapKey derives from the join code, and travels as Base64 of nonce, ciphertext and tag.
 * Unwrapping reverses this and turns every failure into the empty text.
 */
#include "crypto/RelayCredentials.h"

#include "crypto/Derivations.h"
#include "crypto/NonceSource.h"
#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/Hex.h"
#include "util/Utf8.h"

namespace qm::crypto {

std::string sha256Hex(std::string_view text) { return toHex(sha256(asBytes(text))); }

std::string relayAuth(std::string_view secret) { return sha256Hex(secret); }

// Hashes the 64-character hex text of the token, not the raw digest bytes.
std::string relayAuthDigest(std::string_view secret) { return sha256Hex(relayAuth(secret)); }

std::string maskDeviceId(std::string_view deviceId, std::optional<std::string_view> secret) {
  if (!secret) return std::string(deviceId);
  std::string joined;
  joined.reserve(deviceId.size() + secret->size());
  joined.append(deviceId).append(*secret);
  std::string masked = sha256Hex(joined);
  // The joined buffer holds the secret, so it is wiped before it goes out of scope.
  secureWipe(joined.data(), joined.size());
  return masked;
}

// Hashes the raw 32 key bytes, so the relay can look up a code without ever seeing the key.
std::string codeLookupHash(std::string_view code) { return toHex(sha256(relayWrapKey(code))); }

std::string wrapRelaySecret(std::string_view secret, std::string_view code) {
  return wrapRelaySecretWithKey(secret, relayWrapKey(code));
}

std::string wrapRelaySecretWithKey(std::string_view secret, ByteView wrapKey) {
  // The fresh nonce starts the output buffer and the sealed bytes are appended, giving nonce ||
  // ciphertext || tag.
  Bytes out = freshNonce();
  const Bytes sealed = aesGcmEncrypt(wrapKey, out, asBytes(secret));
  out.insert(out.end(), sealed.begin(), sealed.end());
  return base64Encode(out);
}

std::string unwrapRelaySecret(std::string_view wrapped, std::string_view code) {
  // Malformed input is refused before the slow derivation.
  const auto decoded = base64Decode(wrapped);
  // 12 + 16 = 28 bytes is the smallest wrapped form, an empty secret; the WithKey call below
  // decodes and checks again.
  if (!decoded || decoded->size() < kNonceSize + kTagSize) return {};
  try {
    return unwrapRelaySecretWithKey(wrapped, relayWrapKey(code));
  } catch (...) {
    return {};
  }
}

std::string unwrapRelaySecretWithKey(std::string_view wrapped, ByteView wrapKey) {
  try {
    const auto decoded = base64Decode(wrapped);
    if (!decoded || decoded->size() < kNonceSize + kTagSize) return {};
    const ByteView all(*decoded);
    const auto opened = aesGcmDecrypt(wrapKey, all.first(kNonceSize), all.subspan(kNonceSize));
    if (!opened) return {};
    // Only a secret that is strict UTF-8 is returned, so a tag that verifies but holds bad text
    // still gives the empty text.
    std::string secret = toText(*opened);
    if (!isStrictUtf8(secret)) return {};
    return secret;
  } catch (...) {
    return {};
  }
}

}  // namespace qm::crypto
