// "Tor Privacy Network": the network question of the first start and of the Tor switch. It
// answers yes (Tor) or no (direct); tapping outside does not close it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    signal answered(bool useTor)

    title: "Tor Privacy Network"
    iconName: "shield"
    iconColor: Theme.accent
    maxWidth: 440
    escapeCloses: false

    Label {
        Layout.fillWidth: true
        text: "Routing your app traffic through Tor helps conceal your real IP address and network location."
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        lineHeight: 1.2
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: [
            { title: "No Direct Fallback", line: "Traffic is blocked locally until Tor is fully bootstrapped." },
            { title: "Remote DNS Protection", line: "DNS requests are routed through Tor instead of your local network." },
            { title: "Manual Circuit Control", line: "Request a new Tor circuit directly from Settings." }
        ]
        RowLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 6
                width: 6
                height: 6
                radius: 3
                color: Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: modelData.title
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    text: modelData.line
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: 4
        text: "Would you like to enable Tor now?"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    buttons: [
        ActionButton {
            text: "NO (Direct)"
            onClicked: { dialog.close(); dialog.answered(false) }
        },
        ActionButton {
            text: "YES (Enable Tor)"
            tone: Theme.accent
            focus: true
            onClicked: { dialog.close(); dialog.answered(true) }
        }
    ]
}
