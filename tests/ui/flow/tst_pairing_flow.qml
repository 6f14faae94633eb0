// Two people on one relay, each in a window of their own, do what the README's first command
// invites them to: alice creates a room and invites, bob types the code, both see the same SAS
// and bob confirms, messages go both ways and come back marked as read, alice removes bob, and
// the two pair again with a new code. Everything goes through the screens.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import QuillMere
import QuillMere.Core

Item {
    id: root
    width: 100
    height: 100

    Component { id: harnessComponent; CoreHarness {} }
    Component { id: windowComponent; PeerWindow {} }

    TestCase {
        id: testCase
        name: "PairingFlow"
        when: windowShown

        // A relay round trip, a pairing step or a delivery receipt: generous for a loaded machine.
        readonly property int patience: 30000
        // A start asks nothing: the network choice is made (direct, to the local relay).
        readonly property var directChosen: ({ qm_tor_choice_made: "true", qm_tor_enabled: "false" })

        property var peers: []

        // The windows go before their installations, so that nothing on screen reads a
        // bridge that is gone.
        function cleanup() {
            for (const peer of peers) {
                peer.window.visible = false
                peer.window.destroy()
            }
            wait(0)
            for (const peer of peers) peer.harness.stop()
            peers = []
        }

        function startPeer() {
            const harness = createTemporaryObject(harnessComponent, testCase)
            harness.start(directChosen)
            // As the application does once its window exists: with the choice stored this asks
            // nothing and signs in to the relay.
            harness.startNetworkChoice()
            const window = windowComponent.createObject(null, { harness: harness })
            const peer = { harness: harness, bridge: harness.bridge, window: window, routes: window.routes }
            peers.push(peer)
            return peer
        }

        function descendants(item, found) {
            for (let i = 0; i < item.children.length; ++i) {
                found.push(item.children[i])
                descendants(item.children[i], found)
            }
            return found
        }

        function visibleNow(item) {
            for (let it = item; it; it = it.parent) {
                if (!it.visible || it.opacity === 0) return false
            }
            return true
        }

        function find(peer, test) {
            return descendants(peer.window.contentItem, []).find(item => test(item) && visibleNow(item)) || null
        }
        function named(peer, name) { return find(peer, item => item.Accessible.name === name) }
        function shown(peer, text) { return find(peer, item => item.text === text && item.font !== undefined) }

        // Waits until the item the search finds is on screen (dialogs fade in) and returns it.
        function awaitItem(search, what) {
            tryVerify(() => search() !== null, 5000, what + " is shown")
            return search()
        }

        function click(peer, item, what) {
            verify(item, "nothing to click: " + what)
            tryVerify(() => item.enabled, 5000, what + " is enabled")
            mouseClick(item)
        }

        // Keys go to the window that has the focus, as they would for a person.
        function activate(peer) {
            peer.window.requestActivate()
            tryVerify(() => peer.window.active, 5000, "the window takes the keyboard")
        }

        function typeInto(peer, text) {
            activate(peer)
            for (const ch of text) {
                if (ch === " ") keyClick(Qt.Key_Space)
                else keyClick(ch)
            }
        }

        // The status dot of the room's tile on the home screen, which stays under the chat.
        function homeDot(peer, roomName) {
            const tile = descendants(peer.routes.homeScreen().roomGrid, [])
                             .find(item => String(item.Accessible.name).startsWith(roomName + ", "))
            const dot = tile ? descendants(tile, []).find(item => item.kind !== undefined) : null
            return dot ? dot.kind : "no tile"
        }

        function chatOf(peer) { return peer.routes.navigator.currentItem }
        function inChat(peer) { return peer.routes.navigator.depth === 2 && !peer.routes.navigator.busy && chatOf(peer).showing }

        function bubble(peer, prefix) {
            return find(peer, item => item.deliveryMark !== undefined && item.Accessible.name.startsWith(prefix))
        }

        function waitReady(peer) {
            tryVerify(() => peer.bridge.app.initialized && !peer.bridge.app.hasInitError && peer.bridge.rooms.loaded,
                      patience, "the installation started")
        }

        function createAndOpenRoom(peer, name) {
            click(peer, named(peer, "Add a room"), "the add button")
            click(peer, awaitItem(() => shown(peer, "CREATE ROOM"), "create room"), "create room")
            const field = awaitItem(() => named(peer, "Room Name"), "the room name field")
            activate(peer)
            tryVerify(() => field.activeFocus, 5000, "the name field has the keyboard")
            typeInto(peer, name)
            click(peer, awaitItem(() => shown(peer, "CREATE"), "create"), "create")
            tryVerify(() => peer.bridge.rooms.roomIds().length === 1, patience, "the room is listed")
            const home = peer.routes.homeScreen()
            tryVerify(() => !home.createDialog.visible && !home.addSheet.visible, 5000, "the dialogs have gone")
            click(peer, awaitItem(() => find(peer, item => item.Accessible.name.startsWith(name + ", ")), "the tile"),
                  "the room's tile")
            tryVerify(() => inChat(peer) && !peer.bridge.rooms.accessBlocked, patience, "the room is open")
        }

        // Alice invites from the open room, bob types the code; both see the same SAS and bob
        // confirms it. Returns the SAS.
        function pair(alice, bob) {
            click(alice, awaitItem(() => named(alice, "Invite a device"), "invite"), "invite")
            tryVerify(() => alice.bridge.pairing.joinCode.length === 12, patience, "a join code")
            const hostDialog = chatOf(alice).hostDialog
            tryVerify(() => hostDialog.opened, 5000, "the invite dialog")
            verify(named(alice, alice.bridge.pairing.joinCode.split("").join(" ")) || shown(alice, alice.bridge.pairing.joinCode),
                   "the code is shown")

            click(bob, named(bob, "Add a room"), "the add button")
            click(bob, awaitItem(() => shown(bob, "JOIN ROOM"), "join room"), "join room")
            const joinDialog = bob.routes.homeScreen().pairDialog
            tryVerify(() => joinDialog.opened, 5000, "the join dialog")
            typeInto(bob, alice.bridge.pairing.joinCode)

            tryVerify(() => alice.bridge.pairing.hasSas && bob.bridge.pairing.hasSas, patience, "both sides have a SAS")
            const sas = alice.bridge.pairing.sas
            compare(bob.bridge.pairing.sas, sas)
            compare(sas.length, 6)
            tryVerify(() => shown(bob, "SECURITY CHECK") && shown(bob, "Does this code match on both devices?"), 5000)
            tryCompare(hostDialog, "view", "sas")

            click(bob, awaitItem(() => shown(bob, "YES"), "yes"), "yes")
            tryVerify(() => !joinDialog.visible && inChat(bob), patience, "bob is in the room")
            tryVerify(() => !hostDialog.visible, patience, "alice's invite closed on the confirmation")
            tryVerify(() => alice.bridge.rooms.activeRoom.hasPeer === true, patience, "alice's room has its peer")
            compare(bob.bridge.rooms.activeRoom.roomId, alice.bridge.rooms.activeRoom.roomId)
            const room = alice.bridge.rooms.activeRoom.name
            tryVerify(() => homeDot(alice, room) === "paired" && homeDot(bob, room) === "paired", patience,
                      "both home screens show the room paired")
            return sas
        }

        // Types a message and sends it with Enter; the peer shows it, and the sender's bubble
        // ends marked as read.
        function say(from, to, text) {
            tryVerify(() => !from.bridge.rooms.accessBlocked, patience, "the composer is open")
            const field = awaitItem(() => named(from, "Message"), "the composer")
            mouseClick(field)
            typeInto(from, text)
            keyClick(Qt.Key_Return)
            tryVerify(() => bubble(to, "Them: " + text + "."), patience, "the peer shows the message")
            tryVerify(() => bubble(from, "You: " + text + ".") && bubble(from, "You: " + text + ".").deliveryMark === "read",
                      patience, "the message is marked as read")
        }

        function test_pair_chat_kick_and_pair_again() {
            const alice = startPeer()
            const bob = startPeer()
            waitReady(alice)
            waitReady(bob)

            createAndOpenRoom(alice, "Kitchen")
            pair(alice, bob)
            compare(bob.bridge.rooms.activeRoom.name, "Kitchen")

            say(alice, bob, "hello bob")
            say(bob, alice, "hi alice")

            // Alice removes bob: his window leaves the room, which is gone from his list.
            click(alice, awaitItem(() => named(alice, "Remove the other device"), "kick button"), "remove the other device")
            click(alice, awaitItem(() => named(alice, "KICK"), "kick"), "kick")
            tryVerify(() => !chatOf(alice).kickDialog.visible, patience, "the kick went through")
            tryVerify(() => alice.bridge.rooms.activeRoom.hasPeer === false, patience, "alice's room has no peer")
            tryVerify(() => homeDot(alice, "Kitchen") === "waiting", patience, "alice's home screen shows the room waiting")
            tryVerify(() => bob.routes.navigator.depth === 1 && bob.bridge.rooms.roomIds().length === 0, patience,
                      "bob left the removed room")

            // The room waits for a new guest: the two pair again with a new code.
            const secondSas = pair(alice, bob)
            verify(secondSas.length === 6)
            say(bob, alice, "back again")
        }
    }
}
