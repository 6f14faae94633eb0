#include "crypto/EnvelopeSignature.h"

#include <gtest/gtest.h>

#include "CryptoFixtures.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

using nlohmann::json;

class EnvelopeSignatureTest : public ::testing::Test {
 protected:
  json vectors_ = test::loadCryptoFixture("hash_vectors.json")["envelopes"];
  std::string secret_ = vectors_["secret"];
};

TEST_F(EnvelopeSignatureTest, SignaturesMatchTheIndependentCanonicalForm) {
  // Each group holds envelopes that differ only in stripped keys or key order, at any depth;
  // they all sign to the group's one signature. Non-BMP keys, control characters and an
  // envelope made only of stripped keys (signed over "{}") are groups of their own.
  for (const auto& group : vectors_["groups"]) {
    for (const auto& envelope : group["envelopes"]) {
      EXPECT_EQ(signEnvelope(envelope, secret_), group["sig"]) << group["name"] << ": " << envelope.dump();
      json signedEnvelope = envelope;
      signedEnvelope["sig"] = group["sig"];
      EXPECT_TRUE(verifyEnvelope(signedEnvelope, {secret_})) << group["name"];
    }
  }
}

TEST_F(EnvelopeSignatureTest, StripsTheMapsOfListsButCopiesListsInsideListsWhole) {
  const struct {
    const char* envelope;
    const char* stripped;
  } cases[] = {
      // A list's map elements are stripped, and so are the maps below them.
      {R"({"a":[{"id":1,"b":[{"room_id":2,"c":3}, 4]}],"sig":"x","created_at":"t"})", R"({"a":[{"b":[{"c":3}, 4]}]})"},
      // A list inside a list is an "other element": copied unchanged, maps and all.
      {R"({"a":[[{"device_id":2,"c":3}]]})", R"({"a":[[{"device_id":2,"c":3}]]})"},
      {R"({"a":[1,[[{"sig":"s"}]],{"id":"x"}]})", R"({"a":[1,[[{"sig":"s"}]],{}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stripEnvelope(json::parse(c.envelope)), json::parse(c.stripped)) << c.envelope;
  }
}

TEST_F(EnvelopeSignatureTest, VerifiesAgainstAnyAcceptedSecret) {
  json envelope = {{"type", "receipt"}, {"entry_ids", {"a", "b"}}};
  envelope["sig"] = signEnvelope(envelope, "old-secret");
  EXPECT_TRUE(verifyEnvelope(envelope, {"new-secret", "old-secret"}));
  EXPECT_FALSE(verifyEnvelope(envelope, {"new-secret"}));
  EXPECT_FALSE(verifyEnvelope(envelope, {}));

  json changed = envelope;
  changed["entry_ids"].push_back("c");
  EXPECT_FALSE(verifyEnvelope(changed, {"old-secret"}));
}

TEST_F(EnvelopeSignatureTest, OddEnvelopesVerifyAsFalseWithoutThrowing) {
  json envelope = {{"type", "event"}};
  const std::string sig = signEnvelope(envelope, secret_);
  std::string upper = sig;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  json deep = json::object();
  json* cursor = &deep;
  for (int i = 0; i < 500; ++i) cursor = &((*cursor)["n"] = json::object());
  deep["sig"] = sig;

  const json cases[] = {
      envelope,                                            // no "sig"
      json{{"type", "event"}, {"sig", nullptr}},           // "sig" not a text
      json{{"type", "event"}, {"sig", 42}},
      json{{"type", "event"}, {"sig", upper}},             // signatures are lower-case hex
      json{{"type", "event"}, {"sig", sig.substr(1)}},
      json::array({sig}),                                  // not an object
      json(sig),
      json(nullptr),
      deep,                                                // nested beyond the canonical limit
  };
  for (const auto& c : cases) EXPECT_FALSE(verifyEnvelope(c, {secret_}));
  EXPECT_THROW(signEnvelope(json::array(), secret_), std::invalid_argument);
  EXPECT_THROW(signEnvelope(deep, secret_), std::invalid_argument);
}

TEST_F(EnvelopeSignatureTest, BatchVerificationKeepsOrder) {
  json good = {{"type", "event"}, {"n", 1}};
  good["sig"] = signEnvelope(good, secret_);
  json bad = good;
  bad["n"] = 2;
  EXPECT_EQ(verifyEnvelopes({good, bad, json(nullptr), good}, {secret_}), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(verifyEnvelopes({}, {secret_}).empty());
}

}  // namespace
}  // namespace qm::crypto
