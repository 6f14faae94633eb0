// A round button with a downward chevron, shown while the message list is scrolled away from
// the newest entry; fades and scales in and out over 200 ms.
import QtQuick
import QtQuick.Controls
import QuillMere

RoundButton {
    id: button
    property bool shown: false

    width: 40
    height: 40
    padding: 0
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.6
    visible: opacity > 0
    enabled: shown
    focusPolicy: Qt.StrongFocus
    icon.source: Theme.icon("chevron_down")
    icon.color: Theme.text
    icon.width: 20
    icon.height: 20
    Accessible.name: "Jump to newest message"
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    background: Rectangle {
        radius: width / 2
        color: Theme.raised
        border.color: button.activeFocus ? Theme.accent : Theme.line
    }
}
