// Shown instead of an action that needs the relay while the network is blocked: asks to wait
// for Tor while Tor starts or has failed, else says the device is offline.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: notice
    required property Bridge bridge
    readonly property bool torConnecting: bridge.network.torConnecting

    title: torConnecting ? "Tor Connecting" : "Offline"
    iconName: torConnecting ? "cloud_off" : ""
    onEnterPressed: close()

    Label {
        Layout.fillWidth: true
        text: notice.torConnecting
              ? "Please wait for Tor to finish connecting before accessing the room."
              : "This action requires an active internet connection. Please check your network and try again."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: ActionButton {
        text: "OK"
        focus: true
        onClicked: notice.close()
    }
}
