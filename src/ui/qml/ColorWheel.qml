// A horizontal wheel of the bubble palette for one side. It shows `current` (the first colour
// when `current` is not in the palette) in the middle; clicking a colour, letting another come
// to rest in the middle or moving with the arrow keys selects it. The wheel follows `current`,
// which comes back from the room registry.
import QtQuick
import QtQuick.Controls
import QuillMere

Column {
    id: wheel
    required property string label
    required property color current
    signal selected(color value)

    spacing: 10

    function indexOf(value) {
        for (let i = 0; i < Theme.bubblePalette.length; ++i) {
            if (Qt.colorEqual(Theme.bubblePalette[i], value)) return i
        }
        return 0
    }

    function choose(index) {
        const value = Theme.bubblePalette[index]
        if (!Qt.colorEqual(value, wheel.current)) wheel.selected(value)
    }

    Label {
        text: wheel.label
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.letterSpacing: 2
    }

    ListView {
        id: list
        width: wheel.width
        height: 56
        orientation: ListView.Horizontal
        model: Theme.bubblePalette
        spacing: 10
        clip: true
        snapMode: ListView.SnapToItem
        // The room's colour is the current item, kept in the middle; scrolling is free and the
        // colour that comes to rest in the middle is chosen.
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: width / 2 - 24
        preferredHighlightEnd: width / 2 + 24
        highlightMoveDuration: 150
        currentIndex: wheel.indexOf(wheel.current)
        activeFocusOnTab: true
        keyNavigationEnabled: false
        Accessible.role: Accessible.List
        Accessible.name: wheel.label + " bubble colour"
        Keys.onLeftPressed: wheel.choose(Math.max(0, currentIndex - 1))
        Keys.onRightPressed: wheel.choose(Math.min(count - 1, currentIndex + 1))
        function centreCurrent() { positionViewAtIndex(currentIndex, ListView.Center) }
        onWidthChanged: centreCurrent()
        onCountChanged: centreCurrent()
        Component.onCompleted: Qt.callLater(centreCurrent)
        onMovementEnded: {
            const middle = indexAt(contentX + width / 2, height / 2)
            if (middle >= 0) wheel.choose(middle)
        }

        delegate: Item {
            id: swatch
            required property int index
            required property var modelData
            width: 48
            height: 56
            Accessible.role: Accessible.Button
            Accessible.name: "Colour " + (index + 1)
            Rectangle {
                anchors.centerIn: parent
                width: swatch.ListView.isCurrentItem ? 44 : 34
                height: width
                radius: width / 2
                color: swatch.modelData
                border.width: swatch.ListView.isCurrentItem ? 3 : 1
                border.color: swatch.ListView.isCurrentItem ? Theme.text : Theme.line
                Behavior on width { NumberAnimation { duration: 120 } }
            }
            TapHandler {
                onTapped: wheel.choose(swatch.index)
            }
        }
    }
}
