// The home screen on real rooms: the empty list, a room created through the dialog and published
// on the relay, a local-only room made while offline, the notice in front of relay rooms while
// offline, and a deletion that the relay confirms; 999 stored relay rooms still open the add
// menu, 1000 open the LIMIT REACHED panel.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    RelayTestCase {
        name: "RelayHome"
        host: root

        function today() { return new Date().toLocaleDateString(Qt.locale("en_US"), "MMM d, yyyy").toUpperCase() }

        function test_rooms_from_the_relay_and_the_vault_in_their_states() {
            startOnRelay()
            verify(!named("Loading"), "the title has no spinner once ready")
            verify(shown("No rooms yet.\nCreate or Join one to start."))

            // A relay room: trimmed name, hollow dot, today's date; the relay knows it.
            const relayRoom = createRoom("  Attic  ")
            const relayTile = tileOf(relayRoom)
            compare(relayTile.name, "Attic")
            compare(dotOf(relayTile), "waiting")
            compare(relayTile.dateText, today())
            verify(shown(today()), "the date is shown in upper case")
            verify(!visibleNow(descendants(relayTile).find(i => i.text === "INACTIVE")))
            verify(!shown("No rooms yet.\nCreate or Join one to start."))
            tryVerify(() => relayCount("select count(*) from qm_private.rooms where room_id = :'room'", { room: relayRoom }) === 1,
                      patience, "the room is published on the relay")

            // Offline: the relay room answers with the notice, a new room is local only and opens.
            harness.setOfflineMode(true)
            tryVerify(() => harness.bridge.network.blocked, 5000, "the network is blocked")
            click(relayTile)
            tryVerify(() => isOpen(home().networkNotice))
            verify(shown("Offline"))
            verify(shown("This action requires an active internet connection. Please check your network and try again."))
            compare(routes.navigator.depth, 1)
            click(shown("OK"))
            tryCompare(home().networkNotice, "visible", false)

            const localRoom = createRoom("Cellar")
            compare(dotOf(tileOf(localRoom)), "local")
            compare(relayCount("select count(*) from qm_private.rooms where room_id = :'room'", { room: localRoom }), 0)
            openRoom(localRoom)
            verify(named("Local only"))
            goHome()

            // Online again: deleting the relay room asks, the relay forgets it, the tile goes.
            harness.setOfflineMode(false)
            tryVerify(() => !harness.bridge.network.blocked, 5000, "the network is open")
            mouseClick(tileOf(relayRoom), 30, 20, Qt.RightButton)
            tryVerify(() => isOpen(home().deleteSheet))
            verify(shown("Are you sure you want to delete \"Attic\"? This will not affect the other user."))
            click(named("DELETE"))
            tryVerify(() => harness.bridge.rooms.roomIds().indexOf(relayRoom) < 0, patience, "the room is deleted")
            tryCompare(home().deleteSheet, "visible", false)
            compare(relayCount("select count(*) from qm_private.rooms where room_id = :'room'", { room: relayRoom }), 0)
            compare(harness.bridge.rooms.roomIds(), [localRoom])
        }

        // The rooms are written into the vault through the core's database service: publishing
        // a thousand rooms through the relay one by one would take minutes.
        function test_1000_relay_rooms_open_the_limit_panel_instead_of_the_add_menu() {
            startOnRelay()
            createRoom("Attic")
            compare(harness.addRelayRooms(998), 999)
            // Local-only rooms do not count towards the limit.
            harness.setOfflineMode(true)
            tryVerify(() => harness.bridge.network.blocked, 5000)
            createRoom("Cellar")
            harness.setOfflineMode(false)
            tryCompare(harness.bridge.rooms, "relayRoomCount", 999)
            tryVerify(() => !harness.bridge.network.blocked, 5000)

            click(home().addButton)
            tryVerify(() => isOpen(home().addSheet))
            verify(shown("CREATE ROOM") && shown("JOIN ROOM"))
            home().addSheet.close()
            tryCompare(home().addSheet, "visible", false)

            compare(harness.addRelayRooms(1), 1001)
            tryCompare(harness.bridge.rooms, "relayRoomCount", 1000)
            click(home().addButton)
            tryVerify(() => isOpen(home().limitPanel))
            verify(!isOpen(home().addSheet))
            verify(shown("LIMIT REACHED"))
            verify(shown("Maximum room limit reached. Please delete an unused room to make space."))
            click(named("Close"))
            tryCompare(home().limitPanel, "visible", false)
        }
    }
}
