// The room registry for the screens: the room list model, the active room and the registry's
// flags, plus the room actions the screens ask for. Fed by snapshots; actions go to the
// registry's adapter, and their outcomes come back as signals. Lives on the UI thread.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "bridge/RoomActions.h"
#include "bridge/RoomListModel.h"
#include "bridge/RoomsSnapshot.h"

namespace qm::ui {

class RoomsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(RoomListModel* model READ model CONSTANT)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool creating READ creating NOTIFY changed)
  Q_PROPERTY(bool opening READ opening NOTIFY changed)
  Q_PROPERTY(bool accessBlocked READ accessBlocked NOTIFY changed)
  Q_PROPERTY(bool hasActiveRoom READ hasActiveRoom NOTIFY changed)
  // The active room as a map with the list model's role names (and the bubble colours, the
  // default filled in); empty when no room is active.
  Q_PROPERTY(QVariantMap activeRoom READ activeRoom NOTIFY changed)
  // Rooms that live on the relay (every status but "FullyOffline"): the add menu's limit counts them.
  Q_PROPERTY(int relayRoomCount READ relayRoomCount NOTIFY changed)
  // This device is removing the active room's peer.
  Q_PROPERTY(bool kickInProgress READ kickInProgress NOTIFY changed)
  // An opening asked for by openRoom has not been taken up by the registry yet: until then the
  // active room is the previous one (or none) and the chat screen waits.
  Q_PROPERTY(bool openPending READ openPending NOTIFY changed)

 public:
  explicit RoomsState(QObject* parent = nullptr);

  RoomListModel* model() { return &model_; }
  bool loaded() const { return snapshot_.loaded; }
  bool creating() const { return snapshot_.creating; }
  bool opening() const { return snapshot_.opening; }
  bool accessBlocked() const { return snapshot_.accessBlocked; }
  bool hasActiveRoom() const { return snapshot_.activeRoom.has_value(); }
  QVariantMap activeRoom() const;
  int relayRoomCount() const;
  bool kickInProgress() const;
  bool openPending() const { return !pendingOpen_.isEmpty(); }

  Q_INVOKABLE bool isDeleting(const QString& roomId) const { return snapshot_.deletingRooms.contains(roomId); }
  // The room with this identifier as a map like `activeRoom`; empty when it is not listed.
  Q_INVOKABLE QVariantMap room(const QString& roomId) const;

  Q_INVOKABLE void openRoom(const QString& roomId);
  Q_INVOKABLE void createRoom(const QString& name, bool localOnly);
  Q_INVOKABLE void removeRoom(const QString& roomId);
  // Each side is a colour, or null to keep that side's colour.
  Q_INVOKABLE void setActiveRoomColors(const QVariant& sender, const QVariant& receiver);
  Q_INVOKABLE void kickPeer();
  Q_INVOKABLE void loadRooms();

  void setActions(RoomActions* actions) { actions_ = actions; }
  void apply(const RoomsSnapshot& next);
  void reportRemoved(const QString& roomId, bool removed) { Q_EMIT removeFinished(roomId, removed); }
  void reportKicked(bool kicked) { Q_EMIT kickFinished(kicked); }
  // The registry has taken up the opening of this room (it is the active room if it exists).
  void reportOpenProcessed(const QString& roomId);

  // Bubble colour of a side without a chosen colour.
  static constexpr std::uint32_t kDefaultBubbleColor = 0xFF2C2C2C;

 Q_SIGNALS:
  void changed();
  void removeFinished(const QString& roomId, bool removed);
  void kickFinished(bool kicked);

 private:
  RoomListModel model_;
  RoomsSnapshot snapshot_;
  RoomActions* actions_ = nullptr;
  QString pendingOpen_;
};

}  // namespace qm::ui
