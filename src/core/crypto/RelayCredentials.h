// The credentials the relay sees instead of secrets: hashes of a room's relay secret, of the
// join code and of the device identity, and the relay secret wrapped under the join code.
// Pure functions; any thread. Only the wrap functions and codeLookupHash are slow (PBKDF2).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/Bytes.h"

namespace qm::crypto {

// Lower-case hex SHA-256 of the UTF-8 text.
std::string sha256Hex(std::string_view text);
// The relay auth token (header x-relay-auth): sha256Hex(secret).
std::string relayAuth(std::string_view secret);
// The relay auth digest (p_relay_auth, stored messages): sha256Hex(relayAuth(secret)).
std::string relayAuthDigest(std::string_view secret);
// sha256Hex(deviceId followed by secret); the bare deviceId when the room has no relay secret
// (nullopt). An empty secret is still a secret and masks.
std::string maskDeviceId(std::string_view deviceId, std::optional<std::string_view> secret);
// Lower-case hex SHA-256 of the 32 bytes of relayWrapKey(code); the wrap key itself is never sent.
std::string codeLookupHash(std::string_view code);

// Base64 of nonce (12) + AES-256-GCM ciphertext + tag (16) of the UTF-8 secret under
// relayWrapKey(code).
std::string wrapRelaySecret(std::string_view secret, std::string_view code);
// The secret, or the empty text on any failure: bad Base64, fewer than 28 bytes, another code,
// a changed byte, invalid UTF-8. Never throws.
std::string unwrapRelaySecret(std::string_view wrapped, std::string_view code);

// The same two with the relay wrap key already derived (relayWrapKey of the code), for callers
// that wrap or unwrap several values under one code.
std::string wrapRelaySecretWithKey(std::string_view secret, ByteView wrapKey);
std::string unwrapRelaySecretWithKey(std::string_view wrapped, ByteView wrapKey);

}  // namespace qm::crypto
