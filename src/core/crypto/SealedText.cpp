/*
 * Converts SealedText to and from its JSON object {"ciphertext": ..., "nonce": ...}.
 */
#include "crypto/SealedText.h"

#include <nlohmann/json.hpp>

namespace qm {

nlohmann::json toJson(const SealedText& sealed) {
  return nlohmann::json{{"ciphertext", sealed.ciphertext}, {"nonce", sealed.nonce}};
}

std::optional<SealedText> sealedTextFromJson(const nlohmann::json& value) {
  // Missing keys or non-string values give nullopt rather than a JSON exception.
  if (!value.is_object()) return std::nullopt;
  const auto ciphertext = value.find("ciphertext");
  const auto nonce = value.find("nonce");
  if (ciphertext == value.end() || nonce == value.end() || !ciphertext->is_string() || !nonce->is_string()) {
    return std::nullopt;
  }
  return SealedText{ciphertext->get<std::string>(), nonce->get<std::string>()};
}

}  // namespace qm
