// The bar at the top of a pushed page: a back button (or, with `forward`, a forward arrow at the
// right), the title in capital letters, and room for actions at the right.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: bar
    property string title
    property bool forward: false
    property string backName: "Back"
    // A muted line beside the back button, in place of a centred title.
    property string hint
    default property alias actions: actionRow.data
    signal backRequested()

    width: parent ? parent.width : implicitWidth
    height: 60
    color: Theme.background

    IconButton {
        id: backButton
        anchors { verticalCenter: parent.verticalCenter; left: bar.forward ? undefined : parent.left
                  right: bar.forward ? parent.right : undefined; leftMargin: 8; rightMargin: 8 }
        iconName: bar.forward ? "arrow_forward" : "arrow_back"
        accessibleName: bar.backName
        onClicked: bar.backRequested()
    }
    Label {
        anchors.centerIn: parent
        text: bar.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
        font.letterSpacing: 3
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Label {
        visible: bar.hint.length > 0
        anchors { left: backButton.right; leftMargin: 8; right: actionRow.left; rightMargin: 8
                  verticalCenter: parent.verticalCenter }
        text: bar.hint
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        id: actionRow
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        spacing: 4
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.line
    }
}
