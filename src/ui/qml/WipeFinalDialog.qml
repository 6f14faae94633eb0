// The final confirmation of a settings wipe: "ARE YOU SURE?". Only "NO" closes it without
// wiping; a tap outside does nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    property bool plus: false
    signal confirmed()

    title: plus ? "POWER WIPE+" : "POWER WIPE"
    titleColor: Theme.danger
    iconName: "warning"
    iconColor: Theme.danger
    maxWidth: 420
    backdropOpacity: 0.8

    Label {
        Layout.fillWidth: true
        text: "ARE YOU SURE?"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
        font.letterSpacing: 1.5
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Label {
        Layout.fillWidth: true
        text: "This action is final and cannot be undone."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: [
        ActionButton {
            text: "NO"
            focus: true
            onClicked: dialog.close()
        },
        ActionButton {
            text: "YES"
            tone: Theme.danger
            onClicked: { dialog.close(); dialog.confirmed() }
        }
    ]
}
