// CryptoService: every cryptographic operation of the application with the threading the
// product needs. The slow or bulk ones (PBKDF2, sealing and opening, envelope batches) run on
// the worker pool on copies of their inputs and resume the caller on its own executor; the
// cheap ones are plain calls. Master secrets live in the secure store, reached through the
// settings store. Lives on the core loop; the object keeps no state beyond its two handles, so
// several instances behave identically.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "crypto/BatchOpen.h"
#include "crypto/KeyAgreement.h"
#include "crypto/KeyBundle.h"
#include "crypto/SealedText.h"
#include "settings/SettingsStore.h"
#include "util/Bytes.h"
#include "util/SecretBytes.h"
#include "util/WorkerPool.h"
#include "vault/RoomKeyRow.h"

namespace qm {

// "Master Secret missing": a room's master secret is absent, unreadable, not 32 bytes, or the
// secure store did not answer within its limit.
class MasterSecretMissing : public std::runtime_error {
 public:
  MasterSecretMissing() : std::runtime_error("Master Secret missing") {}
};

// The invite fields a host publishes: the room name and the Base64 of its public key, each
// sealed under the pairing key of the join code.
struct SealedInvite {
  SealedText name;
  SealedText identity;
};

struct ImportedKeyBundle {
  std::vector<RoomKeyRow> rows;    // in bundle order, for saveRoomKeyRow
  std::string activeKeyRef;        // the last element marked active
  std::string relaySecret;         // derived from the active key and the room identifier
};

class CryptoService {
 public:
  template <class T>
  using Async = boost::asio::awaitable<T>;

  // The pool must outlive the service; the settings store is a handle and is copied.
  CryptoService(WorkerPool& workers, SettingsStore settings);

  // Pairing
  crypto::X25519KeyPair generateKeyPair() const;
  // Throws crypto::CryptoError for a peer key that is not 32 bytes.
  SecretBytes computeSharedSecret(const crypto::X25519KeyPair& keyPair, ByteView peerPublicKey) const;
  Async<std::string> computeSas(SecretBytes sharedSecret);            // worker; "ERROR" on failure
  Async<std::string> codeProof(std::string code);                     // worker
  std::string signPublicKey(std::string_view code, ByteView publicKey) const;
  Async<SecretBytes> derivePairingKey(std::string code);              // worker
  Async<SealedInvite> sealInvite(std::string code, std::string roomName, Bytes publicKey);  // worker

  // Texts under a raw 32-byte key
  Async<SealedText> sealText(std::string plaintext, SecretBytes key);  // worker; throws for a bad key
  Async<std::string> openText(std::string ciphertext, std::string nonce, SecretBytes key);  // worker; sentinel
  SecretBytes hkdf(ByteView secret, std::string_view label, std::string_view salt = {}) const;
  // Many texts in one worker call, each under the first of its candidate keys that opens it.
  Async<std::vector<crypto::OpenOutcome>> openFirstMatching(std::vector<crypto::OpenAttempt> attempts,
                                                            std::vector<SecretBytes> keys);

  // Relay credentials whose cost calls for a worker (PBKDF2) and envelope signatures
  Async<SecretBytes> relayWrapKey(std::string code);
  Async<std::string> codeLookupHash(std::string code);
  Async<std::string> wrapRelaySecret(std::string secret, std::string code);
  Async<std::string> unwrapRelaySecret(std::string wrapped, std::string code);  // "" on failure
  Async<std::string> signEnvelope(nlohmann::json envelope, std::string secret);
  Async<bool> verifyEnvelope(nlohmann::json envelope, std::vector<std::string> secrets);
  // One worker call for the whole batch; an empty batch answers at once without a worker.
  Async<std::vector<bool>> verifyEnvelopes(std::vector<nlohmann::json> envelopes, std::vector<std::string> secrets);

  // Brings the cipher code and the secure store into use before the first real operation.
  // Ignores every failure.
  Async<void> warmUp();

  // Master secrets, stored as Base64 under their key reference "master_secret_" + UUID.
  // createMasterSecret's write is bounded and a time-out is an error (TimeoutError).
  Async<std::string> createMasterSecret();
  // Bounded; throws MasterSecretMissing for absent, unreadable or timed-out values.
  Async<SecretBytes> readMasterSecret(std::string keyRef);
  // Waits as long as the store needs (used for a received key bundle).
  Async<void> storeMasterSecret(std::string keyRef, SecretBytes secret);
  // Bounded; every failure is ignored.
  Async<void> deleteMasterSecret(std::string keyRef);

  SecretBytes deriveMessageKey(ByteView masterSecret) const;
  std::string deriveRelaySecret(ByteView masterSecret, std::string_view roomId) const;

  // Seals under the message key of the referenced master secret; MasterSecretMissing reaches
  // the caller.
  Async<SealedText> encryptMessage(std::string plaintext, std::string keyRef);
  // The text, or "[Decryption Failed]" for any failure, a missing master secret included.
  Async<std::string> decryptMessage(std::string ciphertext, std::string nonce, std::string keyRef);

  // Encodes a key bundle and seals its JSON text under the raw shared secret of the pairing.
  Async<SealedText> sealKeyBundle(std::vector<crypto::KeyBundleKey> keys, SecretBytes sharedSecret);
  // Opens and checks the whole bundle before writing anything (crypto::parseKeyBundle), then
  // stores every secret and returns the rows, the active reference and its relay secret.
  // Throws crypto::KeyBundleError ("No active key in bundle" among them).
  Async<ImportedKeyBundle> importKeyBundle(SealedText bundle, SecretBytes sharedSecret, std::string roomId);

 private:
  WorkerPool& workers_;
  SettingsStore settings_;
};

}  // namespace qm
