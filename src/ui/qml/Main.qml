// The application window: titled "QuillMere", dark, showing the routes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

ApplicationWindow {
    id: window
    required property Bridge bridge
    readonly property alias navigator: routes.navigator

    function homeScreen() { return routes.homeScreen() }
    function showRoomLimit() { routes.showRoomLimit() }

    visible: true
    width: 440
    height: 780
    minimumWidth: 360
    minimumHeight: 560
    title: "QuillMere"
    color: Theme.background
    font.family: Theme.fontFamily
    Material.theme: Material.Dark

    Routes {
        id: routes
        anchors.fill: parent
        focus: true
        bridge: window.bridge
    }
}
