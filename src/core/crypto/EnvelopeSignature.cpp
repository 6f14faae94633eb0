#include "crypto/EnvelopeSignature.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "crypto/Primitives.h"
#include "util/CanonicalJson.h"
#include "util/Hex.h"

namespace qm::crypto {
namespace {

bool isUnsignedKey(std::string_view key) {
  return std::find(kUnsignedEnvelopeKeys.begin(), kUnsignedEnvelopeKeys.end(), key) != kUnsignedEnvelopeKeys.end();
}

// Refuses a value nested deeper than the canonical form allows before it is copied.
void requireDepthWithin(const nlohmann::json& value, std::size_t depth) {
  if (depth > kMaxCanonicalJsonDepth) throw std::invalid_argument("JSON nested too deeply");
  if (!value.is_structured()) return;
  for (const auto& element : value) requireDepthWithin(element, depth + 1);
}

nlohmann::json strip(const nlohmann::json& value, std::size_t depth) {
  if (depth > kMaxCanonicalJsonDepth) throw std::invalid_argument("JSON nested too deeply");
  if (value.is_object()) {
    auto out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!isUnsignedKey(it.key())) out.emplace(it.key(), strip(it.value(), depth + 1));
    }
    return out;
  }
  if (value.is_array()) {
    // Only the maps of a list are stripped; every other element, a nested list included, is
    // copied as it is. Peers sign that form, so stripping deeper would change the signature.
    auto out = nlohmann::json::array();
    for (const auto& element : value) {
      if (element.is_object()) {
        out.push_back(strip(element, depth + 1));
      } else {
        requireDepthWithin(element, depth + 1);
        out.push_back(element);
      }
    }
    return out;
  }
  return value;
}

std::string signedText(const nlohmann::json& envelope) {
  if (!envelope.is_object()) throw std::invalid_argument("An envelope is a JSON object");
  return canonicalJson(strip(envelope, 0));
}

std::string hmacHex(std::string_view secret, std::string_view text) {
  return toHex(hmacSha256(asBytes(secret), asBytes(text)));
}

}  // namespace

nlohmann::json stripEnvelope(const nlohmann::json& value) { return strip(value, 0); }

std::string signEnvelope(const nlohmann::json& envelope, std::string_view secret) {
  return hmacHex(secret, signedText(envelope));
}

bool verifyEnvelope(const nlohmann::json& envelope, const std::vector<std::string>& secrets) {
  try {
    if (!envelope.is_object()) return false;
    const auto sig = envelope.find("sig");
    if (sig == envelope.end() || !sig->is_string()) return false;
    const auto& stored = sig->get_ref<const std::string&>();
    // The canonical text is the same for every secret; only the HMAC is repeated.
    const std::string text = signedText(envelope);
    for (const auto& secret : secrets) {
      if (constantTimeEquals(hmacHex(secret, text), stored)) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

std::vector<bool> verifyEnvelopes(const std::vector<nlohmann::json>& envelopes, const std::vector<std::string>& secrets) {
  std::vector<bool> out;
  out.reserve(envelopes.size());
  for (const auto& envelope : envelopes) out.push_back(verifyEnvelope(envelope, secrets));
  return out;
}

}  // namespace qm::crypto
