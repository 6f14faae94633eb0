// Chooses the active room's bubble colours: own bubbles ("YOU") and, in a room with a peer
// side, the peer's ("THEM").
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

BottomSheet {
    id: sheet
    required property Bridge bridge
    readonly property var room: bridge.rooms.activeRoom
    accessibleName: "Bubble colours"
    backdropOpacity: 0.6

    ColumnLayout {
        width: parent.width
        spacing: 18
        ColorWheel {
            Layout.fillWidth: true
            label: "YOU"
            current: sheet.room.senderColor || Theme.bubblePalette[0]
            focus: true
            onSelected: (value) => sheet.bridge.rooms.setActiveRoomColors(value, null)
        }
        ColorWheel {
            Layout.fillWidth: true
            visible: !sheet.room.fullyOffline
            label: "THEM"
            current: sheet.room.receiverColor || Theme.bubblePalette[0]
            onSelected: (value) => sheet.bridge.rooms.setActiveRoomColors(null, value)
        }
    }
}
