// The base of the screen tests against the run's relay: a fresh installation per test that has
// chosen the direct connection and signed in to the relay, the window's routes on it, the
// relay's controls (put back after every test), and the steps a person takes on the home and
// chat screens.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere
import QuillMere.Core
import "../core"
import "../flow"

CoreTestCase {
    id: relayCase
    // A relay round trip, a pairing step or a refusal: generous for a loaded machine.
    readonly property int patience: 30000
    readonly property var directChosen: ({ qm_tor_choice_made: "true", qm_tor_enabled: "false" })
    property var relay
    // Other installations of the test, each in a window of its own: { harness, bridge, window, routes }.
    property var peers: []

    Component { id: relayComponent; RelayControl {} }
    Component { id: peerHarnessComponent; CoreHarness {} }
    Component { id: peerWindowComponent; PeerWindow {} }

    function init() {
        relay = createTemporaryObject(relayComponent, relayCase)
    }

    // The relay answers again and has its own settings before the installation ends.
    function cleanup() {
        if (relay) {
            relay.hold(false)
            relay.restoreSettings()
        }
        // Windows go before their installations, so that nothing on screen reads a bridge that is gone.
        for (const peer of peers) {
            peer.window.visible = false
            peer.window.destroy()
        }
        dropRoutes()
        for (const peer of peers) peer.harness.stop()
        peers = []
        if (harness) harness.stop()
        harness = null
    }

    // A second installation on the same relay, in a window of its own, ready.
    function startPeer() {
        const peerHarness = createTemporaryObject(peerHarnessComponent, relayCase)
        peerHarness.start(directChosen)
        peerHarness.startNetworkChoice()
        const window = peerWindowComponent.createObject(null, { harness: peerHarness })
        const peer = { harness: peerHarness, bridge: peerHarness.bridge, window: window, routes: window.routes }
        peers.push(peer)
        tryVerify(() => peer.bridge.app.initialized && !peer.bridge.app.hasInitError && peer.bridge.rooms.loaded,
                  patience, "the other installation started")
        return peer
    }

    // What a person finds in a peer's window.
    function foundIn(peer, test) {
        return descendants(peer.window.contentItem).find(item => test(item) && visibleNow(item)) || null
    }
    function namedIn(peer, name) { return foundIn(peer, item => item.Accessible.name === name) }
    function shownIn(peer, text) { return foundIn(peer, item => item.text === text && item.font !== undefined) }

    // A new installation on a fresh profile, signed in to the relay, its window ready.
    function startOnRelay() {
        start(directChosen)
        harness.startNetworkChoice()
        tryVerify(() => harness.bridge.app.initialized && !harness.bridge.app.hasInitError && harness.bridge.rooms.loaded,
                  patience, "the installation started")
        return routes
    }

    function home() { return routes.homeScreen() }
    function chat() { return routes.navigator.currentItem }
    function inChat() { return routes.navigator.depth === 2 && !routes.navigator.busy && chat().showing }

    function awaitItem(search, what, timeout) {
        tryVerify(() => search() !== null, timeout || 5000, what + " is shown")
        return search()
    }

    function tileOf(roomId) {
        const find = () => windowItems().find(i => i.roomId === roomId && i.openRequested !== undefined && visibleNow(i)) || null
        return awaitItem(find, "the tile of " + roomId)
    }
    function dotOf(tile) { return descendants(tile).find(i => i.kind !== undefined).kind }

    // Keys reach the window under test, whichever window was made last.
    function activateHost() {
        host.Window.window.requestActivate()
        tryVerify(() => host.Window.window.active, 5000, "the test window takes the keyboard")
    }

    function typeText(text) {
        for (const ch of text) {
            if (ch === " ") keyClick(Qt.Key_Space)
            else keyClick(ch)
        }
    }

    // Creates a room through the add menu and the create dialog; returns its id once listed.
    function createRoom(name) {
        const before = harness.bridge.rooms.roomIds()
        click(home().addButton)
        tryVerify(() => isOpen(home().addSheet))
        click(awaitItem(() => shown("CREATE ROOM"), "create room"))
        const field = awaitItem(() => named("Room Name"), "the room name field")
        activateHost()
        tryVerify(() => field.activeFocus, 5000, "the name field has the keyboard")
        tryVerify(() => isOpen(home().createDialog))
        typeText(name)
        keyClick(Qt.Key_Return)
        tryVerify(() => harness.bridge.rooms.roomIds().length === before.length + 1, patience, "the room is listed")
        tryVerify(() => !home().createDialog.visible && !home().addSheet.visible, 5000, "the dialogs have gone")
        return harness.bridge.rooms.roomIds().find(id => before.indexOf(id) < 0)
    }

    // Opens the room from its tile and waits until the relay has confirmed access.
    function openRoom(roomId) {
        click(tileOf(roomId))
        tryVerify(() => inChat() && !harness.bridge.rooms.accessBlocked, patience, "the room is open")
        return chat()
    }

    function goHome() {
        click(named("Back"))
        tryVerify(() => routes.navigator.depth === 1 && !routes.navigator.busy, 5000, "back on the home screen")
    }

    function relayCount(statement, values) {
        const answer = relay.query(statement, values || {})
        verify(answer !== "error", "the relay's database answered " + statement)
        return Number(answer)
    }
}
