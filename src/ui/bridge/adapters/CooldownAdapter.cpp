/*
 * Follows one room's cooldown. The adapter listens to the container until the tracker exists, then
 * listens to the tracker and republishes on each change, while follow() swaps the room. Each
 * publish builds a fresh snapshot from rateLimit_ and room_, so the tracker and the room may
 * arrive in either order.
 */
#include "bridge/adapters/CooldownAdapter.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "bridge/QtText.h"

namespace qm::ui {

std::shared_ptr<CooldownAdapter> CooldownAdapter::create(AppServices& services, CooldownStatus& target,
                                                         boost::asio::any_io_executor loop) {
  std::shared_ptr<CooldownAdapter> adapter(new CooldownAdapter(services, target, std::move(loop)));
  // The listener is registered after construction so it can capture the finished object. The
  // adapter then attaches at once in case the tracker already exists, and publishes so the UI gets
  // a snapshot even before that.
  adapter->servicesListener_ = ListenerRegistration(services, [raw = adapter.get()] { raw->attachWhenReady(); });
  adapter->attachWhenReady();
  adapter->publish();
  return adapter;
}

CooldownAdapter::CooldownAdapter(AppServices& services, CooldownStatus& target, boost::asio::any_io_executor loop)
    : services_(services),
      loop_(std::move(loop)),
      post_(target, [&target](const CooldownSnapshot& snapshot) { target.apply(snapshot); }) {}

std::function<void(const QString&)> CooldownAdapter::followFunction() {
  // The function holds only a weak pointer and the executor, so copies kept on the UI side don't
  // keep the adapter alive. The room is converted to core text before the post.
  return [weak = weak_from_this(), loop = loop_](const QString& roomId) {
    boost::asio::post(loop, [weak, roomId = coreText(roomId)]() mutable {
      if (auto self = weak.lock()) self->follow(std::move(roomId));
    });
  };
}

void CooldownAdapter::attachWhenReady() {
  // The tracker is created once during initialisation and never replaced.
  if (rateLimit_ || !services_.initialized() || !services_.rateLimit()) return;
  // Once rateLimit_ is set, later container notifications return early, so the tracker listener is
  // registered once.
  rateLimit_ = services_.rateLimit();
  rateLimitListener_ = ListenerRegistration(*rateLimit_, [this] { publish(); });
  publish();
}

void CooldownAdapter::follow(std::string roomId) {
  room_ = std::move(roomId);
  publish();
}

CooldownSnapshot CooldownAdapter::snapshotOf(const RateLimitService* rateLimit, const std::string& roomId) {
  CooldownSnapshot snapshot;
  snapshot.roomId = qtText(roomId);
  // With no tracker or no room, the snapshot carries the room id and defaults for everything else.
  if (rateLimit && !roomId.empty()) {
    snapshot.coolingDown = rateLimit->isCoolingDown(roomId);
    // Negative remaining times are clamped to 0.
    snapshot.remainingSeconds = static_cast<int>(std::max(0L, rateLimit->remainingSeconds(roomId)));
  }
  return snapshot;
}

}  // namespace qm::ui
