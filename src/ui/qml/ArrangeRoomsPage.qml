// Arranging the rooms: the rooms in their current order, each with a drag handle, its name, the
// INACTIVE tag and its status dot. Press and hold a room to drag it; with the keyboard, Space
// picks the focused room up, the arrow keys move it and Space or Enter puts it down. "Save"
// stores the order and closes the page; a failed save keeps it open.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Page {
    id: page
    required property Bridge bridge
    required property StackView navigator
    property bool saving: false
    // The index of the room being moved with the keyboard, or -1.
    property int carried: -1
    readonly property alias list: list
    readonly property alias order: order

    background: Rectangle { color: Theme.background }
    Keys.onEscapePressed: (event) => { navigator.pop(); event.accepted = true }
    Accessible.role: Accessible.Pane
    Accessible.name: "Arrange rooms"

    ListModel { id: order }

    function load() {
        order.clear()
        for (const id of bridge.rooms.roomIds()) {
            const room = bridge.rooms.room(id)
            order.append({ roomId: id, name: room.name, isDemo: room.isDemo, fullyOffline: room.fullyOffline,
                           hasPeer: room.hasPeer })
        }
    }

    function ids() {
        const result = []
        for (let i = 0; i < order.count; ++i) result.push(order.get(i).roomId)
        return result
    }

    function move(from, to) {
        if (from === to || from < 0 || to < 0 || from >= order.count || to >= order.count) return
        order.move(from, to, 1)
    }

    function save() {
        if (saving) return
        bridge.settings.hapticTick()
        saving = true
        bridge.rooms.reorderRooms(ids())
    }

    Component.onCompleted: load()

    Connections {
        target: page.bridge.rooms
        function onReorderFinished(saved) {
            page.saving = false
            if (saved) page.navigator.pop()
        }
    }

    header: PageHeader {
        hint: "Press and hold a room to move it"
        onBackRequested: page.navigator.pop()
        ActionButton {
            text: "Save"
            tone: Theme.accent
            busy: page.saving
            onClicked: page.save()
        }
    }

    Label {
        anchors.centerIn: parent
        visible: order.count === 0
        text: "No rooms to arrange."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 15
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: list
        anchors { fill: parent; topMargin: 8 }
        model: order
        clip: true
        spacing: 6
        interactive: !dragArea.held
        activeFocusOnTab: true
        focus: true
        keyNavigationEnabled: page.carried < 0
        Accessible.role: Accessible.List
        Accessible.name: "Rooms in their order"
        ScrollBar.vertical: ScrollBar {}
        moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 150; easing.type: Easing.OutCubic } }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Space || ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && page.carried >= 0)) {
                page.bridge.settings.hapticTick()
                page.carried = page.carried >= 0 ? -1 : list.currentIndex
                event.accepted = true
            } else if (page.carried >= 0 && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
                const to = page.carried + (event.key === Qt.Key_Up ? -1 : 1)
                if (to >= 0 && to < order.count) {
                    page.move(page.carried, to)
                    page.carried = to
                    list.currentIndex = to
                }
                event.accepted = true
            } else if (event.key === Qt.Key_Escape && page.carried >= 0) {
                page.carried = -1
                event.accepted = true
            }
        }

        delegate: Item {
            id: slot
            required property int index
            required property string roomId
            required property string name
            required property bool isDemo
            required property bool fullyOffline
            required property bool hasPeer
            width: list.width
            height: 64

            Rectangle {
                id: card
                readonly property bool lifted: dragArea.held && dragArea.dragIndex === slot.index
                                                || page.carried === slot.index
                x: 16
                width: slot.width - 32
                height: slot.height
                radius: Theme.radius
                color: lifted ? Theme.raised : Theme.surface
                border.color: slot.ListView.isCurrentItem && list.activeFocus ? Theme.text : (lifted ? Theme.accent : Theme.line)
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.name + (slot.isDemo ? ", inactive" : "") + ", position " + (slot.index + 1) + " of " + order.count
                Accessible.description: "Press Space to pick it up, the arrow keys to move it, Space to put it down."

                RowLayout {
                    anchors { fill: parent; leftMargin: 12; rightMargin: 16 }
                    spacing: 12
                    Icon { glyph: "drag_handle"; size: 20; color: Theme.textMuted }
                    Label {
                        Layout.fillWidth: true
                        text: slot.name
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        visible: slot.isDemo
                        text: "INACTIVE"
                        color: Theme.textFaint
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        font.letterSpacing: 1.5
                    }
                    StatusDot { fullyOffline: slot.fullyOffline; hasPeer: slot.hasPeer }
                }
            }
        }

        // Press and hold starts a drag; the room follows the pointer and takes the place it is
        // dropped on.
        MouseArea {
            id: dragArea
            property bool held: false
            property int dragIndex: -1
            anchors.fill: parent
            pressAndHoldInterval: 400
            onPressAndHold: (mouse) => {
                const index = list.indexAt(mouse.x, mouse.y + list.contentY)
                if (index < 0) return
                held = true
                dragIndex = index
                list.currentIndex = index
                page.bridge.settings.hapticTick()
            }
            onPositionChanged: (mouse) => {
                if (!held) return
                const to = list.indexAt(mouse.x, mouse.y + list.contentY)
                if (to >= 0 && to !== dragIndex) {
                    page.move(dragIndex, to)
                    dragIndex = to
                    list.currentIndex = to
                }
            }
            onReleased: {
                if (held) page.bridge.settings.hapticTick()
                held = false
                dragIndex = -1
            }
            onCanceled: { held = false; dragIndex = -1 }
            onClicked: (mouse) => {
                const index = list.indexAt(mouse.x, mouse.y + list.contentY)
                if (index >= 0) list.currentIndex = index
                list.forceActiveFocus()
            }
        }
    }
}
