#include "crypto/NonceSource.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "crypto/Primitives.h"
#include "util/Random.h"

namespace qm::crypto {
namespace {

// Changes in a forked child (and only there), which makes every batch inherited from the
// parent stale.
std::atomic<std::uint64_t> forkGeneration{0};

void registerForkHandler() {
#if !defined(_WIN32)
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
  });
#endif
}

// 64 nonces per draw from the source.
struct Batch {
  std::array<std::uint8_t, kNonceSize * 64> bytes{};
  std::size_t next = bytes.size();
  std::uint64_t generation = 0;
};

thread_local Batch batch;

}  // namespace

Bytes freshNonce() {
  registerForkHandler();
  const std::uint64_t generation = forkGeneration.load(std::memory_order_relaxed);
  if (batch.next + kNonceSize > batch.bytes.size() || batch.generation != generation) {
    fillRandom(batch.bytes.data(), batch.bytes.size());
    batch.next = 0;
    batch.generation = generation;
  }
  const auto begin = batch.bytes.begin() + static_cast<std::ptrdiff_t>(batch.next);
  Bytes nonce(begin, begin + kNonceSize);
  // Handed-out bytes are cleared, so that nothing can give them out a second time.
  std::fill(begin, begin + kNonceSize, std::uint8_t{0});
  batch.next += kNonceSize;
  return nonce;
}

}  // namespace qm::crypto
