// SealedText: the pair of Base64 texts every encrypted body travels and is stored as, and its
// JSON object form {"ciphertext": ..., "nonce": ...}. A plain value, any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm {

struct SealedText {
  std::string ciphertext;  // Base64 of the AES-256-GCM ciphertext followed by its 16-byte tag
  std::string nonce;       // Base64 of the 12-byte nonce (16 characters)

  friend bool operator==(const SealedText&, const SealedText&) = default;
};

nlohmann::json toJson(const SealedText& sealed);
// An object whose "ciphertext" and "nonce" are both texts; anything else gives nullopt.
std::optional<SealedText> sealedTextFromJson(const nlohmann::json& value);

}  // namespace qm
