/*
 * Implements the hash, MAC, key-derivation, AES-256-GCM and X25519 functions declared in the
 * header on the OpenSSL 3 EVP interfaces. Each algorithm object is fetched once into a
 * function-local static and shared. Each call builds its own context, owned by a unique_ptr with
 * one of the deleters below, so calls share no mutable state. Sizes are checked with requireSize
 * before any key reaches OpenSSL, and every library failure becomes a CryptoError. The one
 * exception is a GCM tag that does not verify, which decryption reports as nullopt.
 */
#include "crypto/Primitives.h"

#include <climits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace qm::crypto {
namespace {

// Algorithms are fetched once per process: an implicit fetch on every call costs more than
// hashing a short text. Fetched algorithm objects are immutable and safe to share between
// threads; every call makes its own context.
const EVP_MD* sha256Algorithm() {
  // C++ initializes the static once, and that is thread-safe; a failed fetch caches nullptr, so
  // every later call throws again without fetching.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw CryptoError("SHA-256 is not available");
  return md;
}

EVP_MAC* hmacAlgorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) throw CryptoError("HMAC is not available");
  return mac;
}

// Not cached itself; the HKDF and PBKDF2 wrappers call it from their static initializers, so each
// name is fetched once and the reference is kept for the process lifetime.
EVP_KDF* kdfAlgorithm(const char* name) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
  if (kdf == nullptr) throw CryptoError(std::string(name) + " is not available");
  return kdf;
}

EVP_KDF* hkdfAlgorithm() {
  // When kdfAlgorithm throws, the static counts as uninitialized, so the next call tries the fetch
  // again, unlike the nullptr caching of the digest, MAC and cipher.
  static EVP_KDF* kdf = kdfAlgorithm("HKDF");
  return kdf;
}

EVP_KDF* pbkdf2Algorithm() {
  static EVP_KDF* kdf = kdfAlgorithm("PBKDF2");
  return kdf;
}

const EVP_CIPHER* aesGcmAlgorithm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) throw CryptoError("AES-256-GCM is not available");
  return cipher;
}

// Deleters that let unique_ptr free each OpenSSL object on every path, including the throws below.
struct FreeMacCtx {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};
struct FreeKdfCtx {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct FreeCipherCtx {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct FreePkey {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FreePkeyCtx {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, FreePkey>;

// OpenSSL treats a null key pointer as "no key given"; an empty key must still be a key.
const unsigned char* nonNull(ByteView bytes) {
  // Only the address is used: the length passed alongside stays zero, so the byte is never read as
  // data.
  static const unsigned char kEmpty = 0;
  return bytes.data() != nullptr ? bytes.data() : &kEmpty;
}

// OSSL_PARAM takes non-const pointers for inputs it only reads.
void* paramData(ByteView bytes) { return const_cast<unsigned char*>(nonNull(bytes)); }

// The EVP cipher update calls take an int length, so a larger size would wrap in the cast; it is
// refused instead.
int toInt(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw CryptoError("Input too large");
  return static_cast<int>(size);
}

// EVP_KDF_derive fills exactly out.size() bytes, so the requested length is the output length.
SecretBytes deriveWith(EVP_KDF* kdf, const OSSL_PARAM* params, std::size_t length) {
  std::unique_ptr<EVP_KDF_CTX, FreeKdfCtx> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) throw CryptoError("Key derivation failed");
  SecretBytes out(length);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) throw CryptoError("Key derivation failed");
  return out;
}

void requireSize(ByteView bytes, std::size_t size, const char* what) {
  // For example, a 16-byte key passed to aesGcmEncrypt gives "AES-256-GCM key must be 32 bytes".
  if (bytes.size() != size) throw CryptoError(std::string(what) + " must be " + std::to_string(size) + " bytes");
}

// The size check comes first, so the raw-key call always gets exactly 32 bytes from a non-empty
// view.
PkeyPtr x25519PrivateKey(ByteView privateKey) {
  requireSize(privateKey, kKeySize, "X25519 private key");
  PkeyPtr key(EVP_PKEY_new_raw_private_key_ex(nullptr, "X25519", nullptr, privateKey.data(), privateKey.size()));
  if (!key) throw CryptoError("X25519 private key rejected");
  return key;
}

}  // namespace

Bytes sha256(ByteView data) {
  Bytes out(kSha256Size);
  // The one-shot digest reports its output length, and the length is checked so a short result can
  // never pass as a hash.
  unsigned int size = 0;
  if (EVP_Digest(nonNull(data), data.size(), out.data(), &size, sha256Algorithm(), nullptr) != 1 ||
      size != kSha256Size) {
    throw CryptoError("SHA-256 failed");
  }
  return out;
}

Bytes hmacSha256(ByteView key, ByteView data) {
  std::unique_ptr<EVP_MAC_CTX, FreeMacCtx> ctx(EVP_MAC_CTX_new(hmacAlgorithm()));
  if (!ctx) throw CryptoError("HMAC failed");
  // A mutable array because the UTF-8 parameter constructor takes char*; the length 0 lets OpenSSL
  // measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  Bytes out(kSha256Size);
  std::size_t size = 0;
  // nonNull makes an empty key a zero-length key instead of "no key", and an empty data view valid
  // input.
  if (EVP_MAC_init(ctx.get(), nonNull(key), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), nonNull(data), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &size, out.size()) != 1 || size != kSha256Size) {
    throw CryptoError("HMAC failed");
  }
  return out;
}

SecretBytes hkdfSha256(ByteView secret, ByteView salt, ByteView info, std::size_t length) {
  char digest[] = "SHA256";
  // Five slots: digest, key, the optional salt, info, and the end marker.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, paramData(secret), secret.size());
  // Leaving the salt out is how OpenSSL spells the zero-length salt (HashLen zero bytes).
  if (!salt.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, paramData(salt), salt.size());
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, paramData(info), info.size());
  params[n] = OSSL_PARAM_construct_end();
  return deriveWith(hkdfAlgorithm(), params, length);
}

SecretBytes pbkdf2Sha256(ByteView password, ByteView salt, unsigned iterations, std::size_t length) {
  char digest[] = "SHA256";
  // Widened because the iteration parameter is built as a uint64.
  std::uint64_t iter = iterations;
  // pkcs5 = 1: the RFC's algorithm without the provider's minimum-length policy, which would
  // refuse short published test salts; our own salts and counts are fixed by the protocol.
  int pkcs5 = 1;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, paramData(password), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, paramData(salt), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iter),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_end()};
  return deriveWith(pbkdf2Algorithm(), params, length);
}

Bytes aesGcmEncrypt(ByteView key, ByteView nonce, ByteView plaintext) {
  requireSize(key, kKeySize, "AES-256-GCM key");
  requireSize(nonce, kNonceSize, "AES-GCM nonce");
  std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoError("AES-GCM failed");
  // Layout of the result: the ciphertext takes the first plaintext.size() bytes and the 16-byte
  // tag follows.
  Bytes out(plaintext.size() + kTagSize);
  int written = 0;
  int finalWritten = 0;
  // GCM adds no padding, so Final writes nothing extra; the checked sum written + finalWritten
  // must equal the plaintext length.
  if (EVP_EncryptInit_ex2(ctx.get(), aesGcmAlgorithm(), key.data(), nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, nonNull(plaintext), toInt(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1 ||
      static_cast<std::size_t>(written + finalWritten) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.data() + plaintext.size()) != 1) {
    throw CryptoError("AES-GCM failed");
  }
  return out;
}

std::optional<Bytes> aesGcmDecrypt(ByteView key, ByteView nonce, ByteView ciphertextAndTag) {
  requireSize(key, kKeySize, "AES-256-GCM key");
  requireSize(nonce, kNonceSize, "AES-GCM nonce");
  // An input too short to hold a tag cannot authenticate, so it is treated like a bad tag rather
  // than an error.
  if (ciphertextAndTag.size() < kTagSize) return std::nullopt;
  const std::size_t size = ciphertextAndTag.size() - kTagSize;
  std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoError("AES-GCM failed");
  // The tag is copied because the control call takes a non-const pointer.
  unsigned char tag[kTagSize];
  // The tag is the last 16 bytes: a 40-byte input has 24 ciphertext bytes at offsets 0–23 and the
  // tag at 24–39.
  std::copy(ciphertextAndTag.begin() + static_cast<std::ptrdiff_t>(size), ciphertextAndTag.end(), tag);
  Bytes out(size);
  int written = 0;
  int finalWritten = 0;
  if (EVP_DecryptInit_ex2(ctx.get(), aesGcmAlgorithm(), key.data(), nonce.data(), nullptr) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &written, nonNull(ciphertextAndTag), toInt(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    throw CryptoError("AES-GCM failed");
  }
  // A failure here means the tag did not verify; the unauthenticated plaintext already written
  // into out is wiped before it is dropped.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1) {
    secureWipe(out.data(), out.size());
    return std::nullopt;
  }
  return out;
}

Bytes x25519PublicKey(ByteView privateKey) {
  // Reuses the private-key checks, so a key that is not 32 bytes throws here too.
  const PkeyPtr key = x25519PrivateKey(privateKey);
  Bytes out(kKeySize);
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &size) != 1 || size != kKeySize) {
    throw CryptoError("X25519 public key failed");
  }
  return out;
}

SecretBytes x25519(ByteView privateKey, ByteView peerPublicKey) {
  requireSize(peerPublicKey, kKeySize, "X25519 peer public key");
  const PkeyPtr key = x25519PrivateKey(privateKey);
  // The peer size was checked above, so the raw public-key call gets exactly 32 bytes.
  const PkeyPtr peer(EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, peerPublicKey.data(), peerPublicKey.size()));
  if (!peer) throw CryptoError("X25519 peer public key rejected");
  std::unique_ptr<EVP_PKEY_CTX, FreePkeyCtx> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  SecretBytes out(kKeySize);
  std::size_t size = out.size();
  // OpenSSL refuses an all-zero result, which only a low-order peer point produces (RFC 7748
  // section 6.1); the caller gets an error instead of a key every attacker knows.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1 || size != kKeySize) {
    throw CryptoError("X25519 key agreement failed");
  }
  return out;
}

bool constantTimeEquals(ByteView a, ByteView b) {
  // Different lengths return at once; only the lengths affect timing.
  if (a.size() != b.size()) return false;
  // Two empty inputs are equal, and CRYPTO_memcmp is not called on pointers that may be null.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qm::crypto
