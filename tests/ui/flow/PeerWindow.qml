// One person's window in the flow tests: a real installation (CoreHarness on its own profile)
// with the application's routes on its bridge, in a window of its own, so that each has its own
// dialogs and keyboard focus as two application windows would.
import QtQuick
import QtQuick.Window
import QuillMere
import QuillMere.Core

Window {
    id: peer
    required property CoreHarness harness
    readonly property alias routes: routes
    width: 440
    height: 780
    visible: true

    Routes {
        id: routes
        anchors.fill: parent
        bridge: peer.harness.bridge
    }
}
