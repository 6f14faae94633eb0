// The sync engine's events that screens react to directly rather than through a holder's state:
// a kick ends the open chat. Lives on the UI thread; the engine's adapter emits.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

class EngineEvents : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")

 public:
  using QObject::QObject;

  void reportKicked(const QString& roomId) { Q_EMIT kicked(roomId); }

 Q_SIGNALS:
  void kicked(const QString& roomId);
};

}  // namespace qm::ui
