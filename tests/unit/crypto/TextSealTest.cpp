/*
 * Checks text sealing against fixture vectors from an independent implementation. It covers
 * opening their ciphertexts, producing the same padded block under a fresh random nonce, sizing
 * blocks from UTF-8 byte counts, and turning every failure to open into the kDecryptionFailed
 * sentinel. Sealed output is decrypted with the raw aesGcmDecrypt primitive, so the padded layout
 * is compared directly rather than only through openText.
 */
#include "crypto/TextSeal.h"

#include <gtest/gtest.h>

#include "CryptoFixtures.h"
#include "crypto/Primitives.h"
#include "util/Base64.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

using test::hexBytes;

class TextSealTest : public ::testing::Test {
 protected:
  nlohmann::json vectors_ = test::loadCryptoFixture("cipher_vectors.json");
  // The seal key is decoded from the fixture's hex; every test in this file seals and opens with
  // it unless a case swaps in another key.
  Bytes key_ = hexBytes(vectors_["seal_key"]);
};

TEST_F(TextSealTest, OpensTextsSealedByTheIndependentImplementation) {
  for (const auto& v : vectors_["sealed"]) {
    EXPECT_EQ(openText(v["ciphertext"].get<std::string>(), v["nonce"].get<std::string>(), key_), v["text"])
        << v["name"];
  }
}

TEST_F(TextSealTest, SealsIntoTheSamePaddedBlockAsTheIndependentImplementation) {
  // Our nonce is random, so the ciphertext differs; the block under it must be byte-identical.
  for (const auto& v : vectors_["sealed"]) {
    const std::string text = v["text"];
    const SealedText sealed = sealText(text, key_);
    // Both fields come back as Base64 text; a failed decode gives an empty optional, which the
    // ASSERT below catches before anything is dereferenced.
    const auto ciphertext = base64Decode(sealed.ciphertext);
    const auto nonce = base64Decode(sealed.nonce);
    ASSERT_TRUE(ciphertext && nonce) << v["name"];
    EXPECT_EQ(nonce->size(), kNonceSize);
    EXPECT_EQ(sealed.nonce.size(), 16u);
    // The GCM tag follows the block in the ciphertext, so its length is the vector's block size
    // plus kTagSize.
    EXPECT_EQ(ciphertext->size(), v["block_size"].get<std::size_t>() + kTagSize) << v["name"];
    const auto block = aesGcmDecrypt(key_, *nonce, *ciphertext);
    ASSERT_TRUE(block) << v["name"];
    // Comparing the decrypted block in hex checks the padding bytes too, not only the text they
    // carry.
    EXPECT_EQ(toHex(*block), v["block"]) << v["name"];
    EXPECT_EQ(openText(sealed, key_), text);
  }
}

TEST_F(TextSealTest, BlockSizesFollowUtf8ByteCounts) {
  struct Case {
    std::size_t bytes;
    std::size_t block;
  };
  // The sizes fit a block holding the text plus four bytes, rounded up to a multiple of 256: 252 +
  // 4 = 256 fits one block, 253 + 4 = 257 needs 512, and 509 + 4 = 513 needs 768.
  for (const auto& c : {Case{0, 256}, Case{252, 256}, Case{253, 512}, Case{508, 512}, Case{509, 768}}) {
    EXPECT_EQ(sealedBlockSize(c.bytes), c.block) << c.bytes;
  }
  // An empty text still gets a full 256-byte block; with the tag that is 272 bytes, or 91 Base64
  // groups of four characters, hence 364.
  const SealedText empty = sealText("", key_);
  EXPECT_EQ(empty.ciphertext.size(), 364u);  // Base64 of 256 + 16 bytes
  EXPECT_EQ(empty.nonce.size(), 16u);
  // Two seals of the same text must draw different nonces.
  EXPECT_NE(sealText("same", key_).nonce, sealText("same", key_).nonce);
}

TEST_F(TextSealTest, OpeningFallsBackForBodiesWithoutAValidPrefix) {
  for (const auto& v : vectors_["fallbacks"]) {
    // A null "expected" in the fixture means opening must give the sentinel.
    const std::string expected = v["expected"].is_null() ? std::string(kDecryptionFailed) : v["expected"].get<std::string>();
    EXPECT_EQ(openText(v["ciphertext"].get<std::string>(), v["nonce"].get<std::string>(), key_), expected)
        << v["name"];
  }
}

TEST_F(TextSealTest, EveryFailureGivesTheSentinel) {
  const SealedText sealed = sealText("hello", key_);
  Bytes raw = *base64Decode(sealed.ciphertext);
  // Flipping one ciphertext bit, or the top bit of the nonce's first byte, must make the GCM tag
  // check fail.
  raw[10] ^= 0x01;
  Bytes nonce = *base64Decode(sealed.nonce);
  nonce[0] ^= 0x80;
  const Bytes otherKey(32, 0x42);

  struct Case {
    const char* name;
    std::string ciphertext;
    std::string nonce;
    Bytes key;
  };
  const Case cases[] = {
      {"wrong key", sealed.ciphertext, sealed.nonce, otherKey},
      {"changed nonce", sealed.ciphertext, base64Encode(nonce), key_},
      {"flipped ciphertext bit", base64Encode(raw), sealed.nonce, key_},
      {"key of 31 bytes", sealed.ciphertext, sealed.nonce, Bytes(key_.begin(), key_.end() - 1)},
      {"empty key", sealed.ciphertext, sealed.nonce, {}},
      {"ciphertext not Base64", "***", sealed.nonce, key_},
      {"nonce not Base64", sealed.ciphertext, "not base64!", key_},
      {"URL-safe alphabet", "-_" + sealed.ciphertext.substr(2), sealed.nonce, key_},
      {"nonce of 8 bytes", sealed.ciphertext, base64Encode(Bytes(8, 1)), key_},
      {"shorter than a tag", base64Encode(Bytes(15, 1)), sealed.nonce, key_},
      {"empty texts", "", "", key_},
  };
  for (const auto& c : cases) {
    // None of these throws: bad Base64, the URL-safe alphabet, wrong key or nonce lengths and a
    // body shorter than a tag all end in the same sentinel as a failed tag check.
    EXPECT_EQ(openText(c.ciphertext, c.nonce, c.key), kDecryptionFailed) << c.name;
  }
}

TEST_F(TextSealTest, SealingNeedsA32ByteKey) {
  // Unlike opening, which answers a bad key with the sentinel, sealing throws CryptoError for keys
  // of 16 and 33 bytes, one on either side of 32.
  EXPECT_THROW(sealText("x", Bytes(16, 1)), CryptoError);
  EXPECT_THROW(sealText("x", Bytes(33, 1)), CryptoError);
}

}  // namespace
}  // namespace qm::crypto
