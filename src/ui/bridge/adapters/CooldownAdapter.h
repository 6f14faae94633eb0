// Feeds CooldownStatus from the relay cooldown tracker, which the container creates during its
// initialisation: attaches once the container has it, then posts the followed room's cooldown
// after every change (the tracker notifies once a second while a cooldown runs). The room to
// follow comes from the UI thread through followFunction(). Lives on the core loop; create and
// destroy it there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "app/AppServices.h"
#include "bridge/CooldownStatus.h"
#include "bridge/adapters/SnapshotPost.h"

namespace qm::ui {

class CooldownAdapter : public std::enable_shared_from_this<CooldownAdapter> {
 public:
  static std::shared_ptr<CooldownAdapter> create(AppServices& services, CooldownStatus& target,
                                                 boost::asio::any_io_executor loop);

  // For CooldownStatus::setFollow: callable on the UI thread, posts the room onto the core loop.
  // Does nothing once the adapter is gone.
  std::function<void(const QString&)> followFunction();

  static CooldownSnapshot snapshotOf(const RateLimitService* rateLimit, const std::string& roomId);

 private:
  CooldownAdapter(AppServices& services, CooldownStatus& target, boost::asio::any_io_executor loop);
  void attachWhenReady();
  void follow(std::string roomId);
  void publish() { post_.post(snapshotOf(rateLimit_, room_)); }

  AppServices& services_;
  boost::asio::any_io_executor loop_;
  SnapshotPost<CooldownSnapshot> post_;
  ListenerRegistration servicesListener_;
  ListenerRegistration rateLimitListener_;
  RateLimitService* rateLimit_ = nullptr;
  std::string room_;
};

}  // namespace qm::ui
