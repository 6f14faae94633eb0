// Shown instead of the add menu when the installation already holds 1000 relay rooms.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

BottomSheet {
    id: panel
    backdropOpacity: 0.9
    accessibleName: "LIMIT REACHED"

    ColumnLayout {
        width: parent.width
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            Icon { glyph: "warning"; color: Theme.warning; size: 26 }
            Label {
                Layout.fillWidth: true
                text: "LIMIT REACHED"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
                font.letterSpacing: 1.6
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                iconName: "close"
                accessibleName: "Close"
                focus: true
                onClicked: panel.close()
            }
        }
        Label {
            Layout.fillWidth: true
            text: "Maximum room limit reached. Please delete an unused room to make space."
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
