// One row of the settings screen: a title, an optional subtitle (plain or styled text), and at
// its end a switch, an outward arrow, a chevron or a small spinner. The switch shows what the
// holder reports; a tap asks to flip it (`toggleRequested`) and never moves it by itself.
// Space and Enter act like a tap.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere
import "Reveal.js" as Reveal

ItemDelegate {
    id: row
    property string title
    property color titleColor: Theme.text
    property string subtitle
    property color subtitleColor: Theme.textMuted
    property bool styledSubtitle: false
    // "switch", "external", "chevron" or "" for none.
    property string trailing: ""
    property bool busy: false
    // An icon in a small round frame before the title (the contact rows).
    property string leadIcon: ""
    // Off where the row's group is dimmed as a whole already.
    property bool dimWhenDisabled: true
    signal toggleRequested(bool wanted)
    signal activated()

    width: parent ? parent.width : implicitWidth
    horizontalPadding: 20
    verticalPadding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.role: trailing === "switch" ? Accessible.CheckBox : Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle.replace(/<[^>]*>/g, "")
    Accessible.checkable: trailing === "switch"
    Accessible.checked: checked

    onActiveFocusChanged: if (activeFocus) Reveal.intoView(row)
    function act() {
        if (!enabled) return
        if (trailing === "switch") toggleRequested(!checked)
        else activated()
    }
    onClicked: act()
    Keys.onReturnPressed: act()
    Keys.onEnterPressed: act()

    background: Rectangle {
        color: row.down ? Theme.raised : (row.visualFocus || row.activeFocus ? Theme.surface : "transparent")
    }

    // A row that cannot be used is drawn at 40 %.
    contentItem: RowLayout {
        spacing: 14
        opacity: row.enabled || !row.dimWhenDisabled ? 1 : 0.4
        Rectangle {
            visible: row.leadIcon.length > 0
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            radius: 17
            color: Theme.raised
            border.color: Theme.line
            Icon {
                anchors.centerIn: parent
                glyph: row.leadIcon
                size: 18
                color: Theme.text
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Label {
                Layout.fillWidth: true
                text: row.title
                color: row.titleColor
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: row.styledSubtitle ? Text.StyledText : Text.PlainText
                color: row.subtitleColor
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
        ToggleMark {
            visible: row.trailing === "switch"
            on: row.checked
        }
        BusyIndicator {
            visible: row.busy
            running: visible
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            padding: 0
            Accessible.ignored: true
        }
        Icon {
            visible: !row.busy && (row.trailing === "external" || row.trailing === "chevron")
            glyph: row.trailing === "external" ? "open_in_new" : "chevron_right"
            size: 18
            color: Theme.textMuted
        }
    }
}
