// The PIN keypad: 1 2 3, 4 5 6, 7 8 9, then an empty place, 0 and backspace, always in this
// order. The keys say what they do; `handleKey` lets the keyboard's digits and Backspace work
// the same way wherever the pad has the focus.
import QtQuick
import QtQuick.Controls
import QuillMere

Grid {
    id: pad
    property int keySize: 72
    signal digitPressed(int digit)
    signal backspacePressed()

    columns: 3
    spacing: Math.round(keySize / 4)

    // For a Keys handler: true when the key was a digit or Backspace.
    function handleKey(event) {
        if (event.key >= Qt.Key_0 && event.key <= Qt.Key_9) {
            digitPressed(event.key - Qt.Key_0)
            return true
        }
        if (event.key === Qt.Key_Backspace) {
            backspacePressed()
            return true
        }
        return false
    }

    Repeater {
        model: [1, 2, 3, 4, 5, 6, 7, 8, 9, -1, 0, -2]
        Item {
            id: slot
            required property int modelData
            width: pad.keySize
            height: pad.keySize
            RoundButton {
                anchors.fill: parent
                visible: slot.modelData !== -1
                flat: true
                focusPolicy: Qt.TabFocus
                text: slot.modelData >= 0 ? String(slot.modelData) : ""
                font.family: Theme.fontFamily
                font.pixelSize: Math.round(pad.keySize * 0.36)
                icon.source: slot.modelData === -2 ? Theme.icon("backspace") : ""
                icon.color: Theme.text
                icon.width: Math.round(pad.keySize * 0.34)
                icon.height: Math.round(pad.keySize * 0.34)
                Accessible.role: Accessible.Button
                Accessible.name: slot.modelData === -2 ? "Delete last digit" : String(slot.modelData)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: slot.modelData === -2 ? pad.backspacePressed() : pad.digitPressed(slot.modelData)
                background: Rectangle {
                    radius: width / 2
                    color: parent.down ? Theme.raised : "transparent"
                    border.color: parent.activeFocus ? Theme.text : Theme.line
                    border.width: slot.modelData === -2 ? (parent.activeFocus ? 1 : 0) : 1
                }
            }
        }
    }
}
