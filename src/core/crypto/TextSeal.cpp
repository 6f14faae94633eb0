/*
 * Seals a text inside a padded block under AES-256-GCM with a fresh nonce. The block holds a
 * 4-byte big-endian length, the text, then padding up to a multiple of kSealBlockSize, so the
 * ciphertext hides the exact length. openText reverses this and returns kDecryptionFailed instead
 * of throwing.
 */
#include "crypto/TextSeal.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "crypto/NonceSource.h"
#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/SecretBytes.h"
#include "util/Utf8.h"

namespace qm::crypto {

std::size_t sealedBlockSize(std::size_t textBytes) {
  // Rounds text plus the 4-byte header up to whole blocks: a text of kSealBlockSize − 4 bytes
  // fills one block, and one more byte needs two.
  return kSealBlockSize * ((textBytes + 4 + kSealBlockSize - 1) / kSealBlockSize);
}

SealedText sealText(std::string_view plaintext, ByteView key) {
  if (key.size() != kKeySize) throw CryptoError("Sealing key must be 32 bytes");
  const std::size_t n = plaintext.size();
  // Keeps n within the 32-bit length header with room for the rounding up.
  if (n > std::numeric_limits<std::uint32_t>::max() - kSealBlockSize) throw CryptoError("Text too large to seal");
  SecretBytes block(sealedBlockSize(n));
  // Length header, big-endian: a 300-byte text is stored as 00 00 01 2C.
  block.data()[0] = static_cast<std::uint8_t>(n >> 24);
  block.data()[1] = static_cast<std::uint8_t>(n >> 16);
  block.data()[2] = static_cast<std::uint8_t>(n >> 8);
  block.data()[3] = static_cast<std::uint8_t>(n);
  std::copy(plaintext.begin(), plaintext.end(), block.data() + 4);

  const Bytes nonce = freshNonce();
  const Bytes sealed = aesGcmEncrypt(key, nonce, block);
  return SealedText{base64Encode(sealed), base64Encode(nonce)};
}

namespace {

std::string openOrThrow(std::string_view ciphertext, std::string_view nonceText, ByteView key) {
  const auto sealed = base64Decode(ciphertext);
  const auto nonce = base64Decode(nonceText);
  if (!sealed || !nonce || nonce->size() != kNonceSize || key.size() != kKeySize) {
    return std::string(kDecryptionFailed);
  }
  const auto opened = aesGcmDecrypt(key, *nonce, *sealed);
  if (!opened) return std::string(kDecryptionFailed);
  const SecretBytes plain(std::move(*opened));
  const auto* p = plain.data();
  const std::size_t size = plain.size();

  std::string_view text(reinterpret_cast<const char*>(p), size);
  // The header is used only when its length fits in the bytes after it; otherwise the whole
  // plaintext is checked as text.
  if (size >= 4) {
    const std::uint64_t length = (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) |
                                 (std::uint64_t{p[2]} << 8) | std::uint64_t{p[3]};
    if (length <= size - 4) text = text.substr(4, static_cast<std::size_t>(length));
  }
  if (!isStrictUtf8(text)) return std::string(kDecryptionFailed);
  return std::string(text);
}

}  // namespace

std::string openText(std::string_view ciphertext, std::string_view nonce, ByteView key) {
  try {
    return openOrThrow(ciphertext, nonce, key);
  } catch (...) {
    return std::string(kDecryptionFailed);
  }
}

}  // namespace qm::crypto
