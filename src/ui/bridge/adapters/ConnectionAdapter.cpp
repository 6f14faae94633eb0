/*
 * Posts ConnectionSnapshots read from SyncService at creation and on each connection-state change.
 * Quota refusals among the relay errors become reportQuotaLimit calls on the UI thread.
 */
#include "bridge/adapters/ConnectionAdapter.h"

#include "bridge/QtText.h"

namespace qm::ui {

ConnectionAdapter::ConnectionAdapter(SyncService& sync, ConnectionStatus& target)
    : sync_(sync),
      target_(target),
      post_(target, [&target](const ConnectionSnapshot& snapshot) { target.apply(snapshot); }),
      states_(sync.connectionStates().subscribe([this](const SyncConnectionState&) { post_.post(snapshotOf(sync_)); })),
      errors_(sync.errors().subscribe([this](const RelayErrorItem& error) {
        // Other relay errors are dropped. A quota refusal bypasses the snapshot and arrives as a
        // separate event.
        if (isQuotaRefusal(error)) postToUi(target_, [target = &target_] { target->reportQuotaLimit(); });
      })) {
  post_.post(snapshotOf(sync_));
}

ConnectionSnapshot ConnectionAdapter::snapshotOf(const SyncService& sync) {
  // A missing active room becomes an empty QString.
  return ConnectionSnapshot{sync.state(), sync.activeRoomId() ? qtText(*sync.activeRoomId()) : QString()};
}

bool ConnectionAdapter::isQuotaRefusal(const RelayErrorItem& error) {
  // This is a substring match: the code may sit anywhere in the error text.
  return error.error.find("QM_QUOTA_LIMIT") != std::string::npos;
}

}  // namespace qm::ui
