// Shown from anywhere in the window when the relay refuses a room for the installation's room
// quota.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    title: "1000 Room Limit"
    iconName: "warning"
    iconColor: Theme.warning
    onEnterPressed: close()

    Label {
        Layout.fillWidth: true
        text: "You have reached the maximum limit of 1000 active server rooms for this installation.\n\n"
              + "Please delete an existing room to create or join a new one."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: ActionButton {
        text: "GOT IT"
        focus: true
        onClicked: dialog.close()
    }
}
