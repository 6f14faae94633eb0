// The open room's messages, newest at the bottom (index 0), 16 pixels of padding, with the
// jump-to-newest button while scrolled more than 100 pixels away from the newest message.
import QtQuick
import QtQuick.Controls
import QuillMere

Item {
    id: messages
    required property Bridge bridge
    property color ownColor: Theme.bubblePalette[0]
    property color peerColor: Theme.bubblePalette[0]
    readonly property alias list: list
    // How far the list is scrolled up from the newest message, in pixels.
    readonly property real distanceFromNewest: Math.max(0, list.newestY - list.contentY)

    // Scrolls to the newest message: animated when more than 50 pixels away, else at once.
    function jumpToNewest(instant) {
        scroller.stop()
        if (!instant && distanceFromNewest > 50) {
            scroller.to = list.newestY
            scroller.duration = 200
            scroller.easing.type = Easing.OutCubic
            scroller.start()
        } else {
            list.contentY = list.newestY
        }
    }

    // Positive pixels scroll towards older messages; clamped to the list, over 100 ms.
    function scrollBy(pixels) {
        const from = scroller.running ? scroller.to : list.contentY
        scroller.stop()
        scroller.to = Math.max(list.oldestY(), Math.min(list.newestY, from - pixels))
        scroller.duration = 100
        scroller.easing.type = Easing.OutQuad
        scroller.start()
    }

    NumberAnimation { id: scroller; target: list; property: "contentY" }

    ListView {
        id: list
        // With bottom-to-top layout the newest message rests at this contentY.
        readonly property real newestY: -height + bottomMargin
        // The oldest message's resting place; read when needed, as the view does not announce
        // every change of its origin.
        function oldestY() { return Math.min(originY - topMargin, newestY) }

        anchors.fill: parent
        verticalLayoutDirection: ListView.BottomToTop
        topMargin: 16
        bottomMargin: 16
        leftMargin: 16
        rightMargin: 16
        clip: true
        spacing: 2
        model: messages.bridge.timeline.model
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: "Messages"
        ScrollBar.vertical: ScrollBar {}
        Keys.onPressed: (event) => {
            if (event.matches(StandardKey.Copy) && currentItem) {
                currentItem.copyText()
                event.accepted = true
            }
        }

        delegate: MessageBubble {
            bridge: messages.bridge
            ownColor: messages.ownColor
            peerColor: messages.peerColor
            availableWidth: list.width - list.leftMargin - list.rightMargin
        }
    }

    JumpToNewestButton {
        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
        shown: messages.distanceFromNewest > 100
        onClicked: messages.jumpToNewest()
    }
}
