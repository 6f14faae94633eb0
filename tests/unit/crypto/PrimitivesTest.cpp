/*
 * Known-answer tests for the crypto primitives: X25519 scalar multiplication and public keys, HKDF
 * and PBKDF2 over SHA-256, AES-256-GCM sealing, SHA-256, HMAC-SHA-256 and a constant-time
 * comparison. Vectors are written as hex, turned into bytes with hexBytes, and results are
 * compared as hex through toHex, so a mismatch shows both values as text. The tests also fix the
 * error contract. Wrong input sizes and degenerate X25519 results throw CryptoError, while a
 * failed AES-GCM authentication gives an empty result.
 */
#include "crypto/Primitives.h"

#include <gtest/gtest.h>

#include "CryptoFixtures.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

using test::hexBytes;

// Returns an inclusive byte range. The counter is unsigned rather than uint8_t because range(0xb0,
// 0xff) is used below: a uint8_t counter would wrap from 0xff to 0, so b <= 0xff would never
// become false.
Bytes range(std::uint8_t from, std::uint8_t to) {
  Bytes out;
  for (unsigned b = from; b <= to; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(PrimitivesTest, X25519MatchesRfc7748ScalarMultiplication) {
  // RFC 7748 section 5.2. The second u-coordinate has its top bit set, which must be masked.
  struct Case {
    const char* scalar;
    const char* u;
    const char* out;
  };
  const Case cases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : cases) {
    // x25519 takes the scalar first and the peer's u-coordinate second.
    EXPECT_EQ(toHex(x25519(hexBytes(c.scalar), hexBytes(c.u))), c.out) << c.scalar;
  }
}

TEST(PrimitivesTest, X25519IteratedAsInRfc7748) {
  // k = u = 9; then k, u = X25519(k, u), k for 1 and 1000 rounds.
  Bytes k(32, 0);
  Bytes u(32, 0);
  k[0] = 9;
  u[0] = 9;
  // Each round, u takes the previous k and k takes the output; u must copy k before k is
  // overwritten.
  for (int round = 1; round <= 1000; ++round) {
    SecretBytes next = x25519(k, u);
    u = k;
    // x25519 returns SecretBytes, so its bytes are copied into the plain Bytes k for the next
    // round and for toHex.
    k.assign(next.view().begin(), next.view().end());
    if (round == 1) {
      EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(PrimitivesTest, X25519DiffieHellmanOfRfc7748Section6) {
  const Bytes alicePrivate = hexBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bobPrivate = hexBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const Bytes alicePublic = x25519PublicKey(alicePrivate);
  const Bytes bobPublic = x25519PublicKey(bobPrivate);
  EXPECT_EQ(toHex(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(toHex(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  // Each private key combined with the other side's public key must give the same shared value.
  EXPECT_EQ(toHex(x25519(alicePrivate, bobPublic)), shared);
  EXPECT_EQ(toHex(x25519(bobPrivate, alicePublic)), shared);
}

TEST(PrimitivesTest, X25519RefusesBadPeerKeys) {
  const Bytes priv = hexBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  // Wrong sizes throw rather than being padded or cut: 31 or 33 bytes for the peer key, 16 bytes
  // for the private key.
  EXPECT_THROW(x25519(priv, Bytes(31, 1)), CryptoError);
  EXPECT_THROW(x25519(priv, Bytes(33, 1)), CryptoError);
  EXPECT_THROW(x25519(Bytes(16, 1), Bytes(32, 9)), CryptoError);
  // Low-order points give the all-zero output, which is refused rather than used as a key.
  EXPECT_THROW(x25519(priv, Bytes(32, 0)), CryptoError);
  // u = 1 in the little-endian encoding: only byte 0 is set.
  Bytes one(32, 0);
  one[0] = 1;
  EXPECT_THROW(x25519(priv, one), CryptoError);
}

TEST(PrimitivesTest, HkdfMatchesRfc5869) {
  struct Case {
    Bytes ikm;
    Bytes salt;
    Bytes info;
    std::size_t length;
    const char* okm;
  };
  // Lengths 42 and 82 are not multiples of the 32-byte SHA-256 output, so the last expansion block
  // is cut: 42 = 32 + 10 and 82 = 2 × 32 + 18.
  const Case cases[] = {
      {Bytes(22, 0x0b), range(0x00, 0x0c), range(0xf0, 0xf9), 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8367"
       "793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      // Zero-length salt and info: the empty salt is the RFC's absent salt.
      {Bytes(22, 0x0b), {}, {}, 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(hkdfSha256(c.ikm, c.salt, c.info, c.length)), c.okm);
  }
}

TEST(PrimitivesTest, Pbkdf2MatchesPublishedSha256Vectors) {
  struct Case {
    std::string password;
    std::string salt;
    unsigned iterations;
    std::size_t length;
    const char* derived;
  };
  using std::string_literals::operator""s;
  const Case cases[] = {
      // RFC 7914 section 11.
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      // The inputs of RFC 6070 with HMAC-SHA-256.
      {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {"pass\0word"s, "sa\0lt"s, 4096, 16, "89b69d0516f829893c696226650a8687"},
  };
  // Output lengths of 64, 40 and 16 bytes check how pbkdf2Sha256 joins and cuts 32-byte blocks;
  // for example, 40 bytes needs a second block of which 8 bytes are kept.
  for (const auto& c : cases) {
    EXPECT_EQ(toHex(pbkdf2Sha256(asBytes(c.password), asBytes(c.salt), c.iterations, c.length)), c.derived)
        << c.password << " " << c.iterations;
  }
}

TEST(PrimitivesTest, AesGcmMatchesNistVectors) {
  // Test cases 13 to 15 of the published GCM test vectors (AES-256, 96-bit IV, no associated data).
  struct Case {
    const char* key;
    const char* iv;
    const char* plaintext;
    const char* ciphertext;
    const char* tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
       "ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
       "bcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    // The sealed output is the ciphertext followed by the 16-byte tag, as the comparison shows;
    // with an empty plaintext it is the tag alone.
    const Bytes sealed = aesGcmEncrypt(hexBytes(c.key), hexBytes(c.iv), hexBytes(c.plaintext));
    EXPECT_EQ(toHex(sealed), std::string(c.ciphertext) + c.tag);
    // Decryption takes the sealed form back whole and yields a result that holds the plaintext
    // only when authentication succeeds.
    const auto opened = aesGcmDecrypt(hexBytes(c.key), hexBytes(c.iv), sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(toHex(*opened), c.plaintext);
  }
}

TEST(PrimitivesTest, AesGcmRejectsTamperingAndBadSizes) {
  const Bytes key(32, 7);
  const Bytes nonce(12, 3);
  const Bytes sealed = aesGcmEncrypt(key, nonce, toBytes("attack at dawn"));
  // Flipping the low bit of any single byte, in the ciphertext or in the tag, must fail
  // authentication.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes flipped = sealed;
    flipped[i] ^= 0x01;
    EXPECT_FALSE(aesGcmDecrypt(key, nonce, flipped)) << "byte " << i;
  }
  EXPECT_FALSE(aesGcmDecrypt(key, Bytes(12, 4), sealed));
  EXPECT_FALSE(aesGcmDecrypt(Bytes(32, 8), nonce, sealed));
  // 15 bytes is shorter than a tag alone, yet the result is empty rather than an exception.
  EXPECT_FALSE(aesGcmDecrypt(key, nonce, Bytes(15, 0)));
  // A 31- or 33-byte key or a 16-byte nonce throws CryptoError, unlike the empty result of a
  // failed tag.
  EXPECT_THROW(aesGcmEncrypt(Bytes(31, 7), nonce, sealed), CryptoError);
  EXPECT_THROW(aesGcmDecrypt(Bytes(33, 7), nonce, sealed), CryptoError);
  EXPECT_THROW(aesGcmEncrypt(key, Bytes(16, 3), sealed), CryptoError);
}

TEST(PrimitivesTest, ShaAndHmacKnownAnswers) {
  EXPECT_EQ(toHex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(toHex(sha256(asBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2, and an empty key (a relay secret may be the empty text).
  EXPECT_EQ(toHex(hmacSha256(asBytes("Jefe"), asBytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(toHex(hmacSha256({}, {})), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(PrimitivesTest, ConstantTimeEqualsComparesWholeValues) {
  EXPECT_TRUE(constantTimeEquals(std::string_view("abc"), std::string_view("abc")));
  EXPECT_TRUE(constantTimeEquals(std::string_view(""), std::string_view("")));
  EXPECT_FALSE(constantTimeEquals(std::string_view("abc"), std::string_view("abd")));
  // Different lengths compare unequal even when one value is a prefix of the other.
  EXPECT_FALSE(constantTimeEquals(std::string_view("abc"), std::string_view("abcd")));
  EXPECT_FALSE(constantTimeEquals(std::string_view("abc"), std::string_view("")));
}

}  // namespace
}  // namespace qm::crypto
