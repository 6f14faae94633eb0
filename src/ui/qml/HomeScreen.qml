// The first screen: the room list with the ways to create, join, open and delete rooms. It
// holds no room state of its own; everything comes from the bridge. Until the container has
// initialised and the room list has loaded, its header buttons and the "+" button do nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Page {
    id: home
    required property Bridge bridge
    required property StackView navigator
    readonly property bool ready: bridge.app.initialized && bridge.rooms.loaded
    readonly property bool networkBlocked: bridge.network.blocked
    readonly property int roomLimit: 1000
    // The chat screen: a Component or the address of one; set by the window.
    property var chatScreen
    // The dialogs, each null until first opened.
    readonly property var addSheet: lazyAddSheet.item
    readonly property var limitPanel: lazyLimitPanel.item
    readonly property var createDialog: lazyCreateDialog.item
    readonly property var deleteSheet: lazyDeleteSheet.item
    readonly property var networkNotice: lazyNetworkNotice.item
    readonly property var pairDialog: lazyPairDialog.item
    readonly property alias roomGrid: roomGrid
    readonly property alias addButton: addButton
    signal informationRequested()
    signal settingsRequested()

    background: Rectangle { color: Theme.background }
    Accessible.role: Accessible.Pane
    Accessible.name: "Rooms"

    function openRoom(roomId, fullyOffline) {
        if (networkBlocked && !fullyOffline) {
            lazyNetworkNotice.open()
            return
        }
        bridge.rooms.openRoom(roomId)
        if (chatScreen) navigator.push(chatScreen, { bridge: bridge, navigator: navigator })
    }

    function requestDelete(roomId) {
        const room = bridge.rooms.room(roomId)
        if (!room.roomId) return
        if (networkBlocked && !room.fullyOffline) return
        lazyDeleteSheet.make().ask(room)
    }

    function openAddMenu() {
        if (!ready) return
        if (bridge.rooms.relayRoomCount < roomLimit) lazyAddSheet.open()
        else lazyLimitPanel.open()
    }

    function showCreateDialog() { lazyCreateDialog.open() }
    function showNetworkNotice() { lazyNetworkNotice.open() }

    function openJoinDialog() {
        if (networkBlocked) lazyNetworkNotice.open()
        else lazyPairDialog.open()
    }

    header: Column {
        width: parent.width
        Rectangle {
            width: parent.width
            height: 60
            color: Theme.background
            IconButton {
                id: infoButton
                anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
                iconName: "info"
                accessibleName: "Information"
                inert: !home.ready
                onClicked: if (home.ready) home.informationRequested()
            }
            Row {
                anchors.centerIn: parent
                spacing: 10
                Label {
                    text: "ROOMS"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    font.letterSpacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BusyIndicator {
                    visible: !home.ready
                    running: visible
                    width: 18
                    height: 18
                    padding: 0
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Loading"
                }
            }
            IconButton {
                id: settingsButton
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                iconName: "settings"
                accessibleName: "Settings"
                inert: !home.ready
                onClicked: if (home.ready) home.settingsRequested()
            }
        }
        Item {
            width: parent.width
            height: 2
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.line
                visible: !home.bridge.rooms.creating
            }
            ProgressBar {
                anchors.fill: parent
                visible: home.bridge.rooms.creating
                indeterminate: true
                Accessible.name: "Creating a room"
            }
        }
    }

    Label {
        anchors.centerIn: parent
        visible: home.ready && home.bridge.rooms.model.count === 0
        horizontalAlignment: Text.AlignHCenter
        text: "No rooms yet.\nCreate or Join one to start."
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: 15
        lineHeight: 1.4
        Accessible.role: Accessible.StaticText
        Accessible.name: "No rooms yet. Create or Join one to start."
    }

    GridView {
        id: roomGrid
        // One padded column up to 700 pixels; wider windows get as many columns as fit.
        readonly property int columns: width > 700 ? Math.max(2, Math.floor(width / 340)) : 1
        anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
        topMargin: 16
        bottomMargin: 112
        clip: true
        model: home.bridge.rooms.model
        cellWidth: width / columns
        cellHeight: 104
        activeFocusOnTab: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: "Rooms"
        ScrollBar.vertical: ScrollBar {}

        delegate: FocusScope {
            id: cell
            required property int index
            required property string roomId
            required property string name
            required property bool fullyOffline
            required property bool hasPeer
            required property bool isDemo
            required property string dateText
            width: roomGrid.cellWidth
            height: roomGrid.cellHeight
            RoomTile {
                anchors { fill: parent; margins: 6 }
                focus: true
                roomId: cell.roomId
                name: cell.name
                fullyOffline: cell.fullyOffline
                hasPeer: cell.hasPeer
                isDemo: cell.isDemo
                dateText: cell.dateText
                onOpenRequested: home.openRoom(cell.roomId, cell.fullyOffline)
                onDeleteRequested: home.requestDelete(cell.roomId)
            }
        }
        move: Transition { NumberAnimation { properties: "x,y"; duration: 200; easing.type: Easing.OutCubic } }
        displaced: Transition { NumberAnimation { properties: "x,y"; duration: 200; easing.type: Easing.OutCubic } }
    }

    RoundButton {
        id: addButton
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 28 }
        width: 64
        height: 64
        opacity: home.ready ? 1 : 0.5
        enabled: home.ready
        focusPolicy: Qt.StrongFocus
        icon.source: Theme.icon("add")
        icon.color: Theme.background
        icon.width: 28
        icon.height: 28
        Accessible.name: "Add a room"
        Accessible.role: Accessible.Button
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: home.openAddMenu()
        background: Rectangle {
            radius: width / 2
            color: addButton.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
            border.color: addButton.activeFocus ? Theme.text : "transparent"
            border.width: 2
        }
    }

    InitErrorNotice { bridge: home.bridge }

    LazyPopup {
        id: lazyAddSheet
        sourceComponent: Component {
            AddRoomSheet {
                onCreateRequested: lazyCreateDialog.open()
                onJoinRequested: home.openJoinDialog()
            }
        }
    }
    LazyPopup {
        id: lazyLimitPanel
        sourceComponent: Component { LimitReachedPanel {} }
    }
    LazyPopup {
        id: lazyCreateDialog
        sourceComponent: Component { CreateRoomDialog { bridge: home.bridge } }
    }
    LazyPopup {
        id: lazyDeleteSheet
        sourceComponent: Component {
            DeleteRoomSheet {
                bridge: home.bridge
                onNetworkNoticeRequested: lazyNetworkNotice.open()
            }
        }
    }
    LazyPopup {
        id: lazyNetworkNotice
        sourceComponent: Component { NetworkNoticeDialog { bridge: home.bridge } }
    }
    LazyPopup {
        id: lazyPairDialog
        sourceComponent: Component {
            PairDeviceDialog {
                bridge: home.bridge
                onJoined: if (home.chatScreen) home.navigator.push(home.chatScreen, { bridge: home.bridge, navigator: home.navigator })
            }
        }
    }
}
