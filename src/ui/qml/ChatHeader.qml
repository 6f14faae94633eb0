// The chat screen's header: back, the room's name and security tag, and the room actions that
// fit the room's state (colours, kick, invite, retry). The actions hide while the room's
// access is being verified.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Rectangle {
    id: header
    required property Bridge bridge
    readonly property var room: bridge.rooms.activeRoom
    readonly property bool fullyOffline: room.fullyOffline === true
    readonly property bool hasPeer: room.hasPeer === true
    readonly property bool networkBlocked: bridge.network.blocked
    readonly property bool connectionLive: bridge.connection.live
    readonly property bool boundAndConnected: bridge.connection.connected && bridge.connection.boundRoomId === room.roomId
    // Which actions show: "local", "paired", "invite", "retry" or "none".
    readonly property string actions: bridge.rooms.accessBlocked ? "none"
                                    : fullyOffline ? "local"
                                    : hasPeer ? "paired"
                                    : (boundAndConnected && !networkBlocked) ? "invite"
                                    : bridge.connection.failed ? "retry" : "none"
    readonly property bool kickUsable: !networkBlocked && connectionLive

    signal backRequested()
    signal paletteRequested()
    signal kickRequested()
    signal inviteRequested()

    implicitHeight: 64
    color: Theme.background

    RowLayout {
        anchors { fill: parent; leftMargin: 4; rightMargin: 8 }
        spacing: 4

        IconButton {
            iconName: "arrow_back"
            accessibleName: "Back"
            onClicked: header.backRequested()
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: header.room.name || ""
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                id: tag
                text: header.fullyOffline ? "LOCAL ONLY" : "SECURE"
                color: header.fullyOffline ? Theme.textMuted : Theme.accent
                opacity: header.fullyOffline || header.connectionLive ? 1 : 0.35
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 1.6
                Accessible.role: Accessible.StaticText
                Accessible.name: header.fullyOffline ? "Local only" : header.connectionLive ? "Secure, connected" : "Secure, not connected"
            }
        }
        IconButton {
            visible: header.actions === "local" || header.actions === "paired"
            iconName: "palette"
            accessibleName: "Bubble colours"
            onClicked: header.paletteRequested()
        }
        IconButton {
            visible: header.actions === "paired"
            iconName: "person_remove"
            accessibleName: "Remove the other device"
            inert: !header.kickUsable
            opacity: header.kickUsable ? 1 : 0.3
            onClicked: header.kickRequested()
        }
        Item {
            visible: header.actions === "invite"
            implicitWidth: 44
            implicitHeight: 44
            IconButton {
                anchors.fill: parent
                visible: !header.bridge.pairing.generatingInvite
                iconName: "add_link"
                accessibleName: "Invite a device"
                onClicked: header.inviteRequested()
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: header.bridge.pairing.generatingInvite
                running: visible
                width: 24
                height: 24
                padding: 0
                Accessible.name: "Preparing the invitation"
            }
        }
        IconButton {
            visible: header.actions === "retry"
            iconName: "sync_problem"
            accessibleName: "Retry the connection"
            tint: Theme.warning
            onClicked: header.bridge.rooms.loadRooms()
        }
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.line
    }
}
