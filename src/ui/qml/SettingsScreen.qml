// The settings screen: network (Tor, New Circuit, Offline Mode), options (Arrange Room,
// Passlock+, Passlock, the idle lock), about, contact and the two wipes. Everything it shows
// comes from the bridge; its only own state is `rotatingCircuit`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QuillMere
import "Reveal.js" as Reveal

Page {
    id: screen
    required property Bridge bridge
    required property StackView navigator
    // The pages pushed from here: each a Component or the address of one.
    property var arrangePage
    property var licencesPage
    property bool rotatingCircuit: false
    // Opens a link outside the application; true when the system took it. Tests replace it.
    property var openExternal: (link) => Qt.openUrlExternally(link)

    readonly property var network: bridge.network
    readonly property var settings: bridge.settings
    readonly property bool offline: network.offlineMode
    readonly property string torState: network.torState
    // The switch shows Tor on while the service runs, and while offline mode keeps a wanted Tor
    // stopped.
    readonly property bool torOn: torState !== "disabled" || (offline && network.torWanted)
    readonly property bool torReady: torState === "bootstrapped"
    readonly property string torStatusLine: {
        if (offline && torOn) return "Tor Active (Blocked by Offline Mode)"
        if (offline) return "Disabled while Offline Mode is Active"
        if (!torOn) return "Off (Direct network connection)"
        if (torReady && network.exitIp.length === 0) return "Routing all signals via Tor"
        if (torReady) return "Routing via Tor | Exit IP: " + network.exitIp
        return "Connecting (" + network.torProgress + "%)..."
    }
    readonly property int roomCount: bridge.rooms.model.count
    readonly property alias pinDialog: pinDialog
    readonly property alias wipeDialog: wipeDialog
    readonly property alias finalDialog: finalDialog
    readonly property alias documentDialog: documentDialog
    readonly property alias flick: flick

    background: Rectangle { color: Theme.background }
    Keys.onEscapePressed: (event) => { navigator.pop(); event.accepted = true }
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings"

    // Scrolls the row into view (for a pointer that must reach it).
    function reveal(item) {
        Reveal.intoView(item)
        return item
    }

    function row(title) {
        for (const item of [torRow, circuitRow, offlineRow, arrangeRow, plusRow, passlockRow, idleRow, versionRow,
                            privacyRow, termsRow, licencesRow, emailRow, telegramRow, instagramRow, wipePlusRow, wipeRow])
            if (item.title === title) return item
        return null
    }

    function rotateCircuit() {
        rotatingCircuit = true
        network.newCircuit()
    }

    function confirmWipe(plus) {
        settings.hapticError()
        wipeDialog.plus = plus
        wipeDialog.open()
    }

    function openLink(link) {
        settings.hapticTick()
        openExternal(link)
    }

    function writeEmail() {
        settings.hapticTick()
        if (!openExternal(Links.mailLink())) Clipboard.setText(Links.supportEmail)
    }

    function showDocument(which) {
        settings.hapticTick()
        documentDialog.show(which)
    }

    Connections {
        target: screen.network
        function onCircuitFinished() { screen.rotatingCircuit = false }
    }

    header: PageHeader {
        title: "SETTINGS"
        onBackRequested: screen.navigator.pop()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flick.width

            SettingsHeading { text: "Network"; divider: false }
            Column {
                width: parent.width
                opacity: screen.offline ? 0.38 : 1
                SettingsRow {
                    id: torRow
                    title: "Tor"
                    subtitle: screen.torStatusLine
                    subtitleColor: screen.torReady && !screen.offline ? Theme.accent : Theme.textMuted
                    trailing: "switch"
                    checked: screen.torOn
                    enabled: screen.torState !== "starting" && !screen.offline
                    dimWhenDisabled: !screen.offline
                    onToggleRequested: (wanted) => screen.network.toggleTor(wanted)
                }
                SettingsRow {
                    id: circuitRow
                    title: "New Circuit"
                    subtitle: "Rotate exit node & onion path"
                    visible: screen.torOn
                    enabled: screen.torReady && !screen.rotatingCircuit && !screen.offline
                    dimWhenDisabled: !screen.offline
                    trailing: "chevron"
                    busy: screen.rotatingCircuit
                    onActivated: screen.rotateCircuit()
                }
            }
            SettingsRow {
                id: offlineRow
                title: "Offline Mode"
                subtitle: screen.offline ? "Active (All network signals blocked locally)" : "Off (Network transport active)"
                trailing: "switch"
                checked: screen.offline
                enabled: !screen.rotatingCircuit
                onToggleRequested: (wanted) => screen.network.toggleOfflineMode(wanted)
            }

            SettingsHeading { text: "Options" }
            SettingsRow {
                id: arrangeRow
                title: "Arrange Room"
                subtitle: "Drag and reorder your rooms"
                trailing: "chevron"
                enabled: screen.roomCount >= 2
                onActivated: {
                    screen.settings.hapticTick()
                    if (screen.arrangePage) screen.navigator.push(screen.arrangePage, { bridge: screen.bridge, navigator: screen.navigator })
                }
            }
            SettingsRow {
                id: plusRow
                title: "Passlock+"
                subtitle: "Decoy PIN to trigger <font color=\"" + Theme.danger + "\">Power Wipe+</font>"
                styledSubtitle: true
                trailing: "switch"
                checked: screen.settings.passlockPlusEnabled
                enabled: screen.settings.passlockEnabled
                onToggleRequested: (wanted) => screen.settings.openPinDialog(true, !wanted)
            }
            SettingsRow {
                id: passlockRow
                title: "Passlock"
                subtitle: "Require password on startup"
                trailing: "switch"
                checked: screen.settings.passlockEnabled
                onToggleRequested: (wanted) => screen.settings.openPinDialog(false, !wanted)
            }
            SettingsRow {
                id: idleRow
                title: "Lock When Idle"
                subtitle: !screen.settings.passlockEnabled ? "Needs Passlock"
                          : screen.settings.autoLockMinutes === 0 ? "Off"
                          : "After " + screen.settings.autoLockMinutes + (screen.settings.autoLockMinutes === 1 ? " minute" : " minutes") + " without use"
                enabled: screen.settings.passlockEnabled
                trailing: "chevron"
                onActivated: idleMenu.popup(idleRow, idleRow.width - idleMenu.width - 16, idleRow.height - 8)
                Menu {
                    id: idleMenu
                    // Menus live in the window's overlay, outside the routes' styling.
                    Material.theme: Material.Dark
                    Material.accent: Theme.accent
                    Material.foreground: Theme.text
                    width: 200
                    background: Rectangle {
                        implicitWidth: 200
                        color: Theme.raised
                        radius: Theme.smallRadius
                        border.color: Theme.line
                    }
                    Repeater {
                        model: [0, 1, 5, 15, 30, 60]
                        MenuItem {
                            required property int modelData
                            text: modelData === 0 ? "Off" : modelData + (modelData === 1 ? " minute" : " minutes")
                            checkable: true
                            checked: screen.settings.autoLockMinutes === modelData
                            Accessible.name: text
                            onTriggered: screen.settings.setAutoLockMinutes(modelData)
                        }
                    }
                }
            }

            SettingsHeading { text: "About" }
            SettingsRow { id: versionRow; title: "App Version"; subtitle: Links.appVersion; focusPolicy: Qt.NoFocus }
            SettingsRow { id: privacyRow; title: "Privacy Policy"; trailing: "chevron"; onActivated: screen.showDocument("privacy") }
            SettingsRow { id: termsRow; title: "Terms of Use"; trailing: "chevron"; onActivated: screen.showDocument("terms") }
            SettingsRow {
                id: licencesRow
                title: "Open Source Licenses"
                trailing: "chevron"
                onActivated: {
                    screen.settings.hapticTick()
                    if (screen.licencesPage) screen.navigator.push(screen.licencesPage, { navigator: screen.navigator })
                }
            }

            SettingsHeading { text: "Contact Us" }
            SettingsRow { id: emailRow; title: "Email"; subtitle: Links.supportEmail; leadIcon: "email"; trailing: "external"; onActivated: screen.writeEmail() }
            SettingsRow { id: telegramRow; title: "Telegram"; subtitle: Links.telegramHandle; leadIcon: "telegram"; trailing: "external"; onActivated: screen.openLink(Links.telegramLink) }
            SettingsRow { id: instagramRow; title: "Instagram"; subtitle: Links.instagramHandle; leadIcon: "instagram"; trailing: "external"; onActivated: screen.openLink(Links.instagramLink) }

            SettingsHeading { text: "Wipe" }
            SettingsRow {
                id: wipePlusRow
                title: "Power Wipe+"
                titleColor: Theme.danger
                subtitle: "Delete QuillMere ID, server links & local data"
                onActivated: screen.confirmWipe(true)
            }
            SettingsRow {
                id: wipeRow
                title: "Power Wipe"
                titleColor: Theme.danger
                subtitle: "Delete all data and reset app"
                onActivated: screen.confirmWipe(false)
            }
        }
    }

    PinDialog { id: pinDialog; bridge: screen.bridge }
    PowerWipeDialog {
        id: wipeDialog
        onWipeRequested: {
            screen.settings.hapticTick()
            finalDialog.plus = plus
            finalDialog.open()
        }
    }
    WipeFinalDialog {
        id: finalDialog
        onConfirmed: screen.settings.powerWipe(plus)
    }
    DocumentDialog { id: documentDialog; bridge: screen.bridge; openExternal: (link) => screen.openExternal(link) }
}
