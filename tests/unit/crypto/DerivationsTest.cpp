/*
 * Checks the pure crypto derivations against vectors made by independent implementations, loaded
 * from hash_vectors.json and cipher_vectors.json through IndependentVectorsTest. The cases cover
 * the room message key and relay secret, the keys and proof derived from a join code, the
 * six-digit SAS, X25519 pairing from both sides, opening an invite, public-key signatures, and the
 * JSON wire form of public keys.
 */
#include "crypto/Derivations.h"

#include <gtest/gtest.h>

#include "CryptoFixtures.h"
#include "crypto/KeyAgreement.h"
#include "crypto/TextSeal.h"
#include "util/Base64.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

using test::hexBytes;

using DerivationsTest = test::IndependentVectorsTest;

TEST_F(DerivationsTest, RoomKeysMatchIndependentVectors) {
  for (const auto& v : hashVectors_["derivations"]) {
    const Bytes master = hexBytes(v["master_secret"]);
    EXPECT_EQ(toHex(deriveMessageKey(master)), v["message_key"]);
    const std::string relaySecret = deriveRelaySecret(master, v["room_id"].get<std::string>());
    EXPECT_EQ(relaySecret, v["relay_secret"]);
    // Every vector's relay secret has the same fixed length of 44 characters.
    EXPECT_EQ(relaySecret.size(), 44u);
    // The message key is exactly HKDF of the master secret with quillmere-ciphertext-v1 as its
    // info text.
    EXPECT_EQ(toHex(hkdf(master, "quillmere-ciphertext-v1")), v["message_key"]);
  }
}

TEST_F(DerivationsTest, JoinCodeDerivationsMatchIndependentVectors) {
  for (const auto& v : hashVectors_["codes"]) {
    const std::string code = v["code"];
    EXPECT_EQ(toHex(relayWrapKey(code)), v["relay_wrap_key"]) << code;
    EXPECT_EQ(toHex(derivePairingKey(code)), v["pairing_key"]) << code;
    EXPECT_EQ(codeProof(code), v["code_proof"]) << code;
  }
}

TEST_F(DerivationsTest, SasMatchesIndependentVectorsAndKeepsLeadingZeros) {
  bool sawLowValue = false;
  for (const auto& v : hashVectors_["sas"]) {
    // The SAS is six characters with leading zeros kept; for example, a value of 42 must appear as
    // 000042, not 42.
    const std::string sas = computeSas(hexBytes(v["shared_secret"]));
    EXPECT_EQ(sas, v["sas"]);
    EXPECT_EQ(sas.size(), 6u);
    sawLowValue = sawLowValue || sas[0] == '0';
  }
  // Without a vector below 100000, dropping leading zeros would go unnoticed.
  EXPECT_TRUE(sawLowValue) << "the vectors must include a value below 100000";
}

TEST_F(DerivationsTest, SasRefusesAnythingButA32ByteSecret) {
  // Only exactly 32 bytes are accepted; 0, 31 and 64 bytes all give ERROR.
  EXPECT_EQ(computeSas({}), "ERROR");
  EXPECT_EQ(computeSas(Bytes(31, 1)), "ERROR");
  EXPECT_EQ(computeSas(Bytes(64, 1)), "ERROR");
}

TEST_F(DerivationsTest, PairingOfTheIndependentImplementationAgrees) {
  for (const auto& v : cipherVectors_["pairings"]) {
    X25519KeyPair host{SecretBytes(hexBytes(v["host_private"])), hexBytes(v["host_public"])};
    X25519KeyPair guest{SecretBytes(hexBytes(v["guest_private"])), hexBytes(v["guest_public"])};
    // Each side combines its own private key with the other's public key, and both must reach the
    // vector's shared secret.
    const SecretBytes hostShared = computeSharedSecret(host, guest.publicKey);
    const SecretBytes guestShared = computeSharedSecret(guest, host.publicKey);
    EXPECT_EQ(toHex(hostShared), v["shared_secret"]);
    EXPECT_EQ(toHex(guestShared), v["shared_secret"]);
    EXPECT_EQ(computeSas(hostShared), v["sas"]);
  }
}

TEST_F(DerivationsTest, OpensTheIndependentInvite) {
  const auto& invite = cipherVectors_["invite"];
  const SecretBytes key = derivePairingKey(invite["code"].get<std::string>());
  EXPECT_EQ(openText(invite["name"]["ciphertext"].get<std::string>(), invite["name"]["nonce"].get<std::string>(), key),
            invite["room_name"]);
  const std::string identity =
      openText(invite["identity"]["ciphertext"].get<std::string>(), invite["identity"]["nonce"].get<std::string>(), key);
  // The identity opens to Base64 text, which decodes to the host's public key.
  const auto hostKey = base64Decode(identity);
  ASSERT_TRUE(hostKey);
  EXPECT_EQ(toHex(*hostKey), invite["host_public"]);
}

TEST_F(DerivationsTest, PublicKeySignaturesMatchIndependentVectors) {
  for (const auto& v : hashVectors_["public_key_signatures"]) {
    const std::string code = v["code"];
    const Bytes key = hexBytes(v["public_key"]);
    const std::string signature = v["signature"];
    EXPECT_EQ(signPublicKey(code, key), signature);
    EXPECT_TRUE(verifyPublicKeySignature(code, key, signature));

    // Signatures compare as exact lower-case text, so the upper-cased copy must fail.
    std::string upper = signature;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Bytes otherKey = key;
    // Flips the low bit of byte 31, the last byte of the 32-byte key.
    otherKey[31] ^= 1;
    EXPECT_FALSE(verifyPublicKeySignature(code, key, upper));
    EXPECT_FALSE(verifyPublicKeySignature(code, otherKey, signature));
    EXPECT_FALSE(verifyPublicKeySignature("ZZZZZZZZZZZZ", key, signature));
    // A signature cut to 63 characters is also rejected.
    EXPECT_FALSE(verifyPublicKeySignature(code, key, signature.substr(0, 63)));
  }
}

TEST_F(DerivationsTest, PublicKeysTravelAsArraysOf32Integers) {
  const X25519KeyPair pair = generateKeyPair();
  EXPECT_EQ(pair.privateKey.size(), 32u);
  const auto wire = publicKeyToJson(pair.publicKey);
  ASSERT_TRUE(wire.is_array());
  EXPECT_EQ(wire.size(), 32u);
  EXPECT_EQ(publicKeyFromJson(wire), pair.publicKey);

  using nlohmann::json;
  auto withElement = [&](json element) {
    auto copy = publicKeyToJson(pair.publicKey);
    copy[5] = std::move(element);
    return copy;
  };
  auto tooLong = publicKeyToJson(pair.publicKey);
  tooLong.push_back(0);
  auto tooShort = publicKeyToJson(pair.publicKey);
  tooShort.erase(tooShort.size() - 1);
  // Rejected here: an empty array, a string, elements outside 0 to 255, a fraction, a string or
  // null element, a nested array, and arrays of 33 or 31 elements.
  const json rejected[] = {
      json::array(),    json(std::string(32, 'a')), withElement(256),     withElement(-1), withElement(1.5),
      withElement("7"), withElement(nullptr),       withElement(json::array()), tooLong,   tooShort,
  };
  for (const auto& value : rejected) EXPECT_FALSE(publicKeyFromJson(value)) << value.dump();
}

}  // namespace
}  // namespace qm::crypto
