// Envelope signatures: HMAC-SHA-256 under a room's relay secret over the canonical JSON of the
// envelope without the keys that the relay or the transport add or rewrite on the way. Pure
// functions; any thread (CryptoService runs them on workers).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qm::crypto {

// Left out of the signed text at every depth.
inline constexpr std::array<std::string_view, 10> kUnsignedEnvelopeKeys = {
    "sig", "id", "seq", "sequence_number", "room_id", "device_id", "_server_at", "_sender_id", "_msg_id", "created_at"};

// A copy of the value in which every map lacks the unsigned keys: the maps of a map's values
// and the maps that are elements of a list are stripped in turn; every other list element (a
// list inside a list too) is copied unchanged. Throws std::invalid_argument for nesting deeper
// than kMaxCanonicalJsonDepth.
nlohmann::json stripEnvelope(const nlohmann::json& value);

// Lower-case hex HMAC-SHA-256 keyed by the UTF-8 secret over canonicalJson(stripEnvelope(e)).
// Throws std::invalid_argument when the envelope is not a JSON object or nests too deeply.
std::string signEnvelope(const nlohmann::json& envelope, std::string_view secret);

// True when the envelope carries a text "sig" equal (compared in constant time) to its
// signature under one of the secrets, tried in order. False for anything else, including
// values that are not objects and nesting too deep to sign. Never throws.
bool verifyEnvelope(const nlohmann::json& envelope, const std::vector<std::string>& secrets);
std::vector<bool> verifyEnvelopes(const std::vector<nlohmann::json>& envelopes, const std::vector<std::string>& secrets);

}  // namespace qm::crypto
