// A transient notice at the bottom of the window: the service container's failure message on
// red, once, for 4 seconds, shown after the frame in which the failure became known.
import QtQuick
import QtQuick.Controls
import QuillMere

Rectangle {
    id: notice
    required property Bridge bridge
    property bool shownOnce: false
    property string message

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
    height: label.implicitHeight + 28
    radius: Theme.smallRadius
    color: Theme.notice
    visible: opacity > 0
    opacity: 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    function check() {
        if (shownOnce || !bridge.app.hasInitError) return
        shownOnce = true
        message = bridge.app.initError
        Qt.callLater(() => { notice.opacity = 1; hideTimer.restart() })
    }

    Component.onCompleted: check()
    Connections {
        target: notice.bridge.app
        function onChanged() { notice.check() }
    }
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
