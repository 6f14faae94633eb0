// Tor control-port authentication by the SAFECOOKIE method: both sides prove that they know the
// 32-byte cookie that Tor wrote into our state folder, and the cookie itself never travels, so a
// listener posing as our Tor learns nothing it could replay. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <filesystem>

#include "util/Bytes.h"
#include "util/SecretBytes.h"

namespace qm {

inline constexpr std::size_t kTorCookieBytes = 32;
inline constexpr std::size_t kTorNonceBytes = 32;

// HMAC-SHA256 keyed "Tor safe cookie authentication server-to-controller hash" over
// cookie | client nonce | server nonce: what Tor must answer to AUTHCHALLENGE.
Bytes safeCookieServerHash(ByteView cookie, ByteView clientNonce, ByteView serverNonce);
// The same with "Tor safe cookie authentication controller-to-server hash": what we send with
// AUTHENTICATE.
Bytes safeCookieClientHash(ByteView cookie, ByteView clientNonce, ByteView serverNonce);

// Reads the cookie file; throws std::runtime_error unless it holds exactly 32 bytes.
SecretBytes readTorCookie(const std::filesystem::path& file);

}  // namespace qm
