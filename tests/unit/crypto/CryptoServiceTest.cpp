/*
 * Tests CryptoService, which runs crypto operations on a WorkerPool and keeps room master secrets
 * in the secure store through a SettingsStore. Results are compared with the pure crypto functions
 * and with the independent vectors loaded through CryptoFixtures. The fake store lets tests watch
 * every operation, force failures or make a key hang. The cases cover master-secret creation,
 * reading and deletion, messages sealed under the derived message key, key-bundle import and its
 * rejections, and warm-up.
 */
#include "crypto/CryptoService.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CryptoFixtures.h"
#include "crypto/Derivations.h"
#include "crypto/EnvelopeSignature.h"
#include "crypto/KeyBundle.h"
#include "crypto/Primitives.h"
#include "crypto/RelayCredentials.h"
#include "crypto/TextSeal.h"
#include "support/FakeSecureStore.h"
#include "support/LoopTest.h"
#include "util/Base64.h"
#include "util/Hex.h"
#include "util/Uuid.h"
#include "util/WithTimeout.h"

namespace qm {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using test::hexBytes;

// Short enough that a hanging store read or write times out well inside the 2 s bound checked
// below.
constexpr auto kSecretLimit = 50ms;

Timings shortTimings() {
  Timings timings;
  timings.secureStoreSecretLimit = kSecretLimit;
  return timings;
}

class CryptoServiceTest : public test::LoopTest {
 protected:
  // Members are built in declaration order, so workers_ and store_ exist before crypto_, which
  // needs both.
  CryptoServiceTest() : crypto_(workers_, SettingsStore(store_, shortTimings())) {}

  // Turns an import into text: the exception's what() on failure, or imported on success, so
  // rejection messages can be compared directly.
  std::string messageOf(asio::awaitable<ImportedKeyBundle> import) {
    try {
      run(std::move(import));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "imported";
  }

  WorkerPool workers_{2};
  std::shared_ptr<test::FakeSecureStore> store_ = std::make_shared<test::FakeSecureStore>();
  CryptoService crypto_;
};

TEST_F(CryptoServiceTest, WorkerOperationsGiveThePureResults) {
  const std::string code = "ABCD2345EFGH";
  const SecretBytes key(Bytes(32, 5));
  EXPECT_EQ(run(crypto_.codeProof(code)), crypto::codeProof(code));
  EXPECT_EQ(toHex(run(crypto_.derivePairingKey(code))), toHex(crypto::derivePairingKey(code)));
  EXPECT_EQ(toHex(run(crypto_.relayWrapKey(code))), toHex(crypto::relayWrapKey(code)));
  EXPECT_EQ(run(crypto_.codeLookupHash(code)), crypto::codeLookupHash(code));
  EXPECT_EQ(run(crypto_.computeSas(key)), crypto::computeSas(key));
  // A 3-byte secret is not the 32 bytes SAS needs, so the service returns the ERROR text instead
  // of throwing.
  EXPECT_EQ(run(crypto_.computeSas(SecretBytes(Bytes(3, 1)))), "ERROR");

  const SealedText sealed = run(crypto_.sealText("hello", key));
  EXPECT_EQ(run(crypto_.openText(sealed.ciphertext, sealed.nonce, key)), "hello");
  // Opening with the wrong key yields the fixed failure text, while sealing with an 8-byte key
  // throws CryptoError.
  EXPECT_EQ(run(crypto_.openText(sealed.ciphertext, sealed.nonce, SecretBytes(Bytes(32, 6)))), "[Decryption Failed]");
  EXPECT_THROW(run(crypto_.sealText("hello", SecretBytes(Bytes(8, 1)))), crypto::CryptoError);

  const std::string wrapped = run(crypto_.wrapRelaySecret("secret", code));
  EXPECT_EQ(run(crypto_.unwrapRelaySecret(wrapped, code)), "secret");
  // Unwrapping with a different code gives an empty string rather than an exception.
  EXPECT_EQ(run(crypto_.unwrapRelaySecret(wrapped, "23456789ABCD")), "");

  json envelope = {{"type", "event"}, {"id", "x"}};
  // Adding sig to the envelope before comparing works because sig is among the keys stripped
  // before signing.
  envelope["sig"] = run(crypto_.signEnvelope(envelope, "s1"));
  EXPECT_EQ(envelope["sig"], crypto::signEnvelope(envelope, "s1"));
  EXPECT_TRUE(run(crypto_.verifyEnvelope(envelope, {"s0", "s1"})));
  // Results follow input order; the empty object has no sig and so verifies as false.
  EXPECT_EQ(run(crypto_.verifyEnvelopes({envelope, json::object()}, {"s1"})), (std::vector<bool>{true, false}));
}

TEST_F(CryptoServiceTest, AnEmptyBatchNeedsNoWorker) {
  WorkerPool stopped(1);
  stopped.stop();  // anything posted to it would never run
  CryptoService crypto(stopped, SettingsStore(store_, shortTimings()));
  // The timeout turns a hang into a failure, which proves an empty batch returns without posting
  // anything to the stopped pool.
  const auto result = run(withTimeout(crypto.verifyEnvelopes({}, {"secret"}), 2s));
  EXPECT_TRUE(result.empty());
}

TEST_F(CryptoServiceTest, InvitesOpenWithThePairingKeyOfTheCode) {
  const auto pair = crypto_.generateKeyPair();
  // The invite is sealed with the pairing key derived from the code, so opening its name and
  // identity with crypto::derivePairingKey checks both parts.
  const SealedInvite invite = run(crypto_.sealInvite("ABCD2345EFGH", "Kitchen", pair.publicKey));
  const SecretBytes key = crypto::derivePairingKey("ABCD2345EFGH");
  EXPECT_EQ(crypto::openText(invite.name, key), "Kitchen");
  EXPECT_EQ(base64Decode(crypto::openText(invite.identity, key)), pair.publicKey);
}

TEST_F(CryptoServiceTest, MasterSecretsLiveInTheSecureStore) {
  const std::string ref = run(crypto_.createMasterSecret());
  // A reference is master_secret_ (14 characters) followed by a lower-case UUID v4, hence
  // substr(14).
  ASSERT_TRUE(ref.starts_with("master_secret_"));
  EXPECT_TRUE(isLowerUuidV4(ref.substr(14)));
  // The store keeps the secret as Base64 under the reference itself, and it decodes to 32 bytes.
  const auto stored = base64Decode(store_->values.at(ref));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 32u);
  EXPECT_EQ(toHex(run(crypto_.readMasterSecret(ref))), toHex(*stored));
  EXPECT_NE(run(crypto_.createMasterSecret()), ref);

  run(crypto_.deleteMasterSecret(ref));
  EXPECT_FALSE(store_->values.contains(ref));
  // After deletion, a read throws MasterSecretMissing rather than returning an empty secret.
  EXPECT_THROW(run(crypto_.readMasterSecret(ref)), MasterSecretMissing);
}

TEST_F(CryptoServiceTest, UnreadableMasterSecretsAreMissing) {
  const std::string ref = "master_secret_3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  struct Case {
    const char* name;
    std::function<void(test::FakeSecureStore&)> prepare;
  };
  // Each case leaves the secret unreadable in a different way, and every one must surface as the
  // same MasterSecretMissing message.
  const Case cases[] = {
      {"absent", [](auto&) {}},
      {"slower than the limit", [&](auto& s) { s.values[ref] = base64Encode(Bytes(32, 1)); s.hangingKeys.insert(ref); }},
      {"store failure", [&](auto& s) { s.values[ref] = base64Encode(Bytes(32, 1)); s.failingKeys.insert(ref); }},
      {"not Base64", [&](auto& s) { s.values[ref] = "not base64"; }},
      {"16 bytes", [&](auto& s) { s.values[ref] = base64Encode(Bytes(16, 1)); }},
      {"empty", [&](auto& s) { s.values[ref] = ""; }},
  };
  for (const auto& c : cases) {
    *store_ = test::FakeSecureStore{};
    // The store was reset just before, so hangs and failures from the previous case do not carry
    // over.
    c.prepare(*store_);
    try {
      run(crypto_.readMasterSecret(ref));
      ADD_FAILURE() << c.name << ": read succeeded";
    } catch (const MasterSecretMissing& e) {
      EXPECT_STREQ(e.what(), "Master Secret missing") << c.name;
    }
    // decryptMessage turns a missing secret into the fixed failure text, while encryptMessage
    // throws it.
    EXPECT_EQ(run(crypto_.decryptMessage("x", "y", ref)), "[Decryption Failed]") << c.name;
    EXPECT_THROW(run(crypto_.encryptMessage("text", ref)), MasterSecretMissing) << c.name;
  }
}

// A store whose writes never finish: creating a master secret must give up at its limit.
class StuckWrites final : public SecureStore {
 public:
  explicit StuckWrites(std::shared_ptr<test::FakeSecureStore> inner) : inner_(std::move(inner)) {}
  asio::awaitable<std::optional<std::string>> read(std::string key) override { return inner_->read(std::move(key)); }
  // Marks the key as hanging before delegating, so the inner fake's write never completes.
  asio::awaitable<void> write(std::string key, std::string) override {
    inner_->hangingKeys.insert(key);
    return inner_->write(key, "never stored");
  }
  asio::awaitable<void> remove(std::string key) override { return inner_->remove(std::move(key)); }
  asio::awaitable<void> removeAll() override { return inner_->removeAll(); }
  std::string location() const override { return "stuck"; }

 private:
  std::shared_ptr<test::FakeSecureStore> inner_;
};

TEST_F(CryptoServiceTest, CreatingAMasterSecretFailsWhenTheStoreDoesNotAnswer) {
  CryptoService crypto(workers_, SettingsStore(std::make_shared<StuckWrites>(store_), shortTimings()));
  const auto begin = std::chrono::steady_clock::now();
  // The write never finishes, so createMasterSecret must throw TimeoutError at the secret limit;
  // the 2 s bound checks that it did not wait on the store indefinitely.
  EXPECT_THROW(run(crypto.createMasterSecret()), TimeoutError);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);

  const std::string ref = "master_secret_3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  store_->values[ref] = base64Encode(Bytes(32, 1));
  store_->failingKeys.insert(ref);
  // Deletion swallows a failing remove here and a hanging remove below; neither throws.
  EXPECT_NO_THROW(run(crypto_.deleteMasterSecret(ref)));
  store_->failingKeys.clear();
  store_->hangingKeys.insert(ref);
  EXPECT_NO_THROW(run(crypto_.deleteMasterSecret(ref)));
}

TEST_F(CryptoServiceTest, MessagesRoundTripUnderTheRoomsMessageKey) {
  const std::string ref = run(crypto_.createMasterSecret());
  // The text mixes ASCII with a two-byte and a four-byte UTF-8 character, to check that the round
  // trip keeps every byte.
  const SealedText sealed = run(crypto_.encryptMessage("Hi \u00e9 \U0001F600", ref));
  EXPECT_EQ(run(crypto_.decryptMessage(sealed.ciphertext, sealed.nonce, ref)), "Hi \u00e9 \U0001F600");

  // Sealed under the derived message key, not under the master secret itself.
  const SecretBytes master = run(crypto_.readMasterSecret(ref));
  EXPECT_EQ(crypto::openText(sealed, crypto_.deriveMessageKey(master)), "Hi \u00e9 \U0001F600");
  // The same ciphertext does not open under the raw master secret.
  EXPECT_EQ(crypto::openText(sealed, master), "[Decryption Failed]");

  const std::string other = run(crypto_.createMasterSecret());
  EXPECT_EQ(run(crypto_.decryptMessage(sealed.ciphertext, sealed.nonce, other)), "[Decryption Failed]");
  // pending_room names no stored secret, so decryption yields the failure text instead of
  // throwing.
  EXPECT_EQ(run(crypto_.decryptMessage(sealed.ciphertext, sealed.nonce, "pending_room")), "[Decryption Failed]");
}

TEST_F(CryptoServiceTest, ImportsTheIndependentKeyBundle) {
  const json v = test::loadCryptoFixture("cipher_vectors.json")["key_bundle"];
  const auto sealed = sealedTextFromJson(v["sealed"]);
  ASSERT_TRUE(sealed);
  const auto imported =
      run(crypto_.importKeyBundle(*sealed, SecretBytes(hexBytes(v["shared_secret"])), v["room_id"].get<std::string>()));

  EXPECT_EQ(imported.activeKeyRef, v["active_ref"]);
  EXPECT_EQ(imported.relaySecret, v["active_relay_secret"]);
  ASSERT_EQ(imported.rows.size(), v["keys"].size());
  for (std::size_t i = 0; i < imported.rows.size(); ++i) {
    const auto& key = v["keys"][i];
    const auto& row = imported.rows[i];
    EXPECT_EQ(row.roomId, v["room_id"]);
    EXPECT_EQ(row.keyRef, key["ref"]);
    EXPECT_EQ(row.createdAt, key["created"]);
    // A null retired value in the vector must correspond exactly to an imported row with no
    // retiredAt.
    EXPECT_EQ(row.retiredAt.has_value(), !key["retired"].is_null());
    EXPECT_EQ(row.isActive, key["active"]);
    EXPECT_EQ(store_->values.at(row.keyRef), key["secret"]) << "stored as Base64 under its reference";
  }
}

TEST_F(CryptoServiceTest, BundlesRoundTripBetweenTwoStores) {
  const std::string first = run(crypto_.createMasterSecret());
  const std::string second = run(crypto_.createMasterSecret());
  std::vector<crypto::KeyBundleKey> keys;
  // The first key is retired with active 0; the second has no retirement and active 1, so it
  // becomes the active key.
  keys.push_back({first, run(crypto_.readMasterSecret(first)), "2026-01-01T00:00:00.000Z", "2026-02-01T00:00:00.000Z", 0});
  keys.push_back({second, run(crypto_.readMasterSecret(second)), "2026-02-01T00:00:00.000Z", std::nullopt, 1});

  const auto host = crypto_.generateKeyPair();
  const auto guest = crypto_.generateKeyPair();
  // The host seals using its private key and the guest's public key; the guest later derives the
  // same shared secret from the other side.
  const SealedText bundle = run(crypto_.sealKeyBundle(std::move(keys), crypto_.computeSharedSecret(host, guest.publicKey)));

  auto guestStore = std::make_shared<test::FakeSecureStore>();
  CryptoService guestCrypto(workers_, SettingsStore(guestStore, shortTimings()));
  const std::string roomId = newUuidV4();
  const auto imported = run(guestCrypto.importKeyBundle(bundle, guestCrypto.computeSharedSecret(guest, host.publicKey), roomId));

  EXPECT_EQ(imported.activeKeyRef, second);
  // Import writes each secret under the same reference and in the same Base64 form as the host's
  // store, so the two stores end equal.
  EXPECT_EQ(guestStore->values, store_->values);
  // The relay secret comes from the active key's master secret together with the guest's room id.
  EXPECT_EQ(imported.relaySecret, crypto_.deriveRelaySecret(run(crypto_.readMasterSecret(second)), roomId));
  ASSERT_EQ(imported.rows.size(), 2u);
  EXPECT_EQ(imported.rows[0].retiredAt, "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(imported.rows[0].isActive, 0);
  EXPECT_EQ(imported.rows[1].isActive, 1);
}

TEST_F(CryptoServiceTest, ARejectedBundleWritesNothing) {
  const SecretBytes shared(Bytes(32, 9));
  const std::string good = "master_secret_0b6d8a4e-1f2c-4d3e-8a5b-6c7d8e9f0a1b";
  // Builds a two-key bundle whose second reference is under test. Passing active 0 also clears the
  // first key's flag, so no key is active.
  auto bundleWith = [&](const std::string& ref, int active) {
    std::vector<crypto::KeyBundleKey> keys;
    keys.push_back({good, SecretBytes(Bytes(32, 1)), "2026-01-01T00:00:00.000Z", std::nullopt, 1});
    keys.push_back({ref, SecretBytes(Bytes(32, 2)), "2026-01-02T00:00:00.000Z", std::nullopt, active});
    if (active == 0) keys[0].active = 0;
    return crypto::sealText(crypto::encodeKeyBundle(keys), shared);
  };
  struct Case {
    const char* name;
    SealedText bundle;
    const char* message;
  };
  // A reference must be master_secret_ followed by a lower-case UUID, so the vault key name, a
  // path and an upper-case UUID all fail. A bundle sealed under another secret, or holding
  // non-JSON, is reported as malformed.
  const Case cases[] = {
      {"vault key", bundleWith("vault_database_key", 1), "Key bundle names an invalid key reference"},
      {"path", bundleWith("../x", 1), "Key bundle names an invalid key reference"},
      {"upper-case UUID", bundleWith("master_secret_0B6D8A4E-1F2C-4D3E-8A5B-6C7D8E9F0A1B", 1),
       "Key bundle names an invalid key reference"},
      {"no active key", bundleWith("master_secret_1c7e9b5f-2a3d-4e4f-9b6c-7d8e9f0a1b2c", 0), "No active key in bundle"},
      {"another shared secret", crypto::sealText("[]", SecretBytes(Bytes(32, 8))), "Malformed key bundle"},
      {"not JSON", crypto::sealText("hello", shared), "Malformed key bundle"},
  };
  for (const auto& c : cases) {
    store_->operations.clear();
    EXPECT_EQ(messageOf(crypto_.importKeyBundle(c.bundle, shared, newUuidV4())), c.message) << c.name;
    // Validation finishes before any store access: the log stays empty even though the first key's
    // reference is valid.
    EXPECT_TRUE(store_->operations.empty()) << c.name;
    EXPECT_TRUE(store_->values.empty()) << c.name;
  }
}

TEST_F(CryptoServiceTest, WarmUpTouchesTheStoreAndIgnoresFailures) {
  run(crypto_.warmUp());
  // Warm-up performs exactly one store operation, a read of warmup_check.
  EXPECT_EQ(store_->operations, std::vector<std::string>{"read warmup_check"});
  store_->failingKeys.insert("warmup_check");
  EXPECT_NO_THROW(run(crypto_.warmUp()));
  EXPECT_TRUE(store_->values.empty()) << "the warm-up never writes";
}

}  // namespace
}  // namespace qm
