// The progress of a settings wipe: a framed panel with the progress bar alone (the frame in the
// warning colour for Power Wipe+). It cannot be dismissed; the process ends when the wipe does.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QuillMere

Popup {
    id: panel
    required property Bridge bridge
    readonly property bool plus: bridge.settings.wipePlus

    parent: Overlay.overlay
    Material.theme: Material.Dark
    Material.accent: plus ? Theme.warning : Theme.danger
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 450, 450)
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 28
    visible: bridge.settings.wiping
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radius
        border.color: panel.plus ? Theme.warning : Theme.danger
        border.width: 2
    }

    contentItem: ColumnLayout {
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: panel.plus ? "Power Wipe+ in progress" : "Power Wipe in progress"
        Label {
            text: panel.plus ? "POWER WIPE+" : "POWER WIPE"
            color: panel.plus ? Theme.warning : Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            font.letterSpacing: 3
            Accessible.ignored: true
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 1
            value: panel.bridge.settings.wipeProgress
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Wipe progress"
        }
    }
}
