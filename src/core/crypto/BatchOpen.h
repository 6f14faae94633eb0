// Opening many sealed texts in one pass, each under the first of its candidate keys that opens
// it: what decrypting a page of pulled entries or a history chunk needs, in one worker call
// instead of one per entry and key. Pure functions; any thread (CryptoService runs them on a
// worker).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/SecretBytes.h"

namespace qm::crypto {

// One sealed text and the keys to try on it, as indices into the key table, in order.
struct OpenAttempt {
  std::string ciphertext;
  std::string nonce;
  std::vector<std::size_t> keys;
};

// The index of the key that opened the text and the text; no key when none of them did.
struct OpenOutcome {
  std::optional<std::size_t> key;
  std::string text;
};

// One outcome per attempt, in order. A text counts as opened when openText gives anything but
// its failure sentinel; indices outside the table are skipped. Never throws.
std::vector<OpenOutcome> openFirstMatching(const std::vector<OpenAttempt>& attempts, const std::vector<SecretBytes>& keys);

}  // namespace qm::crypto
