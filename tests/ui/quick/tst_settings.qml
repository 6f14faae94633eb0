// The settings screen and what it opens, on the snapshot fixture: every row's state and
// enablement, the switches asking instead of moving, the PIN dialog and lock screen keys, the
// wipe confirmations and progress, the network questions, the documents and their link errors,
// the information page's links, and the room arrangement.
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
        name: "Settings"
        host: root

        function init() { start() }

        // The row with this title, scrolled into view.
        function rowOf(screen, title) {
            const found = screen.row(title)
            verify(found, title)
            screen.reveal(found)
            wait(0)
            return found
        }

        function openSettings(network, settings, rooms) {
            ready(rooms === undefined ? sampleRooms : rooms)
            fixture.setNetwork(network || {})
            fixture.setSettings(settings || {})
            const screen = routes.openSettings()
            tryVerify(() => !routes.navigator.busy)
            fixture.clearCalls()
            return screen
        }

        function test_tor_rows_show_the_state_the_holders_report_data() {
            return [
                { tag: "direct", network: {}, on: false, usable: true, line: "Off (Direct network connection)",
                  accent: false, circuit: "hidden" },
                { tag: "starting", network: { torState: "starting", torProgress: 10 }, on: true, usable: false,
                  line: "Connecting (10%)...", accent: false, circuit: "disabled" },
                { tag: "ready without exit address", network: { torState: "bootstrapped", torProgress: 100 }, on: true,
                  usable: true, line: "Routing all signals via Tor", accent: true, circuit: "enabled" },
                { tag: "ready", network: { torState: "bootstrapped", torProgress: 100, exitIp: "185.220.101.47" },
                  on: true, usable: true, line: "Routing via Tor | Exit IP: 185.220.101.47", accent: true, circuit: "enabled" },
                { tag: "failed start keeps its percentage", network: { torState: "error", torProgress: 50 }, on: true,
                  usable: true, line: "Connecting (50%)...", accent: false, circuit: "disabled" },
                { tag: "offline with Tor wanted", network: { offlineMode: true, torWanted: true }, on: true, usable: false,
                  line: "Tor Active (Blocked by Offline Mode)", accent: false, circuit: "disabled", dimmed: true },
                { tag: "offline", network: { offlineMode: true }, on: false, usable: false,
                  line: "Disabled while Offline Mode is Active", accent: false, circuit: "hidden", dimmed: true }
            ]
        }

        function test_tor_rows_show_the_state_the_holders_report(data) {
            const screen = openSettings(data.network)
            const tor = screen.row("Tor")
            const circuit = screen.row("New Circuit")
            compare(tor.checked, data.on)
            compare(tor.enabled, data.usable)
            compare(tor.subtitle, data.line)
            compare(Qt.colorEqual(tor.subtitleColor, Theme.accent), data.accent)
            compare(visibleNow(circuit), data.circuit !== "hidden")
            if (data.circuit !== "hidden") compare(circuit.enabled, data.circuit === "enabled")
            compare(tor.parent.opacity, data.dimmed ? 0.38 : 1)
            const offline = screen.row("Offline Mode")
            compare(offline.checked, data.network.offlineMode === true)
            compare(offline.subtitle, data.network.offlineMode ? "Active (All network signals blocked locally)"
                                                               : "Off (Network transport active)")
        }

        function test_switches_ask_for_the_change_and_never_move_by_themselves() {
            const screen = openSettings()
            const tor = screen.row("Tor")
            click(tor)
            compare(fixture.calls(), ["toggleTor true"])
            verify(!tor.checked)

            // The keyboard works the row like a tap.
            fixture.clearCalls()
            const offline = screen.row("Offline Mode")
            offline.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(fixture.calls(), ["toggleOfflineMode true", "toggleOfflineMode true"])
            verify(!offline.checked)

            fixture.clearCalls()
            fixture.setNetwork({ torState: "bootstrapped", torProgress: 100 })
            wait(50)
            click(tor)
            compare(fixture.calls(), ["toggleTor false"])
        }

        function test_new_circuit_runs_once_and_holds_the_offline_switch_until_finished() {
            const screen = openSettings({ torState: "bootstrapped", torProgress: 100 })
            const circuit = screen.row("New Circuit")
            click(circuit)
            click(circuit)
            compare(fixture.calls(), ["newCircuit"])
            verify(circuit.busy && !circuit.enabled)
            verify(!screen.row("Offline Mode").enabled)
            fixture.finishCircuit()
            verify(!circuit.busy && circuit.enabled)
            verify(screen.row("Offline Mode").enabled)
        }

        function test_options_are_usable_only_when_they_can_act() {
            let screen = openSettings({}, {}, [sampleRooms[0]])
            const arrange = screen.row("Arrange Room")
            verify(!arrange.enabled)
            compare(arrange.contentItem.opacity, 0.4)
            click(arrange)
            compare(routes.navigator.depth, 2)

            const plus = screen.row("Passlock+")
            verify(!plus.enabled, "Passlock+ needs the passlock")
            click(plus)
            click(screen.row("Passlock"))
            compare(fixture.calls(), ["openPinDialog false false"])

            fixture.clearCalls()
            fixture.setSettings({ passlockEnabled: true })
            verify(plus.enabled)
            verify(screen.row("Passlock").checked && !plus.checked)
            click(plus)
            click(screen.row("Passlock"))
            compare(fixture.calls(), ["openPinDialog true false", "openPinDialog false true"])
            fixture.clearCalls()
            fixture.setSettings({ passlockEnabled: true, passlockPlusEnabled: true })
            click(plus)
            compare(fixture.calls(), ["openPinDialog true true"])

            ready(sampleRooms)
            verify(arrange.enabled)
            click(arrange)
            tryVerify(() => routes.navigator.depth === 3 && !routes.navigator.busy)
        }

        function test_idle_lock_is_chosen_from_a_menu_once_a_pin_is_set() {
            const screen = openSettings()
            const idle = screen.row("Lock When Idle")
            verify(!idle.enabled)
            compare(idle.subtitle, "Needs Passlock")
            fixture.setSettings({ passlockEnabled: true, autoLockMinutes: 15 })
            compare(idle.subtitle, "After 15 minutes without use")
            click(idle)
            tryVerify(() => named("5 minutes") !== null)
            click(named("5 minutes"))
            compare(fixture.calls(), ["setAutoLockMinutes 5"])
        }

        function test_pin_dialog_shows_the_holders_dialog_and_sends_its_keys() {
            const screen = openSettings({}, { passlockEnabled: true })
            fixture.setSettings({ passlockEnabled: true, pinDialog: { plus: true, title: "SET PASSLOCK+",
                warning: "WARNING: THIS PIN WILL TRIGGER ", warningBold: "POWER WIPE+", prompt: "Enter a 6-digit PIN",
                filled: 2, error: "PASS NOT SAME AS PASSLOCK!" } })
            tryCompare(screen.pinDialog, "opened", true)
            verify(shown("SET PASSLOCK+") && shown("Enter a 6-digit PIN") && shown("PASS NOT SAME AS PASSLOCK!"))
            verify(named("WARNING: THIS PIN WILL TRIGGER POWER WIPE+"))
            compare(named("2 of 6 digits entered").filled, 2)

            click(named("7"))
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_Backspace)
            click(named("Delete last digit"))
            mouseClick(root, 5, 5)
            verify(screen.pinDialog.opened, "a tap outside does not close it")
            keyClick(Qt.Key_Escape)
            click(named("CANCEL"))
            compare(fixture.calls(), ["pinDigit 7", "pinDigit 4", "pinBackspace", "pinBackspace", "cancelPinDialog",
                                      "cancelPinDialog"])

            fixture.setSettings({ passlockEnabled: true })
            tryCompare(screen.pinDialog, "visible", false)
        }

        function test_lock_screen_sends_its_keys_and_turns_blank_after_the_decoy_pin() {
            ready(sampleRooms)
            fixture.setSettings({ passlockEnabled: true, locked: true, lockFilled: 3, lockError: "INCORRECT PIN" })
            verify(shown("ENTER PIN") && shown("INCORRECT PIN"))
            compare(named("3 of 6 digits entered").filled, 3)
            verify(!routes.navigator.enabled)
            click(named("0"))
            keyClick(Qt.Key_9)
            keyClick(Qt.Key_Backspace)
            compare(fixture.calls(), ["lockDigit 0", "lockDigit 9", "lockBackspace"])
            compare(unnamedControls().map(String), [])

            fixture.clearCalls()
            fixture.setSettings({ passlockEnabled: true, passlockPlusEnabled: true, locked: true, blank: true })
            verify(visibleNow(routes.lockGate))
            verify(!shown("ENTER PIN") && !named("0"))
            keyClick(Qt.Key_1)
            compare(fixture.calls(), [])
        }

        function test_a_lock_covers_open_dialogs_too() {
            const screen = openSettings({}, { passlockEnabled: true })
            click(rowOf(screen, "Privacy Policy"))
            tryCompare(screen.documentDialog, "opened", true)
            const gotIt = named("GOT IT")
            const centre = gotIt.mapToItem(root, gotIt.width / 2, gotIt.height / 2)
            fixture.setSettings({ passlockEnabled: true, locked: true })
            mouseClick(root, centre.x, centre.y)
            wait(100)
            verify(screen.documentDialog.opened, "the lock screen took the click")
            keyClick(Qt.Key_5)
            compare(fixture.calls(), ["lockDigit 5"])
        }

        function test_power_wipe_asks_twice_and_only_yes_wipes() {
            const screen = openSettings()
            const first = screen.wipeDialog
            const last = screen.finalDialog

            click(rowOf(screen, "Power Wipe"))
            tryCompare(first, "opened", true)
            verify(shown("POWER WIPE"))
            verify(shown("This will delete all messages, keys, and settings from this device.\n\nThe app will close, and you will need to set it up again."))
            mouseClick(root, 5, 5)
            tryCompare(first, "visible", false, 2000, "Power Wipe closes on a tap outside")

            click(rowOf(screen, "Power Wipe"))
            tryCompare(first, "opened", true)
            click(named("WIPE"))
            tryCompare(last, "opened", true)
            verify(shown("ARE YOU SURE?") && shown("This action is final and cannot be undone."))
            mouseClick(root, 5, 5)
            verify(last.opened, "the final question stays until answered")
            click(named("NO"))
            tryCompare(last, "visible", false)
            compare(fixture.calls(), [])

            click(rowOf(screen, "Power Wipe+"))
            tryCompare(first, "opened", true)
            verify(shown("POWER WIPE+"))
            mouseClick(root, 5, 5)
            verify(first.opened, "Power Wipe+ does not close on a tap outside")
            click(named("WIPE+"))
            tryCompare(last, "opened", true)
            compare(last.title, "POWER WIPE+")
            click(named("YES"))
            compare(fixture.calls(), ["powerWipe true"])

            fixture.clearCalls()
            tryCompare(last, "visible", false)
            click(rowOf(screen, "Power Wipe"))
            tryCompare(first, "opened", true)
            click(named("WIPE"))
            tryCompare(last, "opened", true)
            click(named("YES"))
            compare(fixture.calls(), ["powerWipe false"])
        }

        function test_wipe_progress_cannot_be_dismissed() {
            openSettings()
            fixture.setSettings({ wiping: true, wipePlus: true, wipeProgress: 0.45 })
            tryVerify(() => named("Wipe progress") !== null)
            const bar = named("Wipe progress")
            compare(bar.value, 0.45)
            keyClick(Qt.Key_Escape)
            mouseClick(root, 5, 5)
            verify(named("Wipe progress"))
        }

        function test_network_questions_are_answered_once_each() {
            ready(sampleRooms)
            const prompts = routes.networkPrompts
            fixture.askNetwork("networkChoice", true)
            tryVerify(() => isOpen(prompts.choiceDialog))
            verify(shown("Tor Privacy Network") && shown("Would you like to enable Tor now?"))
            verify(shown("No Direct Fallback") && shown("Remote DNS Protection") && shown("Manual Circuit Control"))
            mouseClick(root, 5, 5)
            keyClick(Qt.Key_Escape)
            verify(prompts.choiceDialog.opened, "the first question has to be answered")
            click(named("YES (Enable Tor)"))
            tryCompare(prompts.choiceDialog, "visible", false)

            fixture.askNetwork("offlineMode", true)
            tryVerify(() => isOpen(prompts.offlineDialog))
            verify(shown("Enable Offline Mode?"))
            verify(shown("This will block all network traffic locally. App sync and message updates will be suspended."))
            click(named("ENABLE"))
            tryCompare(prompts.offlineDialog, "visible", false)

            fixture.askNetwork("offlineMode", false)
            tryVerify(() => isOpen(prompts.offlineDialog))
            verify(shown("Disable Offline Mode?") && shown("This will restore network connectivity and resume app sync."))
            mouseClick(root, 5, 5)
            tryCompare(prompts.offlineDialog, "visible", false)

            fixture.askNetwork("torOff", false)
            tryVerify(() => isOpen(prompts.torOffDialog))
            verify(shown("Turn off Tor?"))
            // A newer question replaces it; closing the old one answers neither.
            fixture.askNetwork("offlineMode", true)
            tryVerify(() => isOpen(prompts.offlineDialog))
            verify(!isOpen(prompts.torOffDialog))
            click(named("CANCEL"))
            compare(fixture.calls(), ["answerPrompt 1 1", "answerPrompt 2 1", "answerPrompt 3 -1", "answerPrompt 5 0"])

            fixture.networkErrorNotice("Failed to start embedded Tor engine. Please check your network connection.")
            tryVerify(() => shown("Failed to start embedded Tor engine. Please check your network connection."))
        }

        function test_documents_show_a_link_error_only_while_shown() {
            const screen = openSettings()
            const dialog = screen.documentDialog
            click(rowOf(screen, "Terms of Use"))
            tryCompare(dialog, "opened", true)
            verify(shown("TERMS OF USE"))
            verify(named("VIEW TERMS OF USE ONLINE ↗"))
            let asked = []
            dialog.openExternal = (link) => { asked.push(link); return false }
            click(named("VIEW TERMS OF USE ONLINE ↗"))
            compare(asked, [Links.termsLink])
            tryCompare(dialog.linkError, "opened", true)
            verify(shown("LINK ERROR"))
            verify(shown("Could not open the link. Please check your internet connection or try again later."))
            dialog.linkError.close()
            tryCompare(dialog.linkError, "visible", false)

            dialog.openExternal = () => { throw new Error("no handler") }
            click(named("VIEW TERMS OF USE ONLINE ↗"))
            tryCompare(dialog.linkError, "opened", true)
            verify(shown("An unexpected error occurred while trying to open the link."))
            dialog.linkError.close()
            tryCompare(dialog.linkError, "visible", false)

            // The document went away before the system answered: nothing more is shown.
            dialog.openExternal = () => { dialog.close(); return false }
            click(named("VIEW TERMS OF USE ONLINE ↗"))
            wait(100)
            verify(!dialog.linkError.opened)
            tryCompare(dialog, "visible", false)

            click(rowOf(screen, "Privacy Policy"))
            tryCompare(dialog, "opened", true)
            verify(shown("PRIVACY POLICY"))
            click(named("GOT IT"))
            tryCompare(dialog, "visible", false)
        }

        function test_contact_rows_copy_the_address_only_when_mail_cannot_open() {
            const screen = openSettings()
            const opened = []
            let mailWorks = true
            screen.openExternal = (link) => { opened.push(link); return mailWorks }
            Clipboard.setText("before")
            click(rowOf(screen, "Email"))
            compare(Clipboard.text(), "before")
            mailWorks = false
            click(rowOf(screen, "Email"))
            compare(Clipboard.text(), Links.supportEmail, "no mail application: the address is copied")
            Clipboard.setText("before")
            screen.row("Telegram").clicked()
            screen.row("Instagram").clicked()
            compare(Clipboard.text(), "before")
            compare(opened, [Links.mailLink(), Links.mailLink(), Links.telegramLink, Links.instagramLink])
        }

        function test_information_page_links_open_and_never_copy() {
            ready(sampleRooms)
            const page = routes.openInformation()
            tryVerify(() => !routes.navigator.busy)
            verify(shown("QuillMere never uses or collects your email, phone number, or real identity."))
            for (const heading of ["SECURITY & PRIVACY", "NETWORK", "ROOMS", "BAN", "UPDATES", "CONTACT"])
                verify(windowItems().some(i => i.text === heading), heading)
            const opened = []
            page.openExternal = (link) => { opened.push(link); return false }
            Clipboard.setText("before")
            const rows = windowItems().filter(i => i.opened !== undefined && i.iconName !== undefined)
            compare(rows.map(r => r.title), ["Website", "Instagram", "X", "Email", "Telegram", "Instagram"])
            for (const row of rows) row.clicked()
            compare(opened, [Links.websiteLink, Links.instagramLink, Links.xLink, Links.mailLink(), Links.telegramLink,
                             Links.instagramLink])
            compare(Clipboard.text(), "before")
            compare(unnamedControls().map(String), [])
            click(named("Close information"))
            tryVerify(() => routes.navigator.depth === 1 && !routes.navigator.busy)
        }

        function test_rooms_are_arranged_with_the_keyboard_and_saved() {
            const screen = openSettings()
            click(screen.row("Arrange Room"))
            tryVerify(() => routes.navigator.depth === 3 && !routes.navigator.busy)
            const page = routes.navigator.currentItem
            verify(shown("Press and hold a room to move it"))
            compare(page.ids(), sampleRooms.map(r => r.id))
            compare(unnamedControls().map(String), [])

            page.list.forceActiveFocus()
            page.list.currentIndex = 0
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Up)
            compare(page.ids(), ["r-waiting", "r-local", "r-demo", "r-paired"])
            compare(page.list.currentIndex, 2, "after dropping, the arrows move the focus only")

            click(named("Save"))
            click(named("Save"))
            compare(fixture.calls(), ["reorderRooms r-waiting,r-local,r-demo,r-paired"])
            fixture.finishReorder(false)
            verify(!page.saving)
            compare(routes.navigator.currentItem, page, "a failed save keeps the page")
            click(named("Save"))
            fixture.finishReorder(true)
            tryVerify(() => routes.navigator.depth === 2 && !routes.navigator.busy)
        }

        function test_arranging_by_drag() {
            const screen = openSettings()
            click(screen.row("Arrange Room"))
            tryVerify(() => routes.navigator.depth === 3 && !routes.navigator.busy)
            const page = routes.navigator.currentItem
            const list = page.list
            // Hold the first room, then drag it below the third.
            mousePress(list, list.width / 2, 30)
            wait(600)
            mouseMove(list, list.width / 2, 100)
            mouseMove(list, list.width / 2, 170)
            mouseRelease(list, list.width / 2, 170)
            compare(page.ids(), ["r-waiting", "r-local", "r-paired", "r-demo"])
        }

        function test_every_control_has_an_accessible_name() {
            const screen = openSettings({ torState: "bootstrapped", torProgress: 100 }, { passlockEnabled: true })
            compare(unnamedControls().map(String), [])
            click(rowOf(screen, "Power Wipe+"))
            tryCompare(screen.wipeDialog, "opened", true)
            compare(unnamedControls().map(String), [])
            click(named("CANCEL"))
            tryCompare(screen.wipeDialog, "visible", false)
            fixture.setSettings({ passlockEnabled: true, pinDialog: { title: "SET PASSLOCK", prompt: "Enter a 6-digit PIN" } })
            tryCompare(screen.pinDialog, "opened", true)
            compare(unnamedControls().map(String), [])
        }
    }
}
