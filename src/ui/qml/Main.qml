// The application window: titled "QuillMere", dark, showing the routes.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

ApplicationWindow {
    id: window
    required property Bridge bridge
    // The application makes the routes over the frames after its first one, so that the window
    // shows at once (empty, in its background colour) and fills in as they are made; tests and
    // the gallery make them with the window. Nothing of the installation can show before the
    // routes, and the lock gate comes with them.
    property bool routesAfterFirstFrame: false
    readonly property Routes routes: routesLoader.item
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

    Loader {
        id: routesLoader
        anchors.fill: parent
        focus: true
        asynchronous: window.routesAfterFirstFrame
        sourceComponent: Component {
            Routes {
                focus: true
                bridge: window.bridge
            }
        }
    }
}
