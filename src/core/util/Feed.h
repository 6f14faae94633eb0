// A multi-subscriber event stream. Publish on the core loop; each published value is delivered
// to the subscribers of that moment by one task posted to the core loop, so deliveries keep the
// order of publication and never run inside publish(). A subscription ends when its
// Subscription object goes away; a value already posted is then no longer delivered to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

namespace qm {

// Ends a subscription on destruction or reset(). Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <class T>
class Feed {
 public:
  using Handler = std::function<void(const T&)>;

  explicit Feed(boost::asio::any_io_executor executor)
      : executor_(std::move(executor)), shared_(std::make_shared<Shared>()) {}
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(handler), true});
    const std::uint64_t id = shared_->nextId++;
    shared_->subscribers.emplace_back(id, subscriber);
    std::weak_ptr<Shared> weak = shared_;
    return Subscription([weak, id, subscriber] {
      subscriber->active = false;
      if (auto shared = weak.lock()) {
        std::erase_if(shared->subscribers, [id](const auto& entry) { return entry.first == id; });
      }
    });
  }

  void publish(T value) {
    if (shared_->subscribers.empty()) return;
    std::vector<std::shared_ptr<Subscriber>> targets;
    targets.reserve(shared_->subscribers.size());
    for (const auto& entry : shared_->subscribers) targets.push_back(entry.second);
    boost::asio::post(executor_, [targets = std::move(targets), value = std::move(value)] {
      for (const auto& subscriber : targets) {
        if (subscriber->active) subscriber->handler(value);
      }
    });
  }

  std::size_t subscriberCount() const { return shared_->subscribers.size(); }

 private:
  struct Subscriber {
    Handler handler;
    bool active;
  };
  struct Shared {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Subscriber>>> subscribers;
    std::uint64_t nextId = 1;
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm
