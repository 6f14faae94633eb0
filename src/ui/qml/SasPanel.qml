// The guest's confirmation of the short authentication string: the six digits, the countdown
// and the question whether both devices show the same code. Once answered YES the buttons give
// way to a progress indicator.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

ColumnLayout {
    id: panel
    required property string sas
    required property int secondsLeft
    property bool answered: false
    signal yes()
    signal no()

    spacing: 14

    CharacterTiles {
        Layout.alignment: Qt.AlignHCenter
        characters: panel.sas
        perRow: 3
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "EXPIRY_TIMER: " + panel.secondsLeft
        color: Theme.textMuted
        font.family: Theme.monoFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: panel.secondsLeft + " seconds left"
    }
    Label {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "Does this code match on both devices?"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 15
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: !panel.answered
        spacing: 12
        ActionButton {
            id: noButton
            text: "NO"
            tone: Theme.danger
            KeyNavigation.tab: yesButton
            onClicked: panel.no()
        }
        ActionButton {
            id: yesButton
            text: "YES"
            primary: true
            focus: true
            KeyNavigation.tab: noButton
            onClicked: panel.yes()
        }
    }
    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: panel.answered
        running: visible
        Accessible.name: "Confirming"
    }
}
