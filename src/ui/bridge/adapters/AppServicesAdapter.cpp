/*
 * Builds AppSnapshots from the service container and posts them to AppStatus.
 */
#include "bridge/adapters/AppServicesAdapter.h"

#include "bridge/QtText.h"

namespace qm::ui {

AppServicesAdapter::AppServicesAdapter(AppServices& services, AppStatus& target)
    : services_(services),
      post_(target, [&target](const AppSnapshot& snapshot) { target.apply(snapshot); }),
      listener_(services, [this] { post_.post(snapshotOf(services_)); }) {
  // The first post covers the state before any notification. The listener re-reads the container
  // on each notification.
  post_.post(snapshotOf(services_));
}

AppSnapshot AppServicesAdapter::snapshotOf(const AppServices& services) {
  AppSnapshot snapshot;
  snapshot.initialized = services.initialized();
  // initError keeps its default unless the container reports an error.
  if (services.initError()) snapshot.initError = qtText(*services.initError());
  return snapshot;
}

}  // namespace qm::ui
