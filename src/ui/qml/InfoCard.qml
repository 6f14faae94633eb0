// An explanation card of the information page: a title and a body text.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: card
    property string title
    property string body
    width: parent ? parent.width : implicitWidth
    implicitHeight: column.implicitHeight + 32
    radius: Theme.radius
    color: Theme.surface
    border.color: Theme.line
    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: body

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 8
        Label {
            width: parent.width
            text: card.title
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            width: parent.width
            text: card.body
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.25
            wrapMode: Text.Wrap
        }
    }
}
