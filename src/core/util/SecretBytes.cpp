/*
 * Wipes memory through OPENSSL_cleanse, so the overwrite is not optimised away.
 */
#include "util/SecretBytes.h"

#include <openssl/crypto.h>

namespace qm {

void secureWipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace qm
