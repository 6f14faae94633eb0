// What the window shows: one navigator whose first route is the home screen, with the settings,
// information, room arrangement and licences pages pushed over it. Every route is wrapped by the
// lock gate (the lock screen instead of the routes while locked), by the quota watcher (the
// room-limit dialog whenever the relay refuses a room for the installation's quota), by the
// network questions and by the idle lock.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

Item {
    id: routes
    required property Bridge bridge
    readonly property alias navigator: navigator
    readonly property alias lockGate: lockGate
    readonly property alias networkPrompts: networkPrompts
    readonly property alias idleWatch: idleWatch

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.surface
    Material.background: Theme.background
    Material.foreground: Theme.text

    function homeScreen() { return navigator.get(0) }
    function showRoomLimit() {
        roomLimitDialog.active = true
        roomLimitDialog.item.open()
    }
    // Every screen but home is loaded by address when first shown: a window that never opens
    // one does not hold its compiled type.
    function openSettings() {
        return navigator.push(Qt.resolvedUrl("SettingsScreen.qml"), {
            bridge: bridge, navigator: navigator,
            arrangePage: Qt.resolvedUrl("ArrangeRoomsPage.qml"), licencesPage: Qt.resolvedUrl("LicencesPage.qml")
        })
    }
    function openInformation() {
        return navigator.push(Qt.resolvedUrl("InformationScreen.qml"), { bridge: bridge, navigator: navigator })
    }

    StackView {
        id: navigator
        anchors.fill: parent
        focus: !lockGate.locked
        enabled: !lockGate.locked
        initialItem: HomeScreen {
            bridge: routes.bridge
            navigator: navigator
            chatScreen: Qt.resolvedUrl("ChatScreen.qml")
            onSettingsRequested: routes.openSettings()
            onInformationRequested: routes.openInformation()
        }
    }

    NetworkPrompts {
        id: networkPrompts
        bridge: routes.bridge
    }

    LockGate {
        id: lockGate
        bridge: routes.bridge
    }

    // The idle lock only counts while a PIN can lock the window.
    IdleWatch {
        id: idleWatch
        minutes: routes.bridge.settings.passlockEnabled && !lockGate.locked ? routes.bridge.settings.autoLockMinutes : 0
        onIdle: routes.bridge.settings.lockForIdle()
    }

    // Dialogs that most sessions never show are made when first needed, not with the window.
    Loader {
        active: routes.bridge.settings.wiping
        sourceComponent: Component { WipeProgressDialog { bridge: routes.bridge } }
    }

    Connections {
        target: routes.bridge.connection
        function onQuotaLimitReached() { routes.showRoomLimit() }
    }
    Loader {
        id: roomLimitDialog
        active: false
        sourceComponent: Component { RoomLimitDialog {} }
    }
}
