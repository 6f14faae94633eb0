// A sheet that rises from the bottom edge over a dark backdrop; tapping the backdrop or Escape
// closes it unless `dismissable` is off. At most `maxWidth` wide, centred.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

Popup {
    id: sheet
    property real backdropOpacity: 0.95
    property bool dismissable: true
    property int maxWidth: 560
    property string accessibleName
    default property alias content: body.data

    parent: Overlay.overlay
    // Popups live in the window's overlay, outside the routes' styling.
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.foreground: Theme.text
    modal: true
    focus: true
    width: Math.min(parent ? parent.width : maxWidth, maxWidth)
    x: parent ? (parent.width - width) / 2 : 0
    // How far below its resting place the sheet is drawn; the transitions slide it by this
    // alone, so the popup's geometry keeps following its content.
    property real rise: 0
    // From the implicit height: the popup clamps its height to the room left below y.
    y: parent ? parent.height - implicitHeight : 0
    padding: 24
    bottomPadding: 32
    closePolicy: dismissable ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, sheet.backdropOpacity) }

    background: Rectangle {
        transform: Translate { y: sheet.rise }
        color: Theme.surface
        radius: Theme.radius
        border.color: Theme.line
        // Square off the bottom corners against the window edge.
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Theme.radius
            color: Theme.surface
        }
    }

    enter: Transition {
        NumberAnimation { property: "rise"; from: sheet.height; to: 0; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "rise"; from: 0; to: sheet.height; duration: 150; easing.type: Easing.InCubic }
    }

    contentItem: FocusScope {
        id: body
        transform: Translate { y: sheet.rise }
        implicitHeight: childrenRect.height
        implicitWidth: childrenRect.width
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.accessibleName
    }
}
