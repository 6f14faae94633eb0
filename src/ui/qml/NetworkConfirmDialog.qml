// A yes-or-no question of the network switches ("Turn off Tor?", "Enable Offline Mode?",
// "Disable Offline Mode?"). Tapping outside or Escape closes it without an answer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    property string text
    property string cancelText: "CANCEL"
    property string confirmText
    // true for the confirming button, false for cancel; closed without an answer otherwise.
    signal answered(bool confirmed)
    signal dismissed()
    property bool answeredNow: false

    outsideCloses: true
    onAboutToShow: answeredNow = false
    onClosed: if (!answeredNow) dismissed()

    function answer(value) {
        answeredNow = true
        close()
        answered(value)
    }

    Label {
        Layout.fillWidth: true
        text: dialog.text
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: [
        ActionButton {
            text: dialog.cancelText
            onClicked: dialog.answer(false)
        },
        ActionButton {
            text: dialog.confirmText
            tone: Theme.accent
            focus: true
            onClicked: dialog.answer(true)
        }
    ]
}
