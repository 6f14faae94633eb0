#include "bridge/ConnectionStatus.h"

namespace qm::ui {

QString ConnectionStatus::state() const {
  const auto name = toString(snapshot_.state);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void ConnectionStatus::apply(const ConnectionSnapshot& next) {
  if (next == snapshot_) return;
  snapshot_ = next;
  Q_EMIT changed();
}

}  // namespace qm::ui
