// Sealing and opening texts with AES-256-GCM under a raw 32-byte key. Pure functions; any
// thread (CryptoService runs them on workers).
//
// The plaintext is padded into a block whose length is a multiple of 256 bytes, so the relay
// learns a message's length only in steps of 256:
//   offset 0, 4 bytes: n, the number of UTF-8 bytes of the text, big-endian
//   offset 4, n bytes: the text
//   then zero bytes up to 256 * ceil((n + 4) / 256)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/SealedText.h"
#include "util/Bytes.h"

namespace qm::crypto {

// What openText returns for every failure; callers compare against it.
inline constexpr std::string_view kDecryptionFailed = "[Decryption Failed]";

inline constexpr std::size_t kSealBlockSize = 256;

// The length of the padded block for a text of n UTF-8 bytes.
std::size_t sealedBlockSize(std::size_t textBytes);

// Fresh random nonce for every call. Throws CryptoError when the key is not 32 bytes.
SealedText sealText(std::string_view plaintext, ByteView key);

// The text, or exactly kDecryptionFailed on any failure (bad Base64, a nonce that is not 12
// bytes, a wrong key or key length, a tag mismatch, invalid UTF-8). Never throws.
//  - a plaintext shorter than 4 bytes is returned whole;
//  - a length prefix larger than the rest of the block means the body was sealed without the
//    prefix, and the whole plaintext is returned;
//  - otherwise the n bytes after the prefix are the text.
std::string openText(std::string_view ciphertext, std::string_view nonce, ByteView key);
inline std::string openText(const SealedText& sealed, ByteView key) {
  return openText(sealed.ciphertext, sealed.nonce, key);
}

}  // namespace qm::crypto
