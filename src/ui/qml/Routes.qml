// What the window shows: one navigator whose first route is the home screen. Every route is
// wrapped by the lock gate (the lock screen instead of the routes while locked) and by the quota
// watcher (the room-limit dialog whenever the relay refuses a room for the installation's quota).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

Item {
    id: routes
    required property Bridge bridge
    readonly property alias navigator: navigator

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.surface
    Material.background: Theme.background
    Material.foreground: Theme.text

    function homeScreen() { return navigator.get(0) }
    function showRoomLimit() { roomLimitDialog.open() }

    StackView {
        id: navigator
        anchors.fill: parent
        focus: !lockGate.locked
        enabled: !lockGate.locked
        initialItem: HomeScreen {
            bridge: routes.bridge
            navigator: navigator
            chatScreen: chatComponent
        }
    }

    Component {
        id: chatComponent
        ChatScreen {}
    }

    LockGate {
        id: lockGate
        bridge: routes.bridge
    }

    Connections {
        target: routes.bridge.connection
        function onQuotaLimitReached() { routes.showRoomLimit() }
    }
    RoomLimitDialog { id: roomLimitDialog }
}
