// The two pairing dialogs: the guest's code entry with its paste rules, refusal and shake, the
// SAS panel and the automatic closing; the host's code, SAS and error states.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    ScreenTestCase {
        name: "Pairing"
        host: root
        property var dialog

        function init() {
            start()
            ready(sampleRooms)
        }

        function openGuest() {
            home().openJoinDialog()
            dialog = home().pairDialog
            tryCompare(dialog, "opened", true)
            tryVerify(() => callsStartingWith("resetPairing").length === 1)
            compare(fixture.calls(), ["clearPeerAborted", "resetPairing"])
            fixture.clearCalls()
            return dialog
        }

        function box(i) { return dialog.codeEntry.box(i) }
        function codeText() { return dialog.codeEntry.code }

        function test_typing_filters_upper_cases_and_moves_between_boxes() {
            openGuest()
            compare(dialog.title, "ENTER JOIN CODE")
            verify(box(0).activeFocus)
            keyClick("k")
            compare(codeText(), "K")
            verify(box(1).activeFocus)
            for (const symbol of ["-", " ", "#", "*"]) keyClick(symbol)
            compare(codeText(), "K", "symbols change nothing")
            keyClick("7")
            keyClick(Qt.Key_Backspace)  // the third box is empty: back to the second, cleared
            compare(codeText(), "K")
            verify(box(1).activeFocus)
            keyClick(Qt.Key_Backspace)  // the second box is empty now: back to the first
            compare(codeText(), "")
            verify(box(0).activeFocus)
            keyClick(Qt.Key_Backspace)  // the first box stays
            verify(box(0).activeFocus)
        }

        function test_the_key_pair_is_prepared_at_ten_and_the_code_submitted_at_twelve() {
            openGuest()
            typeText("k7pq2mxv9")
            compare(fixture.calls(), [])
            typeText("t")
            compare(fixture.calls(), ["prepareKeyPair"])
            typeText("ra")
            compare(fixture.calls(), ["prepareKeyPair", "joinWithCode K7PQ2MXV9TRA"])
            verify(!dialog.codeEntry.enabled)
            compare(dialog.codeEntry.opacity, 0.3)
            compare(dialog.statusLine.text, "connecting...")
            verify(!named("PASTE"), "no paste while submitting")
        }

        function test_a_refused_code_clears_shakes_and_marks_red_until_the_next_key() {
            openGuest()
            typeText("K7PQ2MXV9TRA")
            fixture.setPairing({ isGuest: true, invalidCode: true, errorMessage: "The join code you entered is invalid or has expired." })
            fixture.finishJoin(false)
            compare(codeText(), "")
            verify(box(0).activeFocus)
            verify(dialog.codeEntry.enabled)
            verify(Qt.colorEqual(dialog.codeEntry.borderColor, Theme.danger))
            tryVerify(() => dialog.shakeProgress > 0 && dialog.shakeProgress < 1, 400, "the code area shakes")
            tryCompare(dialog, "shakeProgress", 1)
            compare(dialog.statusLine.text, "", "an invalid code is not a blocking refusal")
            verify(dialog.opened)
            keyClick("a")
            verify(Qt.colorEqual(dialog.codeEntry.borderColor, Theme.line))
        }

        function test_paste_accepts_exactly_twelve_letters_or_digits() {
            const cases = [
                { clipboard: "K7PQ2MXV9TRA1234", joins: [] },
                { clipboard: "K7PQ-2MXV-9TRA", joins: [] },
                { clipboard: "K7PQ2MXV9TR", joins: [] },
                { clipboard: "  k7pq2mxv9tra  ", joins: ["joinWithCode K7PQ2MXV9TRA"] }
            ]
            for (const c of cases) {
                start()
                ready(sampleRooms)
                openGuest()
                Clipboard.setText(c.clipboard)
                click(named("PASTE"))
                compare(callsStartingWith("joinWithCode"), c.joins, c.clipboard)
                compare(codeText(), c.joins.length ? "K7PQ2MXV9TRA" : "", c.clipboard)
            }
        }

        function test_ctrl_v_in_a_box_pastes_the_whole_code() {
            openGuest()
            Clipboard.setText("k7pq2mxv9tra")
            keySequence(StandardKey.Paste)
            compare(callsStartingWith("joinWithCode"), ["joinWithCode K7PQ2MXV9TRA"])
        }

        function test_blocked_devices_and_networks_show_the_refusal_in_orange() {
            const cases = [
                { pairing: { deviceBlocked: true }, status: "Too many attempts" },
                { pairing: { networkBlocked: true, errorMessage: "This network is temporarily restricted." }, status: "This network is temporarily restricted." },
                { pairing: { roomFull: true, errorMessage: "This room already has 2 participants." }, status: "This room already has 2 participants.", border: Theme.line }
            ]
            for (const c of cases) {
                start()
                ready(sampleRooms)
                openGuest()
                fixture.setPairing(c.pairing)
                compare(dialog.statusLine.text, c.status)
                verify(Qt.colorEqual(dialog.statusLine.color, Theme.warning))
                verify(Qt.colorEqual(dialog.codeEntry.borderColor, c.border || Theme.warning), JSON.stringify(c))
            }
        }

        function test_the_sas_panel_confirms_or_aborts() {
            openGuest()
            typeText("K7PQ2MXV9TRA")
            fixture.clearCalls()
            fixture.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", sasSecondsLeft: 54 })
            compare(dialog.title, "SECURITY CHECK")
            verify(shown("EXPIRY_TIMER: 54"))
            verify(shown("Does this code match on both devices?"))
            verify(!visibleNow(dialog.codeEntry) && !named("PASTE"))
            verify(named("4 8 2 9 1 3"), "the six digits as tiles")
            fixture.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", sasSecondsLeft: 53 })
            verify(shown("EXPIRY_TIMER: 53"))

            click(named("YES"))
            compare(fixture.calls(), ["confirmSas"])
            ready(sampleRooms, "r-paired")  // the joined room becomes the active room
            verify(!named("YES") && !named("NO"))
            verify(named("Confirming"))
            fixture.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", pairingSucceeded: true })
            fixture.finishJoin(true)
            tryCompare(dialog, "visible", false)
            tryCompare(routes.navigator, "depth", 2, 2000, "the joined room's chat opens")
            compare(fixture.calls(), ["confirmSas"], "no abort after a completed pairing")
        }

        function test_no_aborts_and_closes() {
            openGuest()
            fixture.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", sasSecondsLeft: 54 })
            click(named("NO"))
            compare(fixture.calls(), ["abortPairing"])
            tryCompare(dialog, "visible", false)
        }

        function test_escape_and_the_close_button_abort() {
            openGuest()
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(fixture.calls(), ["abortPairing"])
            fixture.clearCalls()
            openGuest()
            click(named("Close"))
            tryCompare(dialog, "visible", false)
            compare(fixture.calls(), ["abortPairing"])
        }

        function test_the_dialog_closes_itself_after_an_abort_from_either_side() {
            const cases = [
                { name: "the peer aborted", states: [{ isGuest: true, hasGuestCode: true }, { peerAborted: true }], closes: true },
                { name: "the attempt was reset", states: [{ isGuest: true, hasGuestCode: true }, {}], closes: true },
                { name: "the code was refused", states: [{ isGuest: true, hasGuestCode: true }, { invalidCode: true }], closes: false },
                { name: "the device is blocked", states: [{ isGuest: true, hasGuestCode: true }, { deviceBlocked: true }], closes: false },
                { name: "nothing started yet", states: [{}], closes: false }
            ]
            for (const c of cases) {
                start()
                ready(sampleRooms)
                openGuest()
                for (const state of c.states) fixture.setPairing(state)
                if (c.closes) tryCompare(dialog, "visible", false, 1000, c.name)
                else wait(100)
                compare(dialog.opened, !c.closes, c.name)
                compare(fixture.calls(), [], c.name + ": closing by itself sends nothing")
            }
        }

        function test_a_stale_peer_abort_does_not_close_the_new_dialog() {
            fixture.setPairing({ peerAborted: true })
            home().openJoinDialog()
            dialog = home().pairDialog
            tryCompare(dialog, "opened", true)
            fixture.setPairing({ peerAborted: true, isGuest: false })
            wait(100)
            verify(dialog.opened)
            fixture.setPairing({})  // the clearing arrives
            fixture.setPairing({ peerAborted: true })
            tryCompare(dialog, "visible", false)
        }

        // ---- host

        function openHost(pairing) {
            const chat = openChat("r-waiting")
            fixture.setPairing(pairing)
            dialog = chat.hostDialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            fixture.clearCalls()
            return dialog
        }

        function test_host_dialog_states() {
            const cases = [
                { pairing: { limitMessage: "This room has reached its pairing limit for the next 24 hours." },
                  title: "SECURITY LIMIT", texts: ["Security limit reached.", "This room has reached its pairing limit for the next 24 hours."] },
                { pairing: { limitMessage: "" },
                  title: "SECURITY LIMIT", texts: ["This room has reached a security limit. Please try again later."] },
                { pairing: { errorMessage: "Cannot generate invite. Room is full." },
                  title: "CONNECTION ERROR", texts: ["Could not generate join code.", "Cannot generate invite. Room is full."] },
                { pairing: { errorMessage: "" },
                  title: "CONNECTION ERROR", texts: ["Check your connection or try again later."] },
                { pairing: { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 117 },
                  title: "Enter this code on the other device", named: ["K 7 P Q 2 M X V 9 T R A", "COPY"], texts: ["EXPIRY_TIMER: 117"] },
                { pairing: { isHost: true, joinCode: "K7PQ", codeSecondsLeft: 5 },
                  title: "Enter this code on the other device", texts: ["K7PQ", "EXPIRY_TIMER: 5"] },
                { pairing: { isHost: true, joinCode: "" }, title: "Enter this code on the other device", texts: ["EXPIRED"] },
                { pairing: { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 90, processingRequest: true },
                  title: "Enter this code on the other device", named: ["The other device answered"], notNamed: ["COPY"] },
                { pairing: { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 80, processingRequest: true, sas: "482913", sasSecondsLeft: 58 },
                  title: "SECURITY CHECK", named: ["4 8 2 9 1 3"], texts: ["EXPIRY_TIMER: 58"], notNamed: ["COPY", "The other device answered", "YES"] }
            ]
            for (const c of cases) {
                const label = JSON.stringify(c.pairing)
                start()
                openHost(c.pairing)
                compare(dialog.title, c.title, label)
                for (const text of c.texts || []) verify(shown(text), label + ": " + text)
                for (const name of c.named || []) verify(named(name), label + ": " + name)
                for (const name of c.notNamed || []) verify(!named(name), label + ": no " + name)
            }
        }

        function test_the_code_dims_while_a_request_is_answered_and_copy_copies_it() {
            openHost({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 117 })
            const tiles = named("K 7 P Q 2 M X V 9 T R A")
            compare(tiles.parent.opacity, 1)
            Clipboard.setText("")
            click(named("COPY"))
            compare(Clipboard.text(), "K7PQ2MXV9TRA")
            fixture.setPairing({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 100, processingRequest: true })
            compare(tiles.parent.opacity, 0.3)
        }

        function test_the_host_dialog_closes_itself_and_every_close_aborts() {
            const cases = [
                { name: "the guest aborted", next: { isHost: true, joinCode: "K7PQ2MXV9TRA", peerAborted: true }, closes: true },
                { name: "the code expired", next: {}, closes: true },
                { name: "an error stays", next: { errorMessage: "Room authorization failed. Please try again or re-enter the room." }, closes: false },
                { name: "a countdown tick", next: { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 99 }, closes: false }
            ]
            for (const c of cases) {
                start()
                openHost({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 100 })
                fixture.setPairing(c.next)
                if (c.closes) tryCompare(dialog, "visible", false, 1000, c.name)
                else wait(100)
                compare(dialog.opened, !c.closes, c.name)
                compare(fixture.calls(), c.closes ? ["abortPairing"] : [], c.name)
            }
            start()
            openHost({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 100 })
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(fixture.calls(), ["abortPairing"])
        }

        function test_every_control_has_an_accessible_name() {
            openGuest()
            compare(unnamedControls().map(String), [])
            dialog.close()
            openHost({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 100 })
            compare(unnamedControls().map(String), [])
        }
    }
}
