// Six dots of a PIN entry: the first `filled` ones filled.
import QtQuick
import QuillMere

Row {
    id: dots
    property int filled: 0
    property color fillColor: Theme.text
    property int dotSize: 14
    spacing: dotSize
    Accessible.role: Accessible.Indicator
    Accessible.name: filled + " of 6 digits entered"

    Repeater {
        model: 6
        Rectangle {
            required property int index
            width: dots.dotSize
            height: dots.dotSize
            radius: width / 2
            color: index < dots.filled ? dots.fillColor : "transparent"
            border.color: index < dots.filled ? dots.fillColor : Theme.textMuted
            border.width: 1.5
        }
    }
}
