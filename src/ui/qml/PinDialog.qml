// The PIN dialog of the Passlock and Passlock+ switches, open while the settings holder has one:
// title, the Passlock+ warning line, the prompt, six dots (filled ones in the warning colour for
// Passlock+), the error line, a smaller keypad and "CANCEL". Tapping outside does not close it;
// the keyboard's digits and Backspace work like the keys, Escape cancels.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    readonly property var settings: bridge.settings
    readonly property bool wanted: settings.pinDialogOpen

    title: settings.pinDialogTitle
    maxWidth: 360
    escapeCloses: false
    onEscapePressed: settings.cancelPinDialog()
    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()

    contentItem.Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Backspace) {
            dialog.settings.pinBackspace()
            event.accepted = true
        } else if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9) {
            dialog.settings.pinDigit(event.key - Qt.Key_0)
            event.accepted = true
        }
    }

    Label {
        Layout.fillWidth: true
        visible: dialog.settings.pinDialogWarning.length > 0
        text: dialog.settings.pinDialogWarning + "<b>" + dialog.settings.pinDialogWarningBold + "</b>"
        textFormat: Text.StyledText
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.letterSpacing: 0.8
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: dialog.settings.pinDialogWarning + dialog.settings.pinDialogWarningBold
    }
    Label {
        Layout.fillWidth: true
        text: dialog.settings.pinDialogPrompt
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    PinDots {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        filled: dialog.settings.pinDialogFilled
        fillColor: dialog.settings.pinDialogPlus ? Theme.danger : Theme.text
        dotSize: 12
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredHeight: 18
        text: dialog.settings.pinDialogError
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    PinKeypad {
        Layout.alignment: Qt.AlignHCenter
        keySize: 56
        onDigitPressed: (digit) => dialog.settings.pinDigit(digit)
        onBackspacePressed: dialog.settings.pinBackspace()
    }

    buttons: ActionButton {
        text: "CANCEL"
        onClicked: dialog.settings.cancelPinDialog()
    }
}
