// verifyEnvelope over arbitrary JSON (any type, any nesting, odd keys and strings): it never
// throws, and an object it can sign verifies once it carries that signature and fails under
// another secret.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/EnvelopeSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto envelope = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (envelope.is_discarded()) return 0;
  const std::vector<std::string> secrets = {"secret-a", "secret-b"};

  (void)qm::crypto::verifyEnvelope(envelope, secrets);
  (void)qm::crypto::verifyEnvelopes({envelope, envelope}, secrets);

  std::string sig;
  try {
    sig = qm::crypto::signEnvelope(envelope, "secret-b");
  } catch (const std::invalid_argument&) {
    return 0;  // not an object, or nested too deeply to sign
  }
  nlohmann::json signedEnvelope = envelope;
  signedEnvelope["sig"] = sig;
  if (!qm::crypto::verifyEnvelope(signedEnvelope, secrets)) std::abort();
  if (qm::crypto::verifyEnvelope(signedEnvelope, {"secret-c"})) std::abort();
  return 0;
}
