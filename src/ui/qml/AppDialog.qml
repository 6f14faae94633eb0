// The frame every dialog of the window uses: modal, centred, a title and a body, buttons at
// the bottom. Enter runs `enterPressed` (the dialog's main action) and Escape `escapePressed`
// (by default: close) unless the dialog turns them off. Tapping outside does not close it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QuillMere

Popup {
    id: dialog
    property string title
    property color titleColor: Theme.text
    property string iconName: ""
    property color iconColor: Theme.text
    property int maxWidth: 420
    property bool escapeCloses: true
    // A cross at the top right that emits closeRequested (the dialog decides what it means).
    property bool closeButton: false
    default property alias body: bodyColumn.data
    property alias buttons: buttonRow.data
    signal enterPressed()
    signal escapePressed()
    signal closeRequested()

    parent: Overlay.overlay
    // Popups live in the window's overlay, outside the routes' styling.
    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.foreground: Theme.text
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : maxWidth, maxWidth)
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.7) }

    onEscapePressed: if (escapeCloses) close()

    background: Rectangle {
        color: Theme.raised
        radius: Theme.radius
        border.color: Theme.line
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; to: 0; duration: 100 }
    }

    contentItem: FocusScope {
        implicitHeight: layout.implicitHeight
        implicitWidth: layout.implicitWidth
        focus: true
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        Keys.onReturnPressed: (event) => { dialog.enterPressed(); event.accepted = true }
        Keys.onEnterPressed: (event) => { dialog.enterPressed(); event.accepted = true }
        Keys.onEscapePressed: (event) => { dialog.escapePressed(); event.accepted = true }

        ColumnLayout {
            id: layout
            anchors.fill: parent
            spacing: 16

            RowLayout {
                spacing: 10
                visible: dialog.title.length > 0 || dialog.closeButton
                Icon {
                    visible: dialog.iconName.length > 0
                    glyph: dialog.iconName
                    color: dialog.iconColor
                }
                Label {
                    Layout.fillWidth: true
                    text: dialog.title
                    color: dialog.titleColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    font.letterSpacing: 1.4
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                IconButton {
                    visible: dialog.closeButton
                    iconName: "close"
                    accessibleName: "Close"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: -10
                    Layout.rightMargin: -10
                    onClicked: dialog.closeRequested()
                }
            }
            ColumnLayout {
                id: bodyColumn
                // A nested layout stretches only as far as its children could; the body always
                // takes the dialog's width so its children can centre themselves.
                Layout.fillWidth: true
                Layout.preferredWidth: layout.width
                Layout.maximumWidth: layout.width
                spacing: 12
            }
            RowLayout {
                id: buttonRow
                Layout.alignment: Qt.AlignRight
                spacing: 8
            }
        }
    }
}
