// Writes and sends messages. While the room is being verified, has too many unsent messages or
// is in a relay cooldown, one line of text replaces the field, in that order of precedence.
// Enter sends, Shift+Enter breaks the line; arrow keys on a one-line text scroll the list.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Rectangle {
    id: composer
    required property Bridge bridge
    required property string roomId
    required property bool fullyOffline
    // Set by the screen: the text was handed to the timeline.
    signal sent()
    // Positive: towards older messages.
    signal scrollRequested(real pixels)

    readonly property bool accessBlocked: bridge.rooms.accessBlocked
    readonly property bool offlineLocked: bridge.timeline.offlineLocked
    readonly property bool coolingDown: bridge.cooldown.locked
    readonly property string lockedText: accessBlocked ? "Verifying security status..."
                                       : offlineLocked ? "Offline message limit reached."
                                       : coolingDown ? "SPAM Detect - WAIT (" + bridge.cooldown.remainingSeconds + "s)"
                                       : ""
    readonly property int maxLength: 3000
    readonly property int maxLines: 8
    property alias text: field.text

    implicitHeight: layout.implicitHeight + 20
    color: Theme.background

    function send() {
        if (lockedText.length > 0) return
        if (bridge.timeline.send(roomId, field.text)) {
            field.clear()
            sent()
        }
    }

    function focusField() { field.forceActiveFocus() }

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 1
        color: Theme.line
    }

    RowLayout {
        id: layout
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 8 }
        spacing: 6

        Label {
            id: lockedLine
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: composer.lockedText.length > 0
            verticalAlignment: Text.AlignVCenter
            text: composer.lockedText
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.letterSpacing: 0.5
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ScrollView {
            id: fieldScroll
            Layout.fillWidth: true
            visible: !lockedLine.visible
            Layout.preferredHeight: Math.min(field.implicitHeight, field.lineHeightPx * composer.maxLines + field.topPadding + field.bottomPadding)
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: field
                readonly property real lineHeightPx: fontMetrics.lineSpacing
                placeholderText: "Start typing..."
                wrapMode: TextEdit.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 15
                color: Theme.text
                focus: true
                textFormat: TextEdit.PlainText
                inputMethodHints: composer.bridge.settings.secureKeyboard
                                  ? (Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase)
                                  : Qt.ImhMultiLine
                Accessible.name: "Message"
                background: Rectangle {
                    color: Theme.surface
                    radius: Theme.smallRadius
                    border.color: field.activeFocus ? Theme.accent : Theme.line
                }
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10

                FontMetrics { id: fontMetrics; font: field.font }

                // Relay rooms take at most 3000 characters; longer input is cut.
                onTextChanged: {
                    if (!composer.fullyOffline && length > composer.maxLength) remove(composer.maxLength, length)
                }
                Keys.onReturnPressed: (event) => composer.onEnter(event)
                Keys.onEnterPressed: (event) => composer.onEnter(event)
                Keys.onUpPressed: (event) => composer.onArrow(event, 80)
                Keys.onDownPressed: (event) => composer.onArrow(event, -80)
            }
        }

        IconButton {
            id: sendButton
            visible: !composer.coolingDown
            iconName: "send"
            accessibleName: "Send"
            tint: Theme.accent
            inert: composer.accessBlocked || composer.offlineLocked
            onClicked: composer.send()
        }
    }

    function onEnter(event) {
        if (event.modifiers & Qt.ShiftModifier) {
            event.accepted = false  // the field inserts the line break
            return
        }
        event.accepted = true
        send()
    }

    // Up and Down move the caret in a text of several lines; on one line they scroll the list.
    function onArrow(event, pixels) {
        if (field.lineCount > 1) {
            event.accepted = false
            return
        }
        event.accepted = true
        scrollRequested(pixels)
    }
}
