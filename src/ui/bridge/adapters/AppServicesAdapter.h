// Feeds AppStatus from the service container: posts a snapshot now and after every change the
// container announces. Lives on the core loop; create and destroy it there.
#pragma once

#include "app/AppServices.h"
#include "bridge/AppStatus.h"
#include "bridge/adapters/SnapshotPost.h"
#include "util/Observable.h"

namespace qm::ui {

class AppServicesAdapter {
 public:
  AppServicesAdapter(AppServices& services, AppStatus& target);

  static AppSnapshot snapshotOf(const AppServices& services);

 private:
  AppServices& services_;
  SnapshotPost<AppSnapshot> post_;
  ListenerRegistration listener_;
};

}  // namespace qm::ui
