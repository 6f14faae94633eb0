// The heading of a settings section, in capital letters, with a divider above all but the first.
import QtQuick
import QtQuick.Controls
import QuillMere

Column {
    id: heading
    property string text
    property bool divider: true
    width: parent ? parent.width : implicitWidth
    topPadding: 8

    Rectangle {
        visible: heading.divider
        width: parent.width
        height: 1
        color: Theme.line
    }
    Label {
        leftPadding: 20
        topPadding: 18
        bottomPadding: 6
        text: heading.text.toUpperCase()
        color: Theme.accent
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.Bold
        font.letterSpacing: 2
        Accessible.role: Accessible.Heading
        Accessible.name: heading.text
    }
}
