/*
 * Encodes a room's master secrets as the key bundle JSON and parses received bundles strictly.
 * parseKeyBundle parses with depth bounds, caps the element count, then runs parseKey on every
 * element; parseKey throws KeyBundleError at the first bad one, so a caller gets all keys or none.
 * An active element is required only after every element has passed.
 */
#include "crypto/KeyBundle.h"

#include <nlohmann/json.hpp>

#include "crypto/Primitives.h"
#include "settings/SettingsKeys.h"
#include "util/Base64.h"
#include "util/BoundedJson.h"
#include "util/Uuid.h"

namespace qm::crypto {
namespace {

// Returns null only when the name is absent, so a caller can tell an absent field from a JSON
// null.
const nlohmann::json* field(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Both 1 and 1.0 count as one; true, "1" and 2 do not.
bool isOne(const nlohmann::json* value) {
  if (value == nullptr) return false;
  if (value->is_number_integer()) return value->get<std::int64_t>() == 1;
  if (value->is_number_float()) return value->get<double>() == 1.0;
  return false;
}

KeyBundleKey parseKey(const nlohmann::json& element) {
  if (!element.is_object()) throw KeyBundleError("Malformed key bundle");
  const auto* ref = field(element, "ref");
  if (ref == nullptr || !ref->is_string() || !isMasterSecretRef(ref->get_ref<const std::string&>())) {
    throw KeyBundleError("Key bundle names an invalid key reference");
  }
  const auto* secret = field(element, "secret");
  std::optional<Bytes> bytes;
  if (secret != nullptr && secret->is_string()) bytes = base64Decode(secret->get_ref<const std::string&>());
  // An absent or non-text secret, or a decode that yields nothing, leaves bytes empty; decoded
  // bytes of the wrong length are wiped before the throw.
  if (!bytes || bytes->size() != kKeySize) {
    if (bytes) secureWipe(bytes->data(), bytes->size());
    throw KeyBundleError("Key bundle secret is not 32 bytes");
  }
  const auto* created = field(element, "created");
  const auto* retired = field(element, "retired");
  // retired may be absent, null or a text; both absent and null leave key.retired empty.
  if (created == nullptr || !created->is_string() || (retired != nullptr && !retired->is_string() && !retired->is_null())) {
    throw KeyBundleError("Malformed key bundle");
  }
  KeyBundleKey key;
  key.ref = ref->get<std::string>();
  key.secret = SecretBytes(std::move(*bytes));
  key.created = created->get<std::string>();
  if (retired != nullptr && retired->is_string()) key.retired = retired->get<std::string>();
  key.active = isOne(field(element, "active")) ? 1 : 0;
  return key;
}

}  // namespace

bool isMasterSecretRef(std::string_view ref) {
  return ref.starts_with(keys::kMasterSecretPrefix) && isLowerUuidV4(ref.substr(keys::kMasterSecretPrefix.size()));
}

std::string encodeKeyBundle(const std::vector<KeyBundleKey>& keys) {
  auto bundle = nlohmann::ordered_json::array();
  for (const auto& key : keys) {
    nlohmann::ordered_json element;
    element["ref"] = key.ref;
    element["secret"] = base64Encode(key.secret.view());
    element["created"] = key.created;
    // An empty retired is written as JSON null, which parseKey accepts.
    element["retired"] = key.retired ? nlohmann::ordered_json(*key.retired) : nlohmann::ordered_json(nullptr);
    // Written as the stored integer; parseKey reads only 1 as active, so a stored 2 comes back as
    // 0.
    element["active"] = key.active;
    bundle.push_back(std::move(element));
  }
  return bundle.dump();
}

std::vector<KeyBundleKey> parseKeyBundle(std::string_view text) {
  // An unparsable or too deeply nested text (the decryption sentinel included) is a malformed
  // bundle.
  const auto parsed = parseBoundedJson(text);
  if (!parsed.is_array()) throw KeyBundleError("Malformed key bundle");
  // Checked before any element is decoded, so an oversized array costs no Base64 work.
  if (parsed.size() > kMaxKeyBundleKeys) throw KeyBundleError("Key bundle has too many keys");
  std::vector<KeyBundleKey> keys;
  keys.reserve(parsed.size());
  for (const auto& element : parsed) keys.push_back(parseKey(element));
  if (!activeKeyIndex(keys)) throw KeyBundleError(std::string(kNoActiveKeyMessage));
  return keys;
}

std::optional<std::size_t> activeKeyIndex(const std::vector<KeyBundleKey>& keys) {
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // There is no break, so a later active element overwrites an earlier index: active elements at
    // 0 and 2 give 2.
    if (keys[i].active == 1) index = i;
  }
  return index;
}

}  // namespace qm::crypto

