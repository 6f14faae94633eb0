// A section heading of the information page.
import QtQuick
import QtQuick.Controls
import QuillMere

Label {
    width: parent ? parent.width : implicitWidth
    topPadding: 18
    text: ""
    color: Theme.accent
    font.family: Theme.fontFamily
    font.pixelSize: 12
    font.weight: Font.Bold
    font.letterSpacing: 2
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
