/*
 * Checks the relay credential helpers against the vectors of the IndependentVectorsTest fixture:
 * the auth values, device-id masking and code lookup hashes, and the wrapping of a relay secret
 * under a key derived from a code. Wrapping is checked in both directions. unwrapRelaySecret must
 * open the fixture's wrapped texts, and wrapRelaySecret's output must open under the fixture's
 * wrap key with plain aesGcmDecrypt. Every unwrap failure is expected to return the empty text
 * rather than throw.
 */
#include "crypto/RelayCredentials.h"

#include <gtest/gtest.h>

#include "CryptoFixtures.h"
#include "crypto/Derivations.h"
#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

using test::hexBytes;

using RelayCredentialsTest = test::IndependentVectorsTest;

TEST_F(RelayCredentialsTest, HashesMatchIndependentVectors) {
  for (const auto& v : hashVectors_["credentials"]) {
    const std::string secret = v["secret"];
    EXPECT_EQ(relayAuth(secret), v["relay_auth"]);
    EXPECT_EQ(relayAuthDigest(secret), v["relay_auth_digest"]);
    EXPECT_EQ(maskDeviceId(v["device_id"].get<std::string>(), secret), v["masked_device_id"]);
  }
  for (const auto& v : hashVectors_["codes"]) {
    EXPECT_EQ(codeLookupHash(v["code"].get<std::string>()), v["code_lookup_hash"]);
  }
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(RelayCredentialsTest, WithoutARelaySecretTheDeviceIdStaysBare) {
  EXPECT_EQ(maskDeviceId("6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f", std::nullopt), "6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f");
  // An empty secret is not treated as no secret: the id is still replaced, here by its SHA-256
  // hex.
  EXPECT_EQ(maskDeviceId("device", std::string_view("")), sha256Hex("device"));
}

TEST_F(RelayCredentialsTest, UnwrapsSecretsWrappedByTheIndependentImplementation) {
  for (const auto& v : cipherVectors_["wrapped"]) {
    EXPECT_EQ(unwrapRelaySecret(v["wrapped"].get<std::string>(), v["code"].get<std::string>()), v["secret"]);
  }
}

TEST_F(RelayCredentialsTest, WrapsSoThatTheIndependentWrapKeyOpensIt) {
  for (const auto& v : cipherVectors_["wrapped"]) {
    const std::string secret = v["secret"];
    const std::string wrapped = wrapRelaySecret(secret, v["code"].get<std::string>());
    const auto raw = base64Decode(wrapped);
    ASSERT_TRUE(raw);
    // The decoded text is the nonce, then a ciphertext as long as the secret, then the tag, with
    // no other framing.
    ASSERT_EQ(raw->size(), kNonceSize + secret.size() + kTagSize);
    const ByteView all(*raw);
    // first and subspan split the nonce from the sealed rest, which aesGcmDecrypt takes with the
    // tag at its end.
    const auto opened = aesGcmDecrypt(hexBytes(v["relay_wrap_key"]), all.first(kNonceSize), all.subspan(kNonceSize));
    ASSERT_TRUE(opened);
    EXPECT_EQ(toText(*opened), secret);
    EXPECT_EQ(unwrapRelaySecret(wrapped, v["code"].get<std::string>()), secret);
  }
}

TEST_F(RelayCredentialsTest, EveryUnwrapFailureGivesTheEmptyText) {
  const std::string code = "ABCD2345EFGH";
  const std::string wrapped = wrapRelaySecret("relay-secret", code);
  Bytes flipped = *base64Decode(wrapped);
  // "relay-secret" is 12 bytes, so the decoded text is 12 + 12 + 16 = 40 bytes, and index 20 falls
  // inside the ciphertext after the nonce.
  flipped[20] ^= 0x04;
  // Valid AES-GCM under the right key, but the plaintext is not UTF-8.
  const SecretBytes key = relayWrapKey(code);
  Bytes notUtf8 = Bytes(12, 9);
  const Bytes sealedBad = aesGcmEncrypt(key, notUtf8, Bytes{0xff, 0xfe});
  // Prefixing the 12-byte nonce gives the same layout as wrapRelaySecret's output, so only the
  // non-UTF-8 plaintext can cause the failure.
  notUtf8.insert(notUtf8.end(), sealedBad.begin(), sealedBad.end());

  struct Case {
    const char* name;
    std::string wrapped;
    std::string code;
  };
  // 27 bytes is one short of a nonce plus a tag; 28 zero bytes has that length but no valid tag.
  // The lower-case code shows that codes are not folded to upper case before the key is derived.
  const Case cases[] = {
      {"another code", wrapped, "23456789ABCD"},
      {"lower-case code", wrapped, "abcd2345efgh"},
      {"flipped byte", base64Encode(flipped), code},
      {"27 bytes", base64Encode(Bytes(27, 1)), code},
      {"28 zero bytes", base64Encode(Bytes(28, 0)), code},
      {"not Base64", "%%%%", code},
      {"empty", "", code},
      {"invalid UTF-8 inside", base64Encode(notUtf8), code},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrapRelaySecret(c.wrapped, c.code), "") << c.name;
}

}  // namespace
}  // namespace qm::crypto
