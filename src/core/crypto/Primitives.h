// The standard primitives every derivation and cipher of the application is built from, on
// OpenSSL 3: SHA-256, HMAC-SHA-256, HKDF-SHA-256, PBKDF2-HMAC-SHA-256, AES-256-GCM, X25519 and
// a constant-time comparison. Pure functions; any thread, concurrently.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "util/Bytes.h"
#include "util/SecretBytes.h"

namespace qm::crypto {

inline constexpr std::size_t kKeySize = 32;       // AES-256 keys, X25519 keys, derived keys
inline constexpr std::size_t kNonceSize = 12;     // AES-GCM nonce
inline constexpr std::size_t kTagSize = 16;       // AES-GCM tag
inline constexpr std::size_t kSha256Size = 32;

// A primitive was used with inputs it cannot take (a key of the wrong length, a peer key that
// yields no shared secret) or the library failed. The message never contains key material.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bytes sha256(ByteView data);
Bytes hmacSha256(ByteView key, ByteView data);

// RFC 5869 with SHA-256. An empty salt is the zero-length salt (the RFC's "not provided").
SecretBytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length = kKeySize);

// RFC 8018 with HMAC-SHA-256.
SecretBytes pbkdf2Sha256(ByteView password, ByteView salt, unsigned iterations, std::size_t length = kKeySize);

// AES-256-GCM without associated data. Encryption returns ciphertext followed by the 16-byte
// tag. Decryption returns nullopt when the tag does not verify. Both throw CryptoError for a key
// that is not 32 bytes or a nonce that is not 12 bytes.
Bytes aesGcmEncrypt(ByteView key, ByteView nonce, ByteView plaintext);
std::optional<Bytes> aesGcmDecrypt(ByteView key, ByteView nonce, ByteView ciphertextAndTag);

// RFC 7748 X25519. The private key is 32 bytes and is clamped by the function, as the RFC
// prescribes. x25519 returns the raw 32-byte output; a peer key that is not 32 bytes, or that
// yields the all-zero output (a low-order point), throws CryptoError.
Bytes x25519PublicKey(ByteView privateKey);
SecretBytes x25519(ByteView privateKey, ByteView peerPublicKey);

// Compares in time that depends only on the lengths, never on where the inputs differ.
bool constantTimeEquals(ByteView a, ByteView b);
inline bool constantTimeEquals(std::string_view a, std::string_view b) {
  return constantTimeEquals(asBytes(a), asBytes(b));
}

}  // namespace qm::crypto
