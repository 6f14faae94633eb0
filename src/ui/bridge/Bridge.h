// The root of what the QML screens see: one view model per state holder of the core. The
// window passes it down to every screen; nothing in QML reaches the core any other way. The
// adapters feed it from the core loop; tests and the gallery feed it snapshots directly.
// Lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/AppStatus.h"
#include "bridge/ConnectionStatus.h"
#include "bridge/CooldownStatus.h"
#include "bridge/EngineEvents.h"
#include "bridge/NetworkStatus.h"
#include "bridge/PairingState.h"
#include "bridge/RoomsState.h"
#include "bridge/SettingsState.h"
#include "bridge/TimelineState.h"

namespace qm::ui {

class Bridge : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the application.")
  Q_PROPERTY(AppStatus* app READ app CONSTANT)
  Q_PROPERTY(NetworkStatus* network READ network CONSTANT)
  Q_PROPERTY(ConnectionStatus* connection READ connection CONSTANT)
  Q_PROPERTY(CooldownStatus* cooldown READ cooldown CONSTANT)
  Q_PROPERTY(RoomsState* rooms READ rooms CONSTANT)
  Q_PROPERTY(TimelineState* timeline READ timeline CONSTANT)
  Q_PROPERTY(PairingState* pairing READ pairing CONSTANT)
  Q_PROPERTY(SettingsState* settings READ settings CONSTANT)
  Q_PROPERTY(EngineEvents* engineEvents READ engineEvents CONSTANT)

 public:
  explicit Bridge(QObject* parent = nullptr) : QObject(parent) {}

  AppStatus* app() { return &app_; }
  NetworkStatus* network() { return &network_; }
  ConnectionStatus* connection() { return &connection_; }
  CooldownStatus* cooldown() { return &cooldown_; }
  RoomsState* rooms() { return &rooms_; }
  TimelineState* timeline() { return &timeline_; }
  PairingState* pairing() { return &pairing_; }
  SettingsState* settings() { return &settings_; }
  EngineEvents* engineEvents() { return &engineEvents_; }

 private:
  AppStatus app_;
  NetworkStatus network_;
  ConnectionStatus connection_;
  CooldownStatus cooldown_;
  RoomsState rooms_;
  TimelineState timeline_;
  PairingState pairing_;
  SettingsState settings_;
  EngineEvents engineEvents_;
};

}  // namespace qm::ui
