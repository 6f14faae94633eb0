// The only screen left when start-up failed before the window existed: the error on a plain
// page in the system's colours, with no application styling.
import QtQuick
import QtQuick.Window

Window {
    id: window
    required property string message

    visible: true
    width: 640
    height: 400
    title: "QuillMere"
    color: palette.window

    SystemPalette { id: palette }

    Text {
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: palette.windowText
        text: window.message
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
