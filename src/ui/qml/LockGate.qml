// Covers every route while the settings holder reports the installation locked: the lock
// screen with its PIN pad, or, once the decoy PIN has been entered, an empty black page that
// stays until the wipe ends the process. Nothing behind it can be seen or reached.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: gate
    required property Bridge bridge
    readonly property bool locked: bridge.settings.locked || bridge.settings.blank
    readonly property bool blank: bridge.settings.blank
    // The pad exists only while the lock screen shows: most sessions never lock.
    readonly property var keypad: pad.item ? pad.item.keypad : null

    // Above every dialog of the window as well: the overlay holds the popups.
    parent: Overlay.overlay
    z: 1000
    anchors.fill: parent
    visible: locked
    color: "#000000"
    focus: locked
    Accessible.role: Accessible.Pane
    Accessible.name: blank ? "" : "Locked"

    onLockedChanged: if (locked) forceActiveFocus()
    Component.onCompleted: if (locked) forceActiveFocus()
    Keys.onPressed: (event) => {
        if (!gate.blank && gate.keypad && gate.keypad.handleKey(event)) event.accepted = true
    }

    // Swallow input meant for the routes underneath.
    MouseArea {
        anchors.fill: parent
        enabled: gate.locked
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Loader {
        id: pad
        anchors.centerIn: parent
        active: gate.locked && !gate.blank
        sourceComponent: Component {
            Column {
                readonly property alias keypad: keypad
                spacing: 28

                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "ENTER PIN"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    font.letterSpacing: 4
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                PinDots {
                    anchors.horizontalCenter: parent.horizontalCenter
                    filled: gate.bridge.settings.lockFilled
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 20
                    text: gate.bridge.settings.lockError
                    color: Theme.danger
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.5
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                PinKeypad {
                    id: keypad
                    anchors.horizontalCenter: parent.horizontalCenter
                    keySize: 72
                    onDigitPressed: (digit) => gate.bridge.settings.lockDigit(digit)
                    onBackspacePressed: gate.bridge.settings.lockBackspace()
                }
            }
        }
    }
}
