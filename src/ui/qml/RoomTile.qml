// One room on the home screen: its name (two lines at most), the INACTIVE tag of a detached
// room, the status dot and the creation date. A tap opens the room; a long press, a secondary
// click, the Delete key or the context-menu key asks to delete it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

ItemDelegate {
    id: tile
    required property string roomId
    required property string name
    required property bool fullyOffline
    required property bool hasPeer
    required property bool isDemo
    required property string dateText
    signal openRequested()
    signal deleteRequested()

    readonly property string statusText: fullyOffline ? "local only" : (hasPeer ? "paired" : "waiting for a peer")

    focusPolicy: Qt.StrongFocus
    padding: 16
    Accessible.role: Accessible.Button
    Accessible.name: name + (isDemo ? ", inactive" : "") + ", " + statusText + ", created " + dateText
    Accessible.description: "Opens the room. Press Delete to delete it."

    onClicked: openRequested()
    onPressAndHold: deleteRequested()
    Keys.onReturnPressed: openRequested()
    Keys.onEnterPressed: openRequested()
    Keys.onDeletePressed: deleteRequested()
    Keys.onMenuPressed: deleteRequested()

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: tile.deleteRequested()
    }

    background: Rectangle {
        color: tile.down ? Theme.raised : Theme.surface
        radius: Theme.radius
        border.color: tile.activeFocus ? Theme.accent : Theme.line
        border.width: tile.activeFocus ? 1.5 : 1
    }

    contentItem: ColumnLayout {
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: tile.name
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
            Label {
                visible: tile.isDemo
                text: "INACTIVE"
                color: Theme.textFaint
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 1.2
                Layout.alignment: Qt.AlignTop
            }
        }
        RowLayout {
            spacing: 8
            StatusDot {
                fullyOffline: tile.fullyOffline
                hasPeer: tile.hasPeer
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                text: tile.dateText
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 11
                font.letterSpacing: 1.1
            }
        }
    }
}
