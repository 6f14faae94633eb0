// The key bundle: all of a room's master secrets as the host hands them to a newly paired
// guest, a JSON array of {"ref", "secret", "created", "retired", "active"}. Encoding and strict
// parsing only; sealing and storing are CryptoService's. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/SecretBytes.h"

namespace qm::crypto {

// A room gains one key per strong reset; no real room comes near this many. Larger bundles
// are refused before anything is decoded further.
inline constexpr std::size_t kMaxKeyBundleKeys = 1000;

inline constexpr std::string_view kNoActiveKeyMessage = "No active key in bundle";

class KeyBundleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct KeyBundleKey {
  std::string ref;                     // "master_secret_" + lower-case version-4 UUID
  SecretBytes secret;                  // 32 bytes
  std::string created;                 // the room_keys row's created_at text
  std::optional<std::string> retired;  // its retired_at text, or null
  int active = 1;                      // its is_active (1 or 0)
};

// True for "master_secret_" followed by a lower-case version-4 UUID: the only secure-store keys
// a received bundle may write.
bool isMasterSecretRef(std::string_view ref);

// The JSON text, fields in the order ref, secret, created, retired, active.
std::string encodeKeyBundle(const std::vector<KeyBundleKey>& keys);

// Parses and checks a whole bundle before anything is written, so a bad element rejects all of
// it: the text must be a JSON array of objects whose "ref" passes isMasterSecretRef, whose
// "secret" is standard Base64 of exactly 32 bytes, whose "created" is a text and "retired" a
// text or null. An element is active when its "active" is the number 1; any other value reads
// as 0. Throws KeyBundleError; without an active element the message is kNoActiveKeyMessage.
std::vector<KeyBundleKey> parseKeyBundle(std::string_view text);

// The index of the active key: the last element whose active is 1 (a later one wins).
std::optional<std::size_t> activeKeyIndex(const std::vector<KeyBundleKey>& keys);

}  // namespace qm::crypto
