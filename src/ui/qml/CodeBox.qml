// One of the twelve boxes of the join-code entry: one letter or digit, shown in upper case.
// Other characters change nothing. `typed` reports an accepted character, `erased` a
// Backspace that emptied the box, `backspaceOnEmpty` a Backspace in an empty box.
import QtQuick
import QtQuick.Controls
import QuillMere

TextField {
    id: box
    property int position: 0
    property color borderColor: Theme.line
    signal typed()
    signal erased()
    signal backspaceOnEmpty()
    signal pasteRequested()

    implicitWidth: 44
    implicitHeight: 52
    padding: 0
    maximumLength: 1
    horizontalAlignment: TextInput.AlignHCenter
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.monoFamily
    font.pixelSize: 22
    font.bold: true
    color: Theme.text
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
    validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9]?/ }
    Accessible.name: "Join code character " + (position + 1) + " of 12"
    background: Rectangle {
        radius: Theme.smallRadius
        color: Theme.surface
        border.color: box.activeFocus && box.borderColor === Theme.line ? Theme.accent : box.borderColor
        border.width: box.activeFocus ? 2 : 1.5
    }

    onTextChanged: if (text !== text.toUpperCase()) text = text.toUpperCase()
    onActiveFocusChanged: if (activeFocus) selectAll()

    Keys.onPressed: (event) => {
        if (event.matches(StandardKey.Paste)) {
            event.accepted = true
            box.pasteRequested()
        } else if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            event.accepted = true
            if (box.text.length === 0) {
                if (event.key === Qt.Key_Backspace) box.backspaceOnEmpty()
            } else {
                box.text = ""
                box.erased()
            }
        } else if (/^[A-Za-z0-9]$/.test(event.text)) {
            event.accepted = true
            box.text = event.text.toUpperCase()
            box.typed()
        } else if (event.text.length > 0 && event.text.charCodeAt(0) >= 32
                   && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
            event.accepted = true  // a printable symbol: nothing changes (Tab, Escape and Enter pass)
        }
    }
}
