/*
 * Computes the two SAFECOOKIE proofs and loads the cookie. Both hashes are one HMAC-SHA256 over
 * cookie, client nonce and server nonce in that order, and they differ only in the key string, so
 * the proof Tor sends and the one sent back are different for the same inputs.
 */
#include "network/tor/TorCookieAuth.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "crypto/Primitives.h"

namespace qm {
namespace {

Bytes keyedHash(std::string_view key, ByteView cookie, ByteView clientNonce, ByteView serverNonce) {
  // Held as SecretBytes because it contains the cookie; it is sized to the sum of the parts, so
  // the copies fill it exactly.
  SecretBytes message(cookie.size() + clientNonce.size() + serverNonce.size());
  std::uint8_t* out = message.data();
  // The order is fixed at cookie, client nonce, server nonce; changing it would change every hash.
  for (ByteView part : {cookie, clientNonce, serverNonce}) out = std::copy(part.begin(), part.end(), out);
  return crypto::hmacSha256(asBytes(key), message);
}

}  // namespace

Bytes safeCookieServerHash(ByteView cookie, ByteView clientNonce, ByteView serverNonce) {
  return keyedHash("Tor safe cookie authentication server-to-controller hash", cookie, clientNonce, serverNonce);
}

Bytes safeCookieClientHash(ByteView cookie, ByteView clientNonce, ByteView serverNonce) {
  return keyedHash("Tor safe cookie authentication controller-to-server hash", cookie, clientNonce, serverNonce);
}

SecretBytes readTorCookie(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read the Tor control cookie");
  // One byte more than a cookie, to tell a longer file from a cookie.
  SecretBytes buffer(kTorCookieBytes + 1);
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  // Only exactly 32 bytes passes: a 31-byte file reads 31, and a longer file reads 33 into the
  // spare byte.
  if (in.gcount() != static_cast<std::streamsize>(kTorCookieBytes)) {
    throw std::runtime_error("The Tor control cookie does not hold 32 bytes");
  }
  // Returns only the first 32 bytes, leaving the spare byte behind.
  return SecretBytes(ByteView(buffer.data(), kTorCookieBytes));
}

}  // namespace qm
