// Background workers for CPU-heavy work (key derivations, sealing, batch verification). Work
// items receive plain values and return plain values; they never touch core objects.
#pragma once

#include <cstddef>

#include <boost/asio/thread_pool.hpp>

#include "util/Offload.h"

namespace qm {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads = defaultThreadCount());
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs fn on a worker and resumes the caller on its own executor with the result.
  template <class F>
  auto run(F fn) {
    return offload(pool_.get_executor(), std::move(fn));
  }

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
  void stop();

  static std::size_t defaultThreadCount();

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace qm
