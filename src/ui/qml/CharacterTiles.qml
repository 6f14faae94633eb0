// Characters drawn one per tile in rows of `columns`, bold monospace: a join code in three rows
// of four, an SAS in two rows of three.
import QtQuick
import QtQuick.Controls
import QuillMere

Grid {
    id: tiles
    required property string characters
    property int perRow: 4
    property int tileWidth: 44
    property int tileHeight: 52

    columns: perRow
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: characters.split("").join(" ")

    Repeater {
        model: tiles.characters.length
        Rectangle {
            required property int index
            width: tiles.tileWidth
            height: tiles.tileHeight
            radius: Theme.smallRadius
            color: Theme.surface
            border.color: Theme.line
            Label {
                anchors.centerIn: parent
                text: tiles.characters.charAt(parent.index)
                color: Theme.text
                font.family: Theme.monoFamily
                font.pixelSize: 22
                font.bold: true
            }
        }
    }
}
