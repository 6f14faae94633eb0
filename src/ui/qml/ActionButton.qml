// A text button of the dialogs and sheets: upper-case label, letter-spaced. `busy` replaces the
// label with a small spinner and makes the button inert; Enter activates it like Space.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillMere

Button {
    id: button
    property bool busy: false
    property bool primary: false
    property string iconName: ""
    property color tone: primary ? Theme.accent : Theme.text

    enabled: !busy
    flat: !primary
    focusPolicy: Qt.StrongFocus
    font.family: Theme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    font.letterSpacing: 1.2
    Material.foreground: primary ? Theme.background : tone
    Material.background: primary ? Theme.accent : "transparent"
    Accessible.name: text
    Accessible.role: Accessible.Button
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: Math.max(labelRow.implicitWidth, 24)
        implicitHeight: labelRow.implicitHeight
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: 8
            visible: !button.busy
            opacity: button.enabled ? 1 : 0.4
            Icon {
                visible: button.iconName.length > 0
                glyph: button.iconName
                size: 18
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                id: label
                text: button.text
                font: button.font
                color: button.primary ? Theme.background : button.tone
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.busy
            running: visible
            width: 22
            height: 22
            Accessible.ignored: true
        }
    }
}
