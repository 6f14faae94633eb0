// A room's 6-pixel status mark: white for a local-only room, green once a peer is paired,
// otherwise hollow (dark fill, faint light outline).
import QtQuick
import QuillMere

Rectangle {
    id: dot
    property bool fullyOffline: false
    property bool hasPeer: false
    readonly property string kind: fullyOffline ? "local" : (hasPeer ? "paired" : "waiting")

    width: 6
    height: 6
    radius: 3
    color: fullyOffline ? "#ffffff" : (hasPeer ? Theme.accent : Theme.background)
    border.width: kind === "waiting" ? 1 : 0
    border.color: Qt.rgba(1, 1, 1, 0.35)
    Accessible.ignored: true
}
