// openText over arbitrary input: as the two Base64 texts (the parsing a peer or relay controls),
// and as the plaintext of a genuine AES-GCM body (the length prefix and UTF-8 rules behind the
// tag, which random ciphertext never reaches). The result must be the sentinel or UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/Primitives.h"
#include "crypto/TextSeal.h"
#include "util/Utf8.h"
#include "util/Base64.h"

namespace {

const qm::Bytes kKey(32, 0x5a);
const qm::Bytes kNonce(12, 0x11);

void check(const std::string& opened) {
  if (opened != qm::crypto::kDecryptionFailed && !qm::isStrictUtf8(opened)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Texts as they arrive: "<ciphertext>\n<nonce>".
  const auto split = input.find('\n');
  const std::string_view ciphertext = input.substr(0, split);
  const std::string_view nonce = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  check(qm::crypto::openText(ciphertext, nonce, kKey));

  // The input as the decrypted block of an authentic body.
  const qm::Bytes body = qm::crypto::aesGcmEncrypt(kKey, kNonce, qm::ByteView(data, size));
  const std::string opened = qm::crypto::openText(qm::base64Encode(body), qm::base64Encode(kNonce), kKey);
  check(opened);
  if (opened != qm::crypto::kDecryptionFailed && opened.size() > size) std::abort();

  // Whatever a text is, sealing and opening it gives it back.
  if (qm::isStrictUtf8(input)) {
    if (qm::crypto::openText(qm::crypto::sealText(input, kKey), kKey) != input) std::abort();
  }
  return 0;
}
