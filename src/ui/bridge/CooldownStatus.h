// The relay cooldown of one room, the one the chat screen names in `roomId`: whether sending is
// paused and how many whole seconds remain. Setting `roomId` asks the adapter to follow that
// room. Lives on the UI thread.
#pragma once

#include <functional>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/CooldownSnapshot.h"

namespace qm::ui {

class CooldownStatus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY changed)

 public:
  using QObject::QObject;

  QString roomId() const { return roomId_; }
  void setRoomId(const QString& roomId);
  // The cooldown shown is the followed room's; a snapshot of another room is ignored.
  bool locked() const { return snapshot_.roomId == roomId_ && snapshot_.coolingDown; }
  int remainingSeconds() const { return snapshot_.roomId == roomId_ ? snapshot_.remainingSeconds : 0; }

  void apply(const CooldownSnapshot& next);
  // Called with every new room to follow; set by the adapter.
  void setFollow(std::function<void(const QString&)> follow);

 Q_SIGNALS:
  void changed();
  void roomIdChanged();

 private:
  QString roomId_;
  CooldownSnapshot snapshot_;
  std::function<void(const QString&)> follow_;
};

}  // namespace qm::ui
