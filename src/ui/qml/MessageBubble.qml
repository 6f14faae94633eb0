// One timeline entry: the text in the side's bubble colour, then the caption (time, "SENDING"
// or "FAILED") and, for own messages, the delivery mark. A long press or a secondary click
// copies the shown text. An entry without a text asks the timeline for it after its first frame.
import QtQuick
import QtQuick.Controls
import QuillMere

Item {
    id: row
    required property Bridge bridge
    required property string entryId
    required property string text
    required property bool needsText
    required property bool isOwn
    required property string caption
    required property string deliveryMark
    property color ownColor: Theme.bubblePalette[0]
    property color peerColor: Theme.bubblePalette[0]
    property real availableWidth: ListView.view ? ListView.view.width : 480

    readonly property color bubbleColor: isOwn ? ownColor : peerColor
    readonly property color textColor: Theme.textOn(bubbleColor)
    readonly property real maxBubbleWidth: Math.min(480, availableWidth * 0.82)

    width: availableWidth
    height: bubble.height + 10
    Accessible.role: Accessible.StaticText
    Accessible.name: (isOwn ? "You: " : "Them: ") + text + ". " + caption

    // Size changes animate once the bubble has been laid out the first time.
    property bool settled: false

    // Runs once, right after the bubble's first frame was scheduled; goes away with the bubble.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            if (row.needsText) row.bridge.timeline.requestText(row.entryId)
            row.settled = true
        }
    }

    function copyText() {
        Clipboard.setText(row.text)
    }

    Rectangle {
        id: bubble
        anchors.right: row.isOwn ? parent.right : undefined
        anchors.left: row.isOwn ? undefined : parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(row.maxBubbleWidth, Math.max(body.implicitWidth, footer.implicitWidth) + 28)
        height: body.height + footer.height + 26
        radius: 16
        color: row.bubbleColor
        Behavior on width { enabled: row.settled; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        Behavior on height { enabled: row.settled; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        TapHandler {
            acceptedButtons: Qt.LeftButton
            onLongPressed: row.copyText()
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: row.copyText()
        }

        Text {
            id: body
            x: 14
            y: 12
            width: bubble.width - 28
            text: row.text
            color: row.textColor
            font.family: Theme.fontFamily
            font.pixelSize: 15
            lineHeight: 1.5
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Row {
            id: footer
            anchors { right: parent.right; rightMargin: 14; top: body.bottom; topMargin: 2 }
            spacing: 6
            Text {
                id: captionText
                text: row.caption
                color: row.textColor
                opacity: 0.6
                font.family: Theme.fontFamily
                font.pixelSize: 10
                font.letterSpacing: 1.1
                anchors.verticalCenter: parent.verticalCenter
                // Cross-fade when the caption changes (SENDING to its time, to FAILED).
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: captionText; property: "opacity"; to: 0; duration: 200 }
                        PropertyAction {}
                        NumberAnimation { target: captionText; property: "opacity"; to: 0.6; duration: 200 }
                    }
                }
            }
            DeliveryMark {
                visible: row.isOwn
                mark: row.deliveryMark
                tone: row.textColor
                size: 10
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
