/*
 * Pins the behaviour of the key bundle codec. encodeKeyBundle's output parses back field for
 * field, activeKeyIndex picks the active element, and parseKeyBundle rejects a whole bundle with a
 * KeyBundleError whose message tells which rule failed. Elements are built as nlohmann json, so a
 * single field can be removed or retyped before the bundle is dumped to text. messageOf turns each
 * parse into a string, so every case is a plain equality on the error text. isMasterSecretRef is
 * checked separately against near-miss references.
 */
#include "crypto/KeyBundle.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/Base64.h"

namespace qm::crypto {
namespace {

using nlohmann::json;

// Both references are accepted by the parser; several bad-reference cases below are kRefA with one
// detail changed.
const std::string kRefA = "master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b";
const std::string kRefB = "master_secret_1c7e9b5f-2a3d-4e4f-9b6c-7d8e9f0a1b2c";

// Builds one element with every field present and well typed. The default secret is 32 bytes of
// value 7, the size the parser requires, so each test changes only the field it is about.
json element(std::string ref, int active, std::string secret = base64Encode(Bytes(32, 7))) {
  return json{{"ref", std::move(ref)}, {"secret", std::move(secret)}, {"created", "2026-01-01T00:00:00.000Z"},
              {"retired", nullptr}, {"active", active}};
}

// Returns the KeyBundleError text, or "accepted" when parsing returns; any other exception escapes
// and fails the calling test.
std::string messageOf(const std::string& text) {
  try {
    parseKeyBundle(text);
  } catch (const KeyBundleError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(KeyBundleTest, EncodedBundlesParseBack) {
  std::vector<KeyBundleKey> keys;
  keys.push_back({kRefA, SecretBytes(Bytes(32, 1)), "2026-01-01T00:00:00.000Z", "2026-01-02T00:00:00.000Z", 0});
  keys.push_back({kRefB, SecretBytes(Bytes(32, 2)), "2026-01-02T00:00:00.000Z", std::nullopt, 1});
  const std::string text = encodeKeyBundle(keys);
  // rfind from position 0 can only match at index 0, so this is a prefix check: the text opens
  // with an array whose first object starts with the ref field.
  EXPECT_EQ(text.rfind(R"([{"ref":")", 0), 0u) << "fields keep their documented order";

  const auto parsed = parseKeyBundle(text);
  ASSERT_EQ(parsed.size(), 2u);
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(parsed[i].ref, keys[i].ref);
    EXPECT_TRUE(std::equal(parsed[i].secret.view().begin(), parsed[i].secret.view().end(), keys[i].secret.view().begin()));
    EXPECT_EQ(parsed[i].created, keys[i].created);
    EXPECT_EQ(parsed[i].retired, keys[i].retired);
    EXPECT_EQ(parsed[i].active, keys[i].active);
  }
  // Only the second key has active set to 1, so index 1 is expected.
  EXPECT_EQ(activeKeyIndex(parsed), 1u);
}

TEST(KeyBundleTest, ALaterActiveKeyWins) {
  const json bundle = json::array({element(kRefA, 1), element(kRefB, 1)});
  // Both elements carry active 1; the later one is chosen.
  EXPECT_EQ(activeKeyIndex(parseKeyBundle(bundle.dump())), 1u);
}

TEST(KeyBundleTest, OnlyTheNumberOneIsActive) {
  // Boolean true, the string "1", the number 2 and null each fail to count as active, so the
  // one-element bundle has no active key.
  for (const auto& active : {json(true), json("1"), json(2), json(nullptr)}) {
    json bundle = json::array({element(kRefA, 0)});
    bundle[0]["active"] = active;
    EXPECT_EQ(messageOf(bundle.dump()), "No active key in bundle") << active.dump();
  }
  json floating = json::array({element(kRefA, 0)});
  // 1.0 dumps as a floating-point literal and is still accepted, so a non-integer JSON number
  // equal to one counts as active.
  floating[0]["active"] = 1.0;
  EXPECT_EQ(messageOf(floating.dump()), "accepted");
}

TEST(KeyBundleTest, RejectsTheWholeBundleForOneBadElement) {
  // A peer must never choose which secure-store key we write, nor hand us a key of another size.
  const std::vector<std::pair<std::string, std::string>> badRefs = {
      {"vault_database_key", "Key bundle names an invalid key reference"},
      {"../x", "Key bundle names an invalid key reference"},
      {"master_secret_0B6D8A4E-1F2C-4D3E-8A5B-6C7D8E9F0A1B", "Key bundle names an invalid key reference"},
      {"master_secret_0b6d8a4e-1f2c-1d3e-8a5b-6c7d8e9f0a1b", "Key bundle names an invalid key reference"},
      {"master_secret_", "Key bundle names an invalid key reference"},
      {"pending_3f2504e0-4f89-41d3-9a0c-0305e82c3301", "Key bundle names an invalid key reference"},
      {"qm_passlock_v1", "Key bundle names an invalid key reference"},
  };
  for (const auto& [ref, message] : badRefs) {
    // The bad reference sits in the second, inactive element after a valid active one, so the
    // expected error shows that one bad element rejects the whole bundle.
    const json bundle = json::array({element(kRefA, 1), element(ref, 0)});
    EXPECT_EQ(messageOf(bundle.dump()), message) << ref;
  }

  struct Case {
    const char* name;
    json bundle;
    const char* message;
  };
  // A missing or non-string ref reports the reference error, while a missing created or a numeric
  // retired reports the generic malformed message.
  json noRef = element(kRefA, 1);
  noRef.erase("ref");
  json numericRef = element(kRefA, 1);
  numericRef["ref"] = 5;
  json noCreated = element(kRefA, 1);
  noCreated.erase("created");
  json numericRetired = element(kRefA, 1);
  numericRetired["retired"] = 3;
  json missingSecret = element(kRefA, 1);
  missingSecret.erase("secret");
  // The URL-safe case uses 0xfb bytes. Each three-byte group splits into the 6-bit values 62, 63,
  // 47 and 59, and 62 and 63 are where the URL-safe alphabet differs from the standard one, so the
  // text is not standard Base64. A secret that fails to decode gets the same message as a
  // wrong-sized one.
  const Case cases[] = {
      {"secret of 31 bytes", json::array({element(kRefA, 1, base64Encode(Bytes(31, 1)))}), "Key bundle secret is not 32 bytes"},
      {"secret of 33 bytes", json::array({element(kRefA, 1, base64Encode(Bytes(33, 1)))}), "Key bundle secret is not 32 bytes"},
      {"secret not Base64", json::array({element(kRefA, 1, "not base64")}), "Key bundle secret is not 32 bytes"},
      {"URL-safe secret", json::array({element(kRefA, 1, base64Encode(Bytes(32, 0xfb), Base64Alphabet::UrlSafe))}),
       "Key bundle secret is not 32 bytes"},
      {"no secret", json::array({missingSecret}), "Key bundle secret is not 32 bytes"},
      {"no ref", json::array({noRef}), "Key bundle names an invalid key reference"},
      {"numeric ref", json::array({numericRef}), "Key bundle names an invalid key reference"},
      {"no created", json::array({noCreated}), "Malformed key bundle"},
      {"numeric retired", json::array({numericRetired}), "Malformed key bundle"},
      {"element not an object", json::array({element(kRefA, 1), 7}), "Malformed key bundle"},
      {"empty list", json::array(), "No active key in bundle"},
      {"no active key", json::array({element(kRefA, 0), element(kRefB, 0)}), "No active key in bundle"},
      {"object instead of list", element(kRefA, 1), "Malformed key bundle"},
  };
  for (const auto& c : cases) EXPECT_EQ(messageOf(c.bundle.dump()), c.message) << c.name;

  // Unclosed and extremely nested input must end with the malformed message rather than end the
  // process, also when the deep part follows a valid element.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& text : std::vector<std::string>{"[Decryption Failed]", "", "[", std::string(100000, '['), deep,
                                                          "[" + element(kRefA, 1).dump() + "," + deep + "]"}) {
    EXPECT_EQ(messageOf(text), "Malformed key bundle") << text.substr(0, 20);
  }
  json huge = json::array();
  // i runs from 0 to kMaxKeyBundleKeys inclusive, one element past the limit. Every element is
  // otherwise valid, so the expected message concerns the count alone.
  for (std::size_t i = 0; i <= kMaxKeyBundleKeys; ++i) huge.push_back(element(kRefA, 1));
  EXPECT_EQ(messageOf(huge.dump()), "Key bundle has too many keys");
}

TEST(KeyBundleTest, MasterSecretReferences) {
  EXPECT_TRUE(isMasterSecretRef(kRefA));
  // Each near miss differs from a valid reference by a capital letter, a surrounding space, a
  // trailing path, a missing or non-hex suffix, or a different name.
  for (const char* ref : {"master_secret_", "master_secret_x", "Master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b",
                          "master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b ", " master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b",
                          "master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b/..", "vault_database_key"}) {
    EXPECT_FALSE(isMasterSecretRef(ref)) << ref;
  }
}

}  // namespace
}  // namespace qm::crypto
