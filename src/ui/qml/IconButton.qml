// A round, borderless button showing one icon. Its accessible name says what it does; a button
// that is shown but must not react sets `inert` (dimmed, no clicks, no focus).
import QtQuick
import QtQuick.Controls
import QuillMere

ToolButton {
    id: button
    required property string iconName
    required property string accessibleName
    property bool inert: false
    property color tint: Theme.text
    property int iconSize: 22

    implicitWidth: 44
    implicitHeight: 44
    enabled: !inert
    opacity: enabled ? 1 : 0.35
    focusPolicy: Qt.StrongFocus
    icon.source: Theme.icon(iconName)
    icon.color: tint
    icon.width: iconSize
    icon.height: iconSize
    display: AbstractButton.IconOnly
    Accessible.name: accessibleName
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
