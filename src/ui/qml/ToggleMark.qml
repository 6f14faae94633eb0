// The switch drawn at the end of a settings row: a track with a round knob, on to the right in
// the accent colour. It only shows a state; the row it sits in takes the input.
import QtQuick
import QuillMere

Rectangle {
    id: mark
    property bool on: false
    implicitWidth: 42
    implicitHeight: 24
    radius: height / 2
    color: on ? Theme.accent : Theme.raised
    border.color: on ? Theme.accent : Theme.textFaint
    border.width: 1
    Accessible.ignored: true
    Behavior on color { ColorAnimation { duration: 120 } }

    Rectangle {
        width: mark.height - 6
        height: width
        radius: width / 2
        y: 3
        x: mark.on ? mark.width - width - 3 : 3
        color: mark.on ? Theme.background : Theme.textMuted
        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }
}
