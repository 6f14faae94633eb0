/*
 * Fills buffers from OpenSSL's RAND_bytes. Requests above INT_MAX are split into chunks, because
 * RAND_bytes takes an int length.
 */
#include "util/Random.h"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace qm {

void fillRandom(std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    const int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
    if (RAND_bytes(out, chunk) != 1) throw std::runtime_error("Secure random source failed");
    out += chunk;
    count -= static_cast<std::size_t>(chunk);
  }
}

// A count of zero gives an empty buffer without calling RAND_bytes.
Bytes randomBytes(std::size_t count) {
  Bytes out(count);
  fillRandom(out.data(), count);
  return out;
}

}  // namespace qm
