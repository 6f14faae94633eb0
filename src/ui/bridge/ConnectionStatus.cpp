/*
 * Converts the state's name to Latin-1, using its explicit length.
 */
#include "bridge/ConnectionStatus.h"

namespace qm::ui {

QString ConnectionStatus::state() const {
  const auto name = toString(snapshot_.state);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace qm::ui
