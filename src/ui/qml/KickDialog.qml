// Confirms removing the peer from the active room. The kick needs the network; a kick that
// did not go through leaves the dialog open and shows the network notice.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    readonly property bool running: bridge.rooms.kickInProgress
    property bool requested: false
    signal networkNoticeRequested()

    title: "KICK DEVICE?"
    escapeCloses: !running
    onAboutToShow: requested = false
    onEnterPressed: kick()

    function kick() {
        if (running || requested || bridge.network.blocked) {
            if (!running && bridge.network.blocked) networkNoticeRequested()
            return
        }
        requested = true
        bridge.rooms.kickPeer()
    }

    Connections {
        target: dialog.bridge.rooms
        function onKickFinished(kicked) {
            if (!dialog.requested) return
            dialog.requested = false
            if (kicked) dialog.close()
            else dialog.networkNoticeRequested()
        }
    }

    Label {
        Layout.fillWidth: true
        text: "This will remove the room from the other device permanently."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: [
        ActionButton {
            id: cancelButton
            text: "CANCEL"
            enabled: !dialog.running && !dialog.requested
            focus: true
            KeyNavigation.tab: kickButton
            onClicked: dialog.close()
        },
        ActionButton {
            id: kickButton
            text: "KICK"
            tone: Theme.danger
            busy: dialog.running || dialog.requested
            enabled: !busy && !dialog.bridge.network.blocked
            KeyNavigation.tab: cancelButton
            onClicked: dialog.kick()
        }
    ]
}
