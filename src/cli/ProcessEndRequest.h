// The CLI's stand-in for ending the process. A wipe ends with the process-exit hook, called on
// the core loop; in the CLI the hook only records the code, and the main thread, waiting here,
// shuts the installation down in order and returns the code from main. Any thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace qm::cli {

class ProcessEndRequest : public std::enable_shared_from_this<ProcessEndRequest> {
 public:
  // For AppEnvironment::exitProcess. The first request counts; later ones are ignored.
  std::function<void(int)> hook() {
    std::weak_ptr<ProcessEndRequest> weak = weak_from_this();
    return [weak](int code) {
      if (auto self = weak.lock()) self->request(code);
    };
  }
  bool requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  int wait() { return future_.get(); }

 private:
  void request(int code) {
    std::lock_guard lock(mutex_);
    if (requested_) return;
    requested_ = true;
    promise_.set_value(code);
  }

  mutable std::mutex mutex_;
  bool requested_ = false;
  std::promise<int> promise_;
  std::shared_future<int> future_ = promise_.get_future().share();
};

}  // namespace qm::cli
