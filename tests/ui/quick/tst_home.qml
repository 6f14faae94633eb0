// The home screen: readiness, tiles, the add menu and its limit, creating and deleting rooms,
// opening rooms with the network blocked, and the window's route wrapper.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    ScreenTestCase {
        name: "Home"
        host: root

        function init() { start() }

        function test_before_initialisation_the_buttons_do_nothing() {
            fixture.setRooms({ loaded: true, rooms: sampleRooms })
            verify(named("Loading"), "the title shows the busy spinner")
            let asked = 0
            home().settingsRequested.connect(() => ++asked)
            home().informationRequested.connect(() => ++asked)
            click(named("Settings"))
            click(named("Information"))
            click(home().addButton)
            compare(asked, 0)
            verify(!isOpen(home().addSheet) && !isOpen(home().limitPanel))
            compare(home().addButton.opacity, 0.5)

            ready(sampleRooms)
            verify(!named("Loading"))
            click(named("Settings"))
            compare(asked, 1)
        }

        function test_empty_list_text_only_when_ready() {
            fixture.setApp({ initialized: true })
            verify(!shown("No rooms yet.\nCreate or Join one to start."))
            ready([])
            verify(shown("No rooms yet.\nCreate or Join one to start."))
        }

        function test_tiles_show_name_tag_dot_and_upper_case_date() {
            ready(sampleRooms)
            const grid = home().roomGrid
            tryCompare(grid, "count", 4)
            const dots = { "r-paired": "paired", "r-waiting": "waiting", "r-local": "local", "r-demo": "waiting" }
            for (const room of sampleRooms) {
                const roomTile = tile(room.id)
                const dot = descendants(roomTile).find(i => i.kind !== undefined)
                compare(dot.kind, dots[room.id], room.id)
                const tag = descendants(roomTile).find(i => i.text === "INACTIVE")
                compare(visibleNow(tag), room.isDemo === true, room.id)
            }
            verify(shown("NOV 3, 2025"))
            verify(shown("JAN 9, 2026"))
        }

        function test_add_menu_opens_below_1000_relay_rooms_and_the_limit_panel_at_1000() {
            const rooms = []
            for (let i = 0; i < 999; ++i) rooms.push({ id: "q" + i, name: "Room " + i })
            for (let i = 0; i < 5; ++i) rooms.push({ id: "l" + i, name: "Local " + i, status: "FullyOffline" })
            ready(rooms)
            click(home().addButton)
            tryVerify(() => isOpen(home().addSheet))
            verify(shown("CREATE ROOM") && shown("JOIN ROOM"))
            home().addSheet.close()
            tryCompare(home().addSheet, "visible", false)

            rooms.push({ id: "q999", name: "Room 999" })
            ready(rooms)
            click(home().addButton)
            tryVerify(() => isOpen(home().limitPanel))
            verify(!isOpen(home().addSheet))
            verify(shown("LIMIT REACHED"))
            verify(shown("Maximum room limit reached. Please delete an unused room to make space."))
            click(named("Close"))
            tryCompare(home().limitPanel, "visible", false)
        }

        function test_create_room_takes_the_trimmed_name_and_the_network_state() {
            const cases = [
                { network: {}, typed: "   ", expected: [] },
                { network: {}, typed: "  Lab  ", expected: ["createRoom Lab false"] },
                { network: { offlineMode: true }, typed: "Lab", expected: ["createRoom Lab true"] }
            ]
            for (const c of cases) {
                fixture.clearCalls()
                ready(sampleRooms)
                fixture.setNetwork(c.network)
                home().showCreateDialog()
                const dialog = home().createDialog
                tryCompare(dialog, "opened", true)
                typeText(c.typed)
                keyClick(Qt.Key_Return)
                compare(callsStartingWith("createRoom"), c.expected, JSON.stringify(c))
                compare(dialog.opened, c.expected.length === 0, "the dialog closes only when a room is made")
                dialog.close()
                tryCompare(dialog, "visible", false)
            }
        }

        function test_create_is_inert_while_a_creation_runs() {
            ready(sampleRooms, "", { creating: true })
            home().showCreateDialog()
            tryVerify(() => isOpen(home().createDialog))
            typeText("Lab")
            verify(!named("CREATE").enabled)
            keyClick(Qt.Key_Return)
            compare(callsStartingWith("createRoom"), [])
            verify(named("Creating a room"), "the header line becomes a progress bar")
        }

        function test_opening_a_relay_room_while_blocked_shows_the_notice_and_a_local_room_opens() {
            const cases = [
                { network: { offlineMode: true }, title: "Offline" },
                { network: { torState: "starting", torProgress: 10 }, title: "Tor Connecting" },
                { network: { torState: "error" }, title: "Tor Connecting" }
            ]
            for (const c of cases) {
                ready(sampleRooms)
                fixture.setNetwork(c.network)
                fixture.clearCalls()
                home().openRoom("r-paired", false)
                tryVerify(() => isOpen(home().networkNotice))
                compare(home().networkNotice.title, c.title)
                compare(fixture.calls(), [])
                click(named("OK"))
                tryCompare(home().networkNotice, "visible", false)
            }
            verify(shown("Please wait for Tor to finish connecting before accessing the room.") === null)
            home().openRoom("r-local", true)
            compare(fixture.calls(), ["openRoom r-local"])
            tryCompare(routes.navigator, "depth", 2)
        }

        function test_tapping_a_tile_opens_its_room() {
            ready(sampleRooms, "r-paired")
            click(tile("r-paired"))
            compare(fixture.calls(), ["openRoom r-paired"])
            tryCompare(routes.navigator, "depth", 2)
        }

        function test_delete_sheet_confirms_runs_and_reports() {
            ready(sampleRooms)
            const roomTile = tile("r-paired")
            mouseClick(roomTile, roomTile.width / 2, roomTile.height / 2, Qt.RightButton)
            tryVerify(() => isOpen(home().deleteSheet))
            const sheet = home().deleteSheet
            verify(shown("DELETE ROOM?"))
            verify(shown("Are you sure you want to delete \"Studio\"? This will not affect the other user."))

            click(named("DELETE"))
            compare(fixture.calls(), ["removeRoom r-paired"])
            verify(sheet.running)
            verify(!named("CANCEL").enabled, "both buttons are inert while the deletion runs")
            click(named("DELETE"))
            compare(callsStartingWith("removeRoom").length, 1)

            fixture.finishRemove("r-paired", false)
            tryVerify(() => isOpen(home().networkNotice))
            verify(sheet.opened && !sheet.running)
            home().networkNotice.close()
            tryCompare(home().networkNotice, "visible", false)

            click(named("DELETE"))
            fixture.finishRemove("r-paired", true)
            tryCompare(sheet, "visible", false)
        }

        function test_a_published_room_is_not_deleted_while_blocked_but_a_local_one_is() {
            ready(sampleRooms)
            fixture.setNetwork({ offlineMode: true })
            home().requestDelete("r-paired")
            verify(!isOpen(home().deleteSheet), "relay rooms cannot even be asked to delete while blocked")
            home().requestDelete("r-local")
            tryVerify(() => isOpen(home().deleteSheet))
            click(named("DELETE"))
            compare(fixture.calls(), ["removeRoom r-local"])
        }

        function test_join_needs_the_network() {
            ready(sampleRooms)
            fixture.setNetwork({ noConnectivity: true })
            home().openAddMenu()
            tryVerify(() => isOpen(home().addSheet))
            click(named("JOIN ROOM"))
            tryVerify(() => isOpen(home().networkNotice))
            verify(!isOpen(home().pairDialog))
            home().networkNotice.close()
            tryCompare(home().networkNotice, "visible", false)

            fixture.setNetwork({})
            home().openAddMenu()
            tryVerify(() => isOpen(home().addSheet))
            click(named("JOIN ROOM"))
            tryVerify(() => isOpen(home().pairDialog))
        }

        function test_the_quota_refusal_shows_the_room_limit_dialog_from_any_route() {
            openChat("r-paired")
            fixture.quotaLimit()
            tryVerify(() => shown("1000 Room Limit") !== null)
            verify(shown("You have reached the maximum limit of 1000 active server rooms for this installation.\n\n"
                         + "Please delete an existing room to create or join a new one."))
            click(named("GOT IT"))
            tryVerify(() => shown("1000 Room Limit") === null)
        }

        function test_the_init_error_notice_shows_once_for_four_seconds() {
            fixture.setApp({ initialized: true, initError: "Failed to initialize app services. Please restart the app." })
            const notice = windowItems().find(i => i.shownOnce !== undefined)
            tryCompare(notice, "opacity", 1)
            compare(notice.message, "Failed to initialize app services. Please restart the app.")
            wait(3000)
            compare(notice.opacity, 1)
            tryCompare(notice, "opacity", 0, 2500)
            fixture.setApp({ initialized: false })
            fixture.setApp({ initialized: true, initError: "Failed to initialize app services. Please restart the app." })
            wait(100)
            compare(notice.opacity, 0)
        }

        function test_the_lock_gate_covers_every_route() {
            openChat("r-paired")
            fixture.setSettings({ passlockEnabled: true, locked: true })
            verify(named("Locked"))
            verify(!routes.navigator.enabled)
            fixture.setSettings({ passlockEnabled: true, locked: false })
            verify(!named("Locked"))
        }

        Component { id: windowComponent; Main {} }

        function test_one_dark_window_titled_quillmere() {
            const window = createTemporaryObject(windowComponent, root, { bridge: fixture.bridge })
            compare(window.title, "QuillMere")
            compare(window.Material.theme, Material.Dark)
            verify(window.homeScreen() !== null, "the first route is the home screen")
            window.destroy()  // before the bridge it reads
            wait(0)
        }

        // As the application makes it: the first frame before the routes, and a network question
        // asked before they existed is shown once they do.
        function test_the_window_shows_before_its_routes_and_they_ask_a_waiting_question() {
            ready(sampleRooms)
            fixture.askNetwork("networkChoice", true)
            const window = createTemporaryObject(windowComponent, root, { bridge: fixture.bridge, routesAfterFirstFrame: true })
            compare(window.routes, null, "the routes come after the first frame")
            tryVerify(() => window.routes !== null, 5000, "the routes are made")
            tryCompare(window.homeScreen().roomGrid, "count", sampleRooms.length)
            tryVerify(() => isOpen(window.routes.networkPrompts.choiceDialog), 5000, "the waiting question is shown")
            window.destroy()
            wait(0)
        }

        function test_every_control_has_an_accessible_name() {
            ready(sampleRooms)
            compare(unnamedControls().map(String), [])
            home().openAddMenu()
            tryVerify(() => isOpen(home().addSheet))
            compare(unnamedControls().map(String), [])
            home().addSheet.close()
            home().requestDelete("r-paired")
            tryVerify(() => isOpen(home().deleteSheet))
            compare(unnamedControls().map(String), [])
        }

        function test_keyboard_reaches_the_tiles_and_opens_one() {
            ready(sampleRooms)
            tile("r-paired")
            home().roomGrid.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(fixture.calls(), ["openRoom r-waiting"])
        }
    }
}
