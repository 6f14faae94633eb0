// How a PIN is kept in the secure store: never as its digits, but as a salted PBKDF2-HMAC-SHA256
// hash in a versioned text form,
//   "v1$pbkdf2-sha256$<iterations>$<salt, Base64>$<hash, Base64>",
// so that the stored value does not give the PIN away and the parameters can grow later. Older
// installations stored the six digits themselves; such a value still matches (the caller then
// replaces it with a hash). Pure functions; hashing and matching a hash are slow on purpose and
// belong on a worker. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// OWASP's 2023 figure for PBKDF2-HMAC-SHA256. A PIN has only a million values, so the cost per
// guess is what slows an offline search of a stolen store.
inline constexpr unsigned kPinHashIterations = 600'000;

// Exactly six ASCII digits: the only PIN the pads can produce.
bool isSixDigitPin(std::string_view pin);

// A new stored form of `pin` with a fresh random salt.
std::string hashPin(std::string_view pin, unsigned iterations = kPinHashIterations);

enum class PinMatch {
  none,    // wrong PIN, or a stored value in no known form (which matches nothing)
  hashed,  // matches the stored hash
  legacy,  // matches stored plain digits: the caller should store hashPin(pin) instead
};

// Compares in constant time. A stored hash whose parameters are out of bounds (an iteration
// count that would stall the check, a salt or hash of the wrong size) is in no known form.
PinMatch matchPin(std::string_view pin, std::string_view stored);

}  // namespace qm
