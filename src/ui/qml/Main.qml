// The application window: titled "QuillMere", dark, showing the routes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

ApplicationWindow {
    id: window
    required property Bridge bridge
    // The application makes the routes once its first frame is on screen, so that the window
    // shows at once (empty, in its background colour) and fills in a moment later; tests and the
    // gallery make them with the window. The routes are loaded by address, so this file's
    // compilation does not wait for theirs (the application compiles them meanwhile). Nothing
    // of the installation can show before the routes, and the lock gate comes with them.
    property bool routesAfterFirstFrame: false
    readonly property Item routes: routesLoader.item
    readonly property var navigator: routes ? routes.navigator : null

    function homeScreen() { return routes.homeScreen() }
    function showRoomLimit() { routes.showRoomLimit() }
    function openSettings() { return routes.openSettings() }
    function openInformation() { return routes.openInformation() }

    visible: true
    width: 440
    height: 780
    minimumWidth: 360
    minimumHeight: 560
    title: "QuillMere"
    color: Theme.background
    font.family: Theme.fontFamily
    Material.theme: Material.Dark

    // The loader's address is set once the routes are asked for.
    readonly property bool routesAsked: routesLoader.source.toString() !== ""
    function makeRoutes() {
        if (!routesAsked) routesLoader.setSource("Routes.qml", { bridge: window.bridge, focus: true })
    }
    Component.onCompleted: if (!routesAfterFirstFrame) makeRoutes()
    // Listens for the first frame only, not for every frame after it. Not inside the frame's own
    // signal: its other listeners hear of the frame first.
    Connections {
        target: window
        enabled: window.routesAfterFirstFrame && !window.routesAsked
        function onFrameSwapped() { Qt.callLater(window.makeRoutes) }
    }

    Loader {
        id: routesLoader
        anchors.fill: parent
        focus: true
    }
}
