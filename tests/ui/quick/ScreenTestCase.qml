// The base of the screen tests: a fresh snapshot fixture and the window's routes for every
// test, and helpers that find what a user would find (by accessible name or visible text).
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere
import QuillMere.Testing

TestCase {
    id: testCase
    when: windowShown
    // Where the routes go; the test file's root item.
    required property Item host
    property var fixture
    property var routes

    // The routes go before the bridge they read.
    function dropRoutes() {
        if (!routes) return
        routes.visible = false
        routes.destroy()
        routes = null
        wait(0)
    }

    function cleanup() {
        dropRoutes()
        fixture = null
    }

    Component { id: fixtureComponent; UiFixture {} }
    Component { id: routesComponent; Routes {} }

    readonly property var sampleRooms: [
        { id: "r-paired", name: "Studio", status: "Synced", hasPeer: true, createdAt: "2025-11-03T10:00:00Z",
          senderColor: "#ffd4a5a5" },
        { id: "r-waiting", name: "Trip", status: "WaitingForPair", createdAt: "2026-01-09T18:20:00Z" },
        { id: "r-local", name: "Notes", status: "FullyOffline", published: false, createdAt: "2025-12-24T08:00:00Z" },
        { id: "r-demo", name: "Old phone", status: "Offline", isDemo: true, createdAt: "2025-06-30T12:00:00Z" }
    ]

    // Fresh routes on a fresh fixture; earlier ones of the same test are hidden and go away.
    function start() {
        dropRoutes()
        if (fixture) fixture.destroy()
        fixture = createTemporaryObject(fixtureComponent, testCase)
        routes = createTemporaryObject(routesComponent, host, { bridge: fixture.bridge, width: host.width, height: host.height })
        return routes
    }

    function ready(rooms, activeRoomId, extra) {
        fixture.setApp({ initialized: true })
        const state = { loaded: true, rooms: rooms || [], activeRoomId: activeRoomId || "" }
        for (const key in extra || {}) state[key] = extra[key]
        fixture.setRooms(state)
    }

    function home() { return routes.homeScreen() }

    // A dialog made on first use is null until then, and so not open.
    function isOpen(popup) { return !!popup && popup.opened }

    // The home screen's tile of a room, once the list has made it.
    function tile(roomId) {
        const find = () => windowItems().find(i => i.roomId === roomId && i.openRequested !== undefined)
        tryVerify(() => find() !== undefined, 5000, "the tile of " + roomId)
        return find()
    }

    // Opens a room from the home screen and returns the chat screen once it is on top.
    function openChat(roomId, connection, extra) {
        ready(sampleRooms, roomId, extra)
        fixture.setConnection(connection || { state: "connected", boundRoomId: roomId })
        const room = sampleRooms.find(r => r.id === roomId)
        home().openRoom(roomId, room && room.status === "FullyOffline")
        tryVerify(() => routes.navigator.depth === 2 && !routes.navigator.busy)
        return routes.navigator.currentItem
    }

    // Every item under `root` (popups included when `root` is the window's content item).
    function descendants(root) {
        const found = []
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                found.push(item.children[i])
                visit(item.children[i])
            }
        }
        visit(root)
        return found
    }

    function windowItems() { return descendants(host.Window.contentItem) }

    function visibleNow(item) {
        for (let it = item; it; it = it.parent) {
            if (!it.visible || it.opacity === 0) return false
        }
        return true
    }

    // The visible item whose accessible name is `name`, or null.
    function named(name) {
        return windowItems().find(item => item.Accessible.name === name && visibleNow(item)) || null
    }

    // The visible text item showing exactly `text`, or null.
    function shown(text) {
        return windowItems().find(item => item.text === text && item.font !== undefined && visibleNow(item)) || null
    }

    // Types text key by key into whatever has the keyboard focus.
    function typeText(text) {
        for (const ch of text) {
            if (ch === " ") keyClick(Qt.Key_Space)
            else keyClick(ch)
        }
    }

    function click(item) {
        verify(item, "nothing to click")
        mouseClick(item)
    }

    // Visible controls that take keyboard focus but have no accessible name.
    function unnamedControls() {
        return windowItems().filter(item => item.focusPolicy !== undefined && (item.focusPolicy & Qt.TabFocus)
                                            && item.enabled && visibleNow(item)
                                            && !(item.Accessible.name && item.Accessible.name.length > 0))
    }

    function callsStartingWith(prefix) { return fixture.calls().filter(line => line.startsWith(prefix)) }
}
