// unwrapRelaySecret over arbitrary wrapped texts, and wrap/unwrap of arbitrary secrets: the
// result is the empty text or the UTF-8 secret that was wrapped. The join code's wrap key is
// derived once (its PBKDF2 would otherwise dominate every run); the code-taking entry point runs
// for inputs that start with 'C', which keeps its own checks covered.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/Derivations.h"
#include "crypto/RelayCredentials.h"
#include "util/Utf8.h"

namespace {
constexpr std::string_view kCode = "ABCD2345EFGH";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qm::SecretBytes key = qm::crypto::relayWrapKey(kCode);
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string secret = qm::crypto::unwrapRelaySecretWithKey(input, key);
  if (!qm::isStrictUtf8(secret)) std::abort();

  // Round trip: what was wrapped comes back when it is UTF-8, and nothing comes back otherwise.
  const std::string wrapped = qm::crypto::wrapRelaySecretWithKey(input, key);
  const std::string back = qm::crypto::unwrapRelaySecretWithKey(wrapped, key);
  if (qm::isStrictUtf8(input) ? back != input : !back.empty()) std::abort();

  if (!input.empty() && input.front() == 'C') {
    if (qm::crypto::unwrapRelaySecret(input.substr(1), kCode) != qm::crypto::unwrapRelaySecretWithKey(input.substr(1), key)) {
      std::abort();
    }
  }
  return 0;
}
