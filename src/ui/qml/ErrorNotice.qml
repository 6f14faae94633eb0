// A transient notice at the bottom of the window: white text on red for 4 seconds.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: notice
    property string message

    function show(text) {
        message = text
        opacity = 1
        hideTimer.restart()
    }

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
    height: label.implicitHeight + 28
    radius: Theme.smallRadius
    color: Theme.notice
    visible: opacity > 0
    opacity: 0
    z: 10
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    Timer {
        id: hideTimer
        interval: 4000
        onTriggered: notice.opacity = 0
    }

    Label {
        id: label
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 16 }
        text: notice.message
        color: "#ffffff"
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
}
