// Confirms deleting a room. A published room needs the network for its removal from the relay;
// a removal the relay did not confirm leaves the room in place and shows the network notice.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

BottomSheet {
    id: sheet
    required property Bridge bridge
    property string roomId
    property string roomName
    property bool published: false
    property bool running: false
    signal networkNoticeRequested()

    maxWidth: 450
    backdropOpacity: 0.8
    dismissable: !running
    accessibleName: "DELETE ROOM?"

    function ask(room) {
        roomId = room.roomId
        roomName = room.name
        published = room.published
        running = false
        open()
    }

    function confirm() {
        if (running) return
        if (published && bridge.network.blocked) {
            networkNoticeRequested()
            return
        }
        running = true
        bridge.rooms.removeRoom(roomId)
    }

    Connections {
        target: sheet.bridge.rooms
        function onRemoveFinished(roomId, removed) {
            if (roomId !== sheet.roomId || !sheet.running) return
            sheet.running = false
            if (removed) {
                sheet.close()
            } else {
                sheet.networkNoticeRequested()
            }
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 14
        Keys.onReturnPressed: sheet.confirm()
        Keys.onEnterPressed: sheet.confirm()

        Label {
            text: "DELETE ROOM?"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            font.letterSpacing: 1.6
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            Layout.fillWidth: true
            text: "Are you sure you want to delete \"" + sheet.roomName + "\"? This will not affect the other user."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            ActionButton {
                id: cancelButton
                text: "CANCEL"
                enabled: !sheet.running
                focus: true
                KeyNavigation.tab: deleteButton
                onClicked: sheet.close()
            }
            ActionButton {
                id: deleteButton
                text: "DELETE"
                tone: Theme.danger
                busy: sheet.running
                KeyNavigation.tab: cancelButton
                onClicked: sheet.confirm()
            }
        }
    }
}
