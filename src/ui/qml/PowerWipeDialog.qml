// The first confirmation of a settings wipe. "POWER WIPE" (closes on a tap outside) and
// "POWER WIPE+" (does not) over a black backdrop at 80 %; their wipe button leads to the final
// confirmation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    property bool plus: false
    signal wipeRequested()

    title: plus ? "POWER WIPE+" : "POWER WIPE"
    titleColor: Theme.danger
    iconName: "warning"
    iconColor: Theme.danger
    maxWidth: 450
    backdropOpacity: 0.8
    outsideCloses: !plus

    Label {
        Layout.fillWidth: true
        visible: !dialog.plus
        text: "This will delete all messages, keys, and settings from this device.\n\nThe app will close, and you will need to set it up again."
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Label {
        Layout.fillWidth: true
        visible: dialog.plus
        text: "This will reset your app and:<br><br>"
              + "• Delete your <b>QuillMere ID</b> from the server and all links attached to its table.<br>"
              + "• An internet connection is required to complete the server-side wipe. If you are offline, only local data will be removed until the wipe can be completed online.<br>"
              + "• This action cannot be undone."
        textFormat: Text.StyledText
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: "This will reset your app and: Delete your QuillMere ID from the server and all links attached to its table. "
                         + "An internet connection is required to complete the server-side wipe. If you are offline, only local data will be removed until the wipe can be completed online. "
                         + "This action cannot be undone."
    }

    buttons: [
        ActionButton {
            text: "CANCEL"
            focus: true
            onClicked: dialog.close()
        },
        ActionButton {
            text: dialog.plus ? "WIPE+" : "WIPE"
            tone: Theme.danger
            onClicked: { dialog.close(); dialog.wipeRequested() }
        }
    ]
}
