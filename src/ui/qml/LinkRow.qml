// A link row of the information page: an icon in a round frame, a title, the address or handle,
// and an outward arrow. A tap (or Enter) asks to open the link.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere
import "Reveal.js" as Reveal

ItemDelegate {
    id: row
    property string iconName
    property string title
    property string subtitle
    signal opened()

    focusPolicy: Qt.StrongFocus
    padding: 14
    Accessible.role: Accessible.Link
    Accessible.name: title
    Accessible.description: subtitle
    onActiveFocusChanged: if (activeFocus) Reveal.intoView(row)
    onClicked: opened()
    Keys.onReturnPressed: opened()
    Keys.onEnterPressed: opened()

    background: Rectangle {
        radius: Theme.radius
        color: row.down ? Theme.raised : Theme.surface
        border.color: row.activeFocus ? Theme.text : Theme.line
    }
    contentItem: RowLayout {
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            radius: 17
            color: Theme.raised
            border.color: Theme.line
            Icon { anchors.centerIn: parent; glyph: row.iconName; size: 18 }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: row.title
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: row.subtitle
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
        Icon { glyph: "open_in_new"; size: 18; color: Theme.textMuted }
    }
}
