// The "+" button's menu: create a room or join one with a code.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

BottomSheet {
    id: sheet
    signal createRequested()
    signal joinRequested()
    accessibleName: "Add a room"

    component BigChoice: Button {
        id: choice
        required property string iconName
        Layout.fillWidth: true
        Layout.preferredHeight: 112
        focusPolicy: Qt.StrongFocus
        Accessible.name: text
        Accessible.role: Accessible.Button
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            color: choice.down ? Theme.line : Theme.raised
            radius: Theme.radius
            border.color: choice.activeFocus ? Theme.accent : Theme.line
            border.width: choice.activeFocus ? 1.5 : 1
        }
        contentItem: Column {
            spacing: 12
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: choice.iconName
                size: 30
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: choice.text
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 14
                font.weight: Font.Bold
                font.letterSpacing: 1.6
            }
        }
    }

    RowLayout {
        width: parent.width
        spacing: 16
        BigChoice {
            id: createChoice
            text: "CREATE ROOM"
            iconName: "add_circle"
            focus: true
            KeyNavigation.right: joinChoice
            KeyNavigation.tab: joinChoice
            onClicked: { sheet.close(); sheet.createRequested() }
        }
        BigChoice {
            id: joinChoice
            text: "JOIN ROOM"
            iconName: "login"
            KeyNavigation.left: createChoice
            KeyNavigation.tab: createChoice
            onClicked: { sheet.close(); sheet.joinRequested() }
        }
    }
}
