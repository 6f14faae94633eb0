/*
 * Checks the cookie hash helpers against fixed digests and checks the size rule of readTorCookie.
 * The cookie is the bytes 0 to 31, and each nonce is 32 copies of a single byte.
 */
#include "network/tor/TorCookieAuth.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"
#include "util/Hex.h"

namespace qm {
namespace {

// Expected values computed independently with Python's hmac module:
//   hmac.new(b"Tor safe cookie authentication server-to-controller hash",
//            bytes(range(32)) + b"\x11" * 32 + b"\x22" * 32, hashlib.sha256).hexdigest()
TEST(TorCookieAuthTest, HashesMatchAnIndependentComputation) {
  Bytes cookie(32);
  for (std::size_t i = 0; i < cookie.size(); ++i) cookie[i] = static_cast<std::uint8_t>(i);
  const Bytes clientNonce(32, 0x11);
  const Bytes serverNonce(32, 0x22);
  // Both hashes take the same three inputs but must give different digests, so swapping the two
  // helpers would fail here.
  EXPECT_EQ(toHex(safeCookieServerHash(cookie, clientNonce, serverNonce)),
            "2aecbf4d284befddbbacc3817b41959eda061ac7e156db0c734cb28aa5e903ed");
  EXPECT_EQ(toHex(safeCookieClientHash(cookie, clientNonce, serverNonce)),
            "eea571786a3fd103b6aa1ffa46249c4c850c509d0c84c550ed9e41477511d2ba");
}

TEST(TorCookieAuthTest, OnlyAThirtyTwoByteCookieIsRead) {
  test::TempDir folder;
  const auto write = [&](std::size_t size) {
    const auto file = folder / ("cookie" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << std::string(size, 'c');
    return file;
  };
  // Exactly 32 bytes are accepted. One byte fewer, one byte more or a missing file each throw
  // runtime_error.
  EXPECT_EQ(readTorCookie(write(32)).size(), 32u);
  EXPECT_THROW(readTorCookie(write(31)), std::runtime_error);
  EXPECT_THROW(readTorCookie(write(33)), std::runtime_error);
  EXPECT_THROW(readTorCookie(folder / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace qm
