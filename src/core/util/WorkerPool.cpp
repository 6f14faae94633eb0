/*
 * Wraps a boost::asio::thread_pool; stop() and the destructor join its threads.
 */
#include "util/WorkerPool.h"

#include <algorithm>
#include <thread>

namespace qm {

WorkerPool::WorkerPool(std::size_t threads) : pool_(threads) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() { pool_.join(); }

std::size_t WorkerPool::defaultThreadCount() {
  // hardware_concurrency() may return 0; the clamp still gives 2 to 8 threads.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

}  // namespace qm
