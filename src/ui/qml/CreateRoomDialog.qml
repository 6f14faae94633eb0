// Names a new room. A room made while the network is blocked stays on this device only.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    title: "CREATE ROOM"

    onAboutToShow: nameField.text = ""
    onOpened: nameField.forceActiveFocus()
    onEnterPressed: create()

    function create() {
        if (!opened || bridge.rooms.creating) return
        const name = nameField.text.trim()
        if (name.length === 0) return
        close()
        bridge.rooms.createRoom(name, bridge.network.blocked)
    }

    TextField {
        id: nameField
        Layout.fillWidth: true
        placeholderText: "Room Name"
        font.family: Theme.fontFamily
        inputMethodHints: dialog.bridge.settings.secureKeyboard
                          ? (Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase) : Qt.ImhNone
        Accessible.name: "Room Name"
        KeyNavigation.tab: cancelButton
    }

    buttons: [
        ActionButton {
            id: cancelButton
            text: "CANCEL"
            KeyNavigation.tab: createButton
            onClicked: dialog.close()
        },
        ActionButton {
            id: createButton
            text: "CREATE"
            primary: true
            enabled: !dialog.bridge.rooms.creating
            KeyNavigation.tab: nameField
            onClicked: dialog.create()
        }
    ]
}
