#include "bridge/NetworkStatus.h"

namespace qm::ui {

QString NetworkStatus::torState() const {
  switch (snapshot_.torState) {
    case TorState::disabled: return QStringLiteral("disabled");
    case TorState::starting: return QStringLiteral("starting");
    case TorState::bootstrapped: return QStringLiteral("bootstrapped");
    case TorState::error: return QStringLiteral("error");
  }
  return {};
}

void NetworkStatus::apply(const NetworkSnapshot& next) {
  const bool reported = next.reports != snapshot_.reports;
  const bool differs = !(next == snapshot_);
  snapshot_ = next;
  if (differs) Q_EMIT changed();
  if (reported) Q_EMIT changeReported();
}

}  // namespace qm::ui
