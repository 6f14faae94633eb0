/*
 * Tries each attempt's candidate keys in their given order and keeps the first key that opens the
 * text.
 */
#include "crypto/BatchOpen.h"

#include "crypto/TextSeal.h"

namespace qm::crypto {

std::vector<OpenOutcome> openFirstMatching(const std::vector<OpenAttempt>& attempts, const std::vector<SecretBytes>& keys) {
  std::vector<OpenOutcome> outcomes(attempts.size());
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    // With attempt keys {3, 0} and a two-key table, 3 is skipped and 0 is tried. An attempt that
    // no key opens keeps an empty key and empty text.
    for (const std::size_t key : attempts[i].keys) {
      if (key >= keys.size()) continue;
      std::string text = openText(attempts[i].ciphertext, attempts[i].nonce, keys[key]);
      if (text == kDecryptionFailed) continue;
      outcomes[i] = OpenOutcome{key, std::move(text)};
      break;
    }
  }
  return outcomes;
}

}  // namespace qm::crypto
