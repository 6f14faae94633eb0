/*
 * Gives the app's cryptography an asynchronous face. The costly derivations, seals, opens and
 * signature checks run on the shared worker pool, while key agreement and the plain derivations
 * run on the caller's thread. Master secrets are kept in the secure store as base64 under a
 * reference name. readMasterSecret is the only path that turns that text back into key bytes, so
 * encryptMessage, decryptMessage and importKeyBundle all go through the store before they hand
 * work to a worker. Secret copies held in plain strings are wiped once they are no longer needed.
 */
#include "crypto/CryptoService.h"

#include <nlohmann/json.hpp>

#include "crypto/Derivations.h"
#include "crypto/EnvelopeSignature.h"
#include "crypto/Labels.h"
#include "crypto/Primitives.h"
#include "crypto/RelayCredentials.h"
#include "crypto/TextSeal.h"
#include "settings/SettingsKeys.h"
#include "util/Base64.h"
#include "util/Random.h"
#include "util/Uuid.h"

namespace qm {
namespace {

// The wrappers below hand their work to the pool without a coroutine frame of their own: GCC 12
// mishandles a lambda temporary inside a co_await expression (the captured values are destroyed
// twice). Where a coroutine is needed, the task is bound to a named local first.

CryptoService::Async<std::vector<bool>> noVerdicts() { co_return std::vector<bool>{}; }

}  // namespace

// The pool is held by reference, so it must outlive the service; the settings store is kept by
// value as its handle on the secure store.
CryptoService::CryptoService(WorkerPool& workers, SettingsStore settings)
    : workers_(workers), settings_(std::move(settings)) {}

// Key generation and key agreement run directly on the caller's thread.
crypto::X25519KeyPair CryptoService::generateKeyPair() const { return crypto::generateKeyPair(); }

SecretBytes CryptoService::computeSharedSecret(const crypto::X25519KeyPair& keyPair, ByteView peerPublicKey) const {
  return crypto::computeSharedSecret(keyPair, peerPublicKey);
}

// The secret is taken by value so that the worker task owns its copy while it runs.
CryptoService::Async<std::string> CryptoService::computeSas(SecretBytes sharedSecret) {
  return workers_.run([secret = std::move(sharedSecret)] { return crypto::computeSas(secret); });
}

CryptoService::Async<std::string> CryptoService::codeProof(std::string code) {
  return workers_.run([code = std::move(code)] { return crypto::codeProof(code); });
}

std::string CryptoService::signPublicKey(std::string_view code, ByteView publicKey) const {
  return crypto::signPublicKey(code, publicKey);
}

CryptoService::Async<SecretBytes> CryptoService::derivePairingKey(std::string code) {
  return workers_.run([code = std::move(code)] { return crypto::derivePairingKey(code); });
}

// The pairing key is derived once from the code, and both the room name and the base64 public key
// are sealed under it, all in one worker call.
CryptoService::Async<SealedInvite> CryptoService::sealInvite(std::string code, std::string roomName, Bytes publicKey) {
  return workers_.run([code = std::move(code), name = std::move(roomName), key = std::move(publicKey)] {
    const SecretBytes pairingKey = crypto::derivePairingKey(code);
    return SealedInvite{crypto::sealText(name, pairingKey), crypto::sealText(base64Encode(key), pairingKey)};
  });
}

CryptoService::Async<SealedText> CryptoService::sealText(std::string plaintext, SecretBytes key) {
  return workers_.run(
      [text = std::move(plaintext), key = std::move(key)] { return crypto::sealText(text, key); });
}

CryptoService::Async<std::string> CryptoService::openText(std::string ciphertext, std::string nonce, SecretBytes key) {
  return workers_.run([ciphertext = std::move(ciphertext), nonce = std::move(nonce), key = std::move(key)] {
    return crypto::openText(ciphertext, nonce, key);
  });
}

CryptoService::Async<std::vector<crypto::OpenOutcome>> CryptoService::openFirstMatching(
    std::vector<crypto::OpenAttempt> attempts, std::vector<SecretBytes> keys) {
  // An empty batch makes no worker call.
  if (attempts.empty()) co_return std::vector<crypto::OpenOutcome>{};
  // The task takes ownership of both vectors, so the worker reads only what it holds.
  auto task = [attempts = std::move(attempts), keys = std::move(keys)] { return crypto::openFirstMatching(attempts, keys); };
  std::vector<crypto::OpenOutcome> outcomes = co_await workers_.run(std::move(task));
  co_return outcomes;
}

SecretBytes CryptoService::hkdf(ByteView secret, std::string_view label, std::string_view salt) const {
  return crypto::hkdf(secret, label, salt);
}

// Each relay-credential helper below runs as one worker task, with its inputs moved into it.
CryptoService::Async<SecretBytes> CryptoService::relayWrapKey(std::string code) {
  return workers_.run([code = std::move(code)] { return crypto::relayWrapKey(code); });
}

CryptoService::Async<std::string> CryptoService::codeLookupHash(std::string code) {
  return workers_.run([code = std::move(code)] { return crypto::codeLookupHash(code); });
}

CryptoService::Async<std::string> CryptoService::wrapRelaySecret(std::string secret, std::string code) {
  return workers_.run(
      [secret = std::move(secret), code = std::move(code)] { return crypto::wrapRelaySecret(secret, code); });
}

CryptoService::Async<std::string> CryptoService::unwrapRelaySecret(std::string wrapped, std::string code) {
  return workers_.run(
      [wrapped = std::move(wrapped), code = std::move(code)] { return crypto::unwrapRelaySecret(wrapped, code); });
}

CryptoService::Async<std::string> CryptoService::signEnvelope(nlohmann::json envelope, std::string secret) {
  return workers_.run(
      [envelope = std::move(envelope), secret = std::move(secret)] { return crypto::signEnvelope(envelope, secret); });
}

CryptoService::Async<bool> CryptoService::verifyEnvelope(nlohmann::json envelope, std::vector<std::string> secrets) {
  return workers_.run([envelope = std::move(envelope), secrets = std::move(secrets)] {
    return crypto::verifyEnvelope(envelope, secrets);
  });
}

CryptoService::Async<std::vector<bool>> CryptoService::verifyEnvelopes(std::vector<nlohmann::json> envelopes,
                                                                       std::vector<std::string> secrets) {
  // An empty batch yields an empty verdict list without using the pool.
  if (envelopes.empty()) return noVerdicts();
  return workers_.run([envelopes = std::move(envelopes), secrets = std::move(secrets)] {
    return crypto::verifyEnvelopes(envelopes, secrets);
  });
}

// The two steps are tried separately: a failing cipher warm-up does not stop the store check, and
// neither failure reaches the caller.
CryptoService::Async<void> CryptoService::warmUp() {
  try {
    auto task = [] {
      // A throwaway random key goes through one full derive, seal and open cycle, so those
      // first-use costs are paid here.
      const SecretBytes seed(randomBytes(crypto::kKeySize));
      const SecretBytes key = crypto::hkdf(seed, crypto::kWarmupLabel);
      (void)crypto::openText(crypto::sealText(crypto::kWarmupLabel, key), key);
    };
    co_await workers_.run(std::move(task));
  } catch (const std::exception&) {
    // A failing cipher shows itself again on first real use, where it is reported.
  }
  try {
    co_await settings_.touchWarmupCheck();
  } catch (const std::exception&) {
    // Same for the secure store.
  }
}

// Each call stores a fresh random secret under a new reference, made of the fixed prefix and a new
// UUID, and returns only that reference.
CryptoService::Async<std::string> CryptoService::createMasterSecret() {
  const SecretBytes secret(randomBytes(crypto::kKeySize));
  std::string keyRef = std::string(keys::kMasterSecretPrefix) + newUuidV4();
  co_await settings_.writeMasterSecret(keyRef, base64Encode(secret.view()));
  co_return keyRef;
}

CryptoService::Async<SecretBytes> CryptoService::readMasterSecret(std::string keyRef) {
  std::optional<std::string> stored;
  try {
    stored = co_await settings_.readMasterSecret(std::move(keyRef));
  } catch (const SecureStoreError&) {
    // An unreadable store is treated like an absent value, as a time-out already is.
  }
  if (!stored) throw MasterSecretMissing();
  auto bytes = base64Decode(*stored);
  // The base64 text is wiped as soon as it is decoded, before the length check can throw.
  secureWipe(stored->data(), stored->size());
  // Text that does not decode, or decodes to any length other than kKeySize, counts as a missing
  // secret; decoded bytes are wiped before the throw.
  if (!bytes || bytes->size() != crypto::kKeySize) {
    if (bytes) secureWipe(bytes->data(), bytes->size());
    throw MasterSecretMissing();
  }
  co_return SecretBytes(std::move(*bytes));
}

// Writes the same base64 form that readMasterSecret decodes.
CryptoService::Async<void> CryptoService::storeMasterSecret(std::string keyRef, SecretBytes secret) {
  return settings_.storeMasterSecret(std::move(keyRef), base64Encode(secret.view()));
}

CryptoService::Async<void> CryptoService::deleteMasterSecret(std::string keyRef) {
  return settings_.removeMasterSecret(std::move(keyRef));
}

SecretBytes CryptoService::deriveMessageKey(ByteView masterSecret) const { return crypto::deriveMessageKey(masterSecret); }

std::string CryptoService::deriveRelaySecret(ByteView masterSecret, std::string_view roomId) const {
  return crypto::deriveRelaySecret(masterSecret, roomId);
}

// A missing or malformed master secret throws MasterSecretMissing to the caller. Only the key
// derivation and the seal run on the worker.
CryptoService::Async<SealedText> CryptoService::encryptMessage(std::string plaintext, std::string keyRef) {
  SecretBytes master = co_await readMasterSecret(std::move(keyRef));
  auto task = [text = std::move(plaintext), master = std::move(master)] {
    return crypto::sealText(text, crypto::deriveMessageKey(master));
  };
  SealedText sealed = co_await workers_.run(std::move(task));
  co_return sealed;
}

CryptoService::Async<std::string> CryptoService::decryptMessage(std::string ciphertext, std::string nonce,
                                                                std::string keyRef) {
  // Unlike encryptMessage, this never throws: any std::exception from reading the secret or
  // opening the text becomes the decryption-failed sentinel.
  try {
    SecretBytes master = co_await readMasterSecret(std::move(keyRef));
    auto task = [ciphertext = std::move(ciphertext), nonce = std::move(nonce), master = std::move(master)] {
      return crypto::openText(ciphertext, nonce, crypto::deriveMessageKey(master));
    };
    std::string text = co_await workers_.run(std::move(task));
    co_return text;
  } catch (const std::exception&) {
  }
  co_return std::string(crypto::kDecryptionFailed);
}

// The bundle's plaintext JSON is wiped on the worker right after it is sealed.
CryptoService::Async<SealedText> CryptoService::sealKeyBundle(std::vector<crypto::KeyBundleKey> keys,
                                                              SecretBytes sharedSecret) {
  return workers_.run([keys = std::move(keys), secret = std::move(sharedSecret)] {
    std::string json = crypto::encodeKeyBundle(keys);
    SealedText sealed = crypto::sealText(json, secret);
    secureWipe(json.data(), json.size());
    return sealed;
  });
}

CryptoService::Async<ImportedKeyBundle> CryptoService::importKeyBundle(SealedText bundle, SecretBytes sharedSecret,
                                                                       std::string roomId) {
  // The guard's destructor wipes the opened JSON both when the lambda returns and when
  // parseKeyBundle throws.
  auto open = [bundle = std::move(bundle), secret = std::move(sharedSecret)] {
    std::string json = crypto::openText(bundle, secret);
    struct Wipe {
      std::string& text;
      ~Wipe() { secureWipe(text.data(), text.size()); }
    } wipe{json};
    return crypto::parseKeyBundle(json);
  };
  // An exception from parsing propagates from here, before the loop stores any key.
  std::vector<crypto::KeyBundleKey> keys = co_await workers_.run(std::move(open));

  // Every element has passed its checks: only now is anything written.
  ImportedKeyBundle imported;
  imported.rows.reserve(keys.size());
  const std::size_t active = *crypto::activeKeyIndex(keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto& key = keys[i];
    // Keys are stored one at a time in bundle order. An error from a store ends the import, and
    // keys stored before it stay stored.
    co_await storeMasterSecret(key.ref, key.secret);
    // The key at the active index supplies the returned active reference and the room's relay
    // secret derived from it.
    if (i == active) {
      imported.activeKeyRef = key.ref;
      imported.relaySecret = crypto::deriveRelaySecret(key.secret, roomId);
    }
    // Each row carries the key's reference, dates and active flag for this room, with its first
    // field left empty.
    imported.rows.push_back(RoomKeyRow{std::nullopt, roomId, key.ref, key.created, key.retired, key.active});
  }
  co_return imported;
}

}  // namespace qm
