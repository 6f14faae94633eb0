// Change notification for state holders: add a listener, remove it, notify them all.
// Lives on the core loop; every method must be called there.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qm {

class Observable {
 public:
  using Listener = std::function<void()>;
  using ListenerId = std::uint64_t;

  Observable() = default;
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  virtual ~Observable() = default;

  ListenerId addListener(Listener listener);
  // Removing an unknown or already removed id does nothing.
  void removeListener(ListenerId id);
  // Calls every listener registered when notify starts, in registration order. A listener
  // removed by an earlier one during the same notify is not called.
  void notify();

  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  std::vector<std::pair<ListenerId, Listener>> listeners_;
  ListenerId nextId_ = 1;
};

// Removes its listener when it goes away. Move-only.
class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  ListenerRegistration(Observable& observable, Observable::Listener listener)
      : observable_(&observable), id_(observable.addListener(std::move(listener))) {}
  ListenerRegistration(ListenerRegistration&& other) noexcept
      : observable_(std::exchange(other.observable_, nullptr)), id_(other.id_) {}
  ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      observable_ = std::exchange(other.observable_, nullptr);
      id_ = other.id_;
    }
    return *this;
  }
  ~ListenerRegistration() { reset(); }

  void reset() {
    if (observable_) observable_->removeListener(id_);
    observable_ = nullptr;
  }

 private:
  Observable* observable_ = nullptr;
  Observable::ListenerId id_ = 0;
};

}  // namespace qm
