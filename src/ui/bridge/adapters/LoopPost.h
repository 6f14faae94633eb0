// Runs an action the UI asked for on the core loop, but only while the object that takes it
// still exists there (the window may outlive the core side by a few posted calls). Call from
// any thread; `fn` runs on the loop.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

namespace qm::ui {

template <class Target, class Fn>
void postWhileAlive(const boost::asio::any_io_executor& loop, std::weak_ptr<Target> target, Fn fn) {
  boost::asio::post(loop, [target = std::move(target), fn = std::move(fn)]() mutable {
    if (auto alive = target.lock()) fn(*alive);
  });
}

}  // namespace qm::ui
