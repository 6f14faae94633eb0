// The open room: its messages newest at the bottom and the composer. It shows the registry's
// active room; without one (once a requested opening has been handled) it is an empty page and
// goes back to the home screen. A kick, or any network change in a relay room, also goes back.
import QtQuick
import QtQuick.Controls
import QuillMere

Page {
    id: chat
    required property Bridge bridge
    required property StackView navigator
    readonly property var room: bridge.rooms.activeRoom
    readonly property bool showing: bridge.rooms.hasActiveRoom && !bridge.rooms.openPending
    readonly property bool fullyOffline: showing && room.fullyOffline === true
    property bool hostPending: false
    readonly property alias messages: messages
    readonly property alias composer: composer
    readonly property alias colorSheet: colorSheet
    readonly property alias kickDialog: kickDialog
    readonly property alias networkNotice: networkNotice
    readonly property alias hostDialog: hostDialog

    background: Rectangle { color: Theme.background }
    Accessible.role: Accessible.Pane
    Accessible.name: "Chat"

    function leave() {
        if (navigator && navigator.depth > 1) navigator.pop(null)
    }

    function jumpToNewest() { messages.jumpToNewest() }

    onShowingChanged: if (!showing && !bridge.rooms.openPending) Qt.callLater(leave)
    Component.onCompleted: {
        if (!showing && !bridge.rooms.openPending) Qt.callLater(leave)
        composer.focusField()
    }

    Binding {
        target: chat.bridge.cooldown
        property: "roomId"
        value: chat.showing ? chat.room.roomId : ""
    }
    Connections {
        target: chat.bridge.engineEvents
        function onKicked(roomId) { chat.leave() }
    }
    Connections {
        target: chat.bridge.network
        function onChangeReported() { if (!chat.fullyOffline) chat.leave() }
    }
    Connections {
        target: chat.bridge.pairing
        function onHostingFinished(codeReturned) {
            if (!chat.hostPending) return
            chat.hostPending = false
            if (codeReturned || chat.bridge.pairing.hasError) hostDialog.open()
        }
    }

    function showColorSheet() { colorSheet.open() }
    function showKickDialog() { kickDialog.open() }
    function showNetworkNotice() { networkNotice.open() }

    function invite() {
        if (!showing || room.hasPeer || bridge.network.blocked || hostPending) return
        hostPending = true
        bridge.pairing.startHosting(room.roomId)
    }

    header: ChatHeader {
        id: chatHeader
        bridge: chat.bridge
        visible: chat.showing
        onBackRequested: chat.leave()
        onPaletteRequested: chat.showColorSheet()
        onKickRequested: chat.showKickDialog()
        onInviteRequested: chat.invite()
    }

    MessageList {
        id: messages
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: composer.top }
        visible: chat.showing
        bridge: chat.bridge
        ownColor: chat.room.senderColor || Theme.bubblePalette[0]
        peerColor: chat.room.receiverColor || Theme.bubblePalette[0]
    }

    Composer {
        id: composer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: chat.showing
        bridge: chat.bridge
        roomId: chat.showing ? chat.room.roomId : ""
        fullyOffline: chat.fullyOffline
        onSent: Qt.callLater(messages.jumpToNewest)
        onScrollRequested: (pixels) => messages.scrollBy(pixels)
    }

    ColorSheet {
        id: colorSheet
        bridge: chat.bridge
        onClosed: messages.jumpToNewest(true)
    }
    KickDialog {
        id: kickDialog
        bridge: chat.bridge
        onNetworkNoticeRequested: networkNotice.open()
    }
    NetworkNoticeDialog { id: networkNotice; bridge: chat.bridge }
    HostInviteDialog { id: hostDialog; bridge: chat.bridge }
}
