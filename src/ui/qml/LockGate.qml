// Covers every route while the settings holder reports the installation locked. Until the PIN
// pad exists it shows only that the installation is locked, so nothing behind it can be seen
// or reached.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: gate
    required property Bridge bridge
    readonly property bool locked: bridge.settings.locked

    anchors.fill: parent
    visible: locked
    color: Theme.background
    Accessible.role: Accessible.Pane
    Accessible.name: "Locked"

    // Swallow input meant for the routes underneath.
    MouseArea {
        anchors.fill: parent
        enabled: gate.locked
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            glyph: "lock"
            size: 40
            color: Theme.textMuted
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "LOCKED"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            font.letterSpacing: 3
        }
    }
}
