// The application window: one navigator whose first route is the home screen. Every route is
// wrapped by the lock gate (the lock screen instead of the routes while locked) and by the quota
// watcher (the room-limit dialog whenever the relay refuses a room for the installation's quota).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

ApplicationWindow {
    id: window
    required property Bridge bridge
    readonly property alias navigator: navigator
    function homeScreen() { return navigator.get(0) }

    function showRoomLimit() { roomLimitDialog.open() }

    visible: true
    width: 440
    height: 780
    minimumWidth: 360
    minimumHeight: 560
    title: "QuillMere"
    color: Theme.background
    font.family: Theme.fontFamily
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.surface
    Material.background: Theme.background
    Material.foreground: Theme.text

    StackView {
        id: navigator
        anchors.fill: parent
        focus: !lockGate.locked
        enabled: !lockGate.locked
        initialItem: HomeScreen {
            bridge: window.bridge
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
        bridge: window.bridge
    }

    // The quota watcher.
    Connections {
        target: window.bridge.connection
        function onQuotaLimitReached() { window.showRoomLimit() }
    }
    RoomLimitDialog { id: roomLimitDialog }
}
