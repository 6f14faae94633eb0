// The chat screen: header states and actions, bubbles, the composer's locks and keys, leaving
// the screen, scrolling, the colour sheet, the kick dialog and the way into hosting.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    ScreenTestCase {
        name: "Chat"
        host: root

        function init() { start() }

        function conversation(roomId) {
            return { roomId: roomId, loaded: true, entries: [
                { id: "e5", own: true, syncState: 1, createdAt: "2026-01-14T09:41:00Z", text: "sending" },
                { id: "e4", own: true, syncState: 3, createdAt: "2026-01-14T09:40:00Z", text: "failed" },
                { id: "e3", own: true, syncState: 2, ackState: 1, createdAt: "2026-01-14T09:39:00Z", text: "read" },
                { id: "e2", own: false, createdAt: "2026-01-14T09:38:00Z" },
                { id: "e1", own: false, createdAt: "2026-01-14T09:37:00Z", text: "hello" }
            ] }
        }

        function bubble(entryId) {
            return descendants(routes.navigator.currentItem.messages.list.contentItem).find(i => i.entryId === entryId)
        }

        function test_header_tag_and_actions_follow_the_room_state() {
            const cases = [
                { room: "r-local", connection: { state: "disconnected" }, tag: "LOCAL ONLY", dim: false,
                  actions: ["Bubble colours"] },
                { room: "r-paired", tag: "SECURE", dim: false, actions: ["Bubble colours", "Remove the other device"], kick: true },
                { room: "r-paired", connection: { state: "connecting" }, tag: "SECURE", dim: false,
                  actions: ["Bubble colours", "Remove the other device"], kick: true },
                { room: "r-paired", connection: { state: "disconnected" }, tag: "SECURE", dim: true,
                  actions: ["Bubble colours", "Remove the other device"], kick: false },
                { room: "r-paired", network: { offlineMode: true }, tag: "SECURE", dim: false,
                  actions: ["Bubble colours", "Remove the other device"], kick: false },
                { room: "r-waiting", tag: "SECURE", dim: false, actions: ["Invite a device"] },
                { room: "r-waiting", connection: { state: "connected", boundRoomId: "r-other" }, tag: "SECURE", actions: [] },
                { room: "r-waiting", network: { torState: "starting" }, tag: "SECURE", actions: [] },
                { room: "r-waiting", connection: { state: "error" }, tag: "SECURE", dim: true, actions: ["Retry the connection"] },
                { room: "r-paired", extra: { accessBlocked: true }, tag: "SECURE", actions: [] }
            ]
            const all = ["Bubble colours", "Remove the other device", "Invite a device", "Retry the connection"]
            for (const c of cases) {
                const label = JSON.stringify(c)
                start()
                fixture.setNetwork(c.network || {})
                if (c.network) {
                    // A blocked network keeps relay rooms from opening: open first, then block.
                    fixture.setNetwork({})
                    openChat(c.room, c.connection, c.extra)
                    fixture.setNetwork(c.network)
                } else {
                    openChat(c.room, c.connection, c.extra)
                }
                const tag = shown(c.tag)
                verify(tag, label)
                if (c.dim !== undefined) compare(tag.opacity < 1, c.dim, label)
                compare(all.filter(name => named(name) !== null), c.actions, label)
                if (c.kick !== undefined) compare(named("Remove the other device").enabled, c.kick, label)
            }
        }

        function test_retry_reloads_the_rooms_and_invite_starts_hosting() {
            openChat("r-waiting", { state: "error" })
            click(named("Retry the connection"))
            compare(callsStartingWith("loadRooms"), ["loadRooms"])

            fixture.setConnection({ state: "connected", boundRoomId: "r-waiting" })
            fixture.setPairing({ generatingInvite: true })
            verify(named("Preparing the invitation"))
            verify(!named("Invite a device"))
            fixture.setPairing({})
            click(named("Invite a device"))
            compare(callsStartingWith("startHosting"), ["startHosting r-waiting"])
            const dialog = routes.navigator.currentItem.hostDialog
            fixture.setPairing({ isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 120 })
            fixture.finishHosting(true)
            tryCompare(dialog, "opened", true)
            fixture.clearCalls()
            fixture.setPairing({ isHost: true, joinCode: "K7PQ2MXV9TRA", pairingSucceeded: true })
            fixture.confirmPairing()
            tryCompare(dialog, "visible", false)
            compare(fixture.calls(), ["abortPairing"], "every way out ends the attempt")
        }

        function test_hosting_without_a_code_or_error_opens_nothing() {
            openChat("r-waiting")
            click(named("Invite a device"))
            fixture.finishHosting(false)
            wait(50)
            verify(!routes.navigator.currentItem.hostDialog.opened)
            click(named("Invite a device"))
            fixture.setPairing({ errorMessage: "Connection is busy. Please try again in a moment." })
            fixture.finishHosting(false)
            tryCompare(routes.navigator.currentItem.hostDialog, "opened", true)
            verify(shown("CONNECTION ERROR"))
        }

        function test_bubbles_show_captions_marks_and_their_text() {
            const chat = openChat("r-paired")
            fixture.setTimeline(conversation("r-paired"))
            tryVerify(() => bubble("e1") !== undefined)
            const expected = {
                e5: { caption: "SENDING", mark: "pending", own: true },
                e4: { caption: "FAILED", mark: "failed", own: true },
                e3: { caption: "09:39 - 14/01/2026", mark: "read", own: true },
                e2: { caption: "09:38 - 14/01/2026", mark: "", own: false, text: "..." },
                e1: { caption: "09:37 - 14/01/2026", mark: "", own: false, text: "hello" }
            }
            for (const id in expected) {
                const b = bubble(id)
                compare(b.caption, expected[id].caption, id)
                compare(b.deliveryMark, expected[id].mark, id)
                compare(b.isOwn, expected[id].own, id)
                if (expected[id].text) compare(b.text, expected[id].text, id)
            }
            // The entry without a text asks the timeline for it, once.
            tryVerify(() => callsStartingWith("requestText").length === 1)
            compare(callsStartingWith("requestText"), ["requestText e2"])
            // Own bubbles take the room's light colour with dark text; the peer's the default dark one.
            verify(Qt.colorEqual(bubble("e3").bubbleColor, "#ffd4a5a5"))
            verify(Qt.colorEqual(bubble("e3").textColor, "#ff222222"))
            verify(Qt.colorEqual(bubble("e1").bubbleColor, "#ff2c2c2c"))
            verify(Qt.colorEqual(bubble("e1").textColor, Qt.rgba(1, 1, 1, 0.9)))
        }

        function test_a_secondary_click_copies_the_shown_text() {
            openChat("r-paired")
            fixture.setTimeline(conversation("r-paired"))
            tryVerify(() => bubble("e1") !== undefined)
            Clipboard.setText("")
            const b = bubble("e1")
            mouseClick(b, b.isOwn ? b.width - 30 : 30, b.height / 2, Qt.RightButton)
            compare(Clipboard.text(), "hello")
        }

        function test_composer_locks_in_their_precedence() {
            const cases = [
                { blocked: true, offline: true, cooldown: 12, line: "Verifying security status...", send: "hidden" },
                { offline: true, cooldown: 12, line: "Offline message limit reached.", send: "hidden" },
                { cooldown: 12, line: "SPAM Detect - WAIT (12s)", send: "hidden" },
                { blocked: true, line: "Verifying security status...", send: "inert" },
                { offline: true, line: "Offline message limit reached.", send: "inert" },
                { line: "", send: "active" }
            ]
            for (const c of cases) {
                const label = JSON.stringify(c)
                start()
                const chat = openChat("r-paired", null, { accessBlocked: c.blocked === true })
                const t = conversation("r-paired")
                t.offlineLocked = c.offline === true
                fixture.setTimeline(t)
                fixture.setCooldown({ roomId: "r-paired", coolingDown: c.cooldown !== undefined, remainingSeconds: c.cooldown || 0 })
                compare(chat.composer.lockedText, c.line, label)
                if (c.line.length > 0) verify(shown(c.line), label)
                verify(named("Message") === null || c.line.length === 0, label)
                const send = named("Send")
                compare(send === null ? "hidden" : (send.enabled ? "active" : "inert"), c.send, label)
            }
        }

        function test_a_cooldown_of_another_room_does_not_lock_this_one() {
            const chat = openChat("r-paired")
            compare(fixture.bridge.cooldown.roomId, "r-paired")
            fixture.setCooldown({ roomId: "r-waiting", coolingDown: true, remainingSeconds: 30 })
            compare(chat.composer.lockedText, "")
        }

        function test_enter_sends_and_shift_enter_breaks_the_line() {
            const chat = openChat("r-paired")
            chat.composer.focusField()
            typeText("hello")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(chat.composer.text, "hello\n")
            compare(callsStartingWith("send"), [])
            typeText("world")
            keyClick(Qt.Key_Return)
            compare(callsStartingWith("send"), ["send r-paired hello\nworld"])
            compare(chat.composer.text, "")

            typeText("   ")
            keyClick(Qt.Key_Enter)
            compare(callsStartingWith("send").length, 1, "a message of spaces is not sent")
            compare(chat.composer.text, "   ", "and the field keeps its text")
        }

        function test_relay_rooms_take_at_most_3000_characters() {
            const longText = "x".repeat(3100)
            let chat = openChat("r-paired")
            chat.composer.text = longText
            compare(chat.composer.text.length, 3000)
            start()
            chat = openChat("r-local")
            chat.composer.text = longText
            compare(chat.composer.text.length, 3100)
        }

        function test_the_chat_leaves_on_kick_on_network_change_and_without_a_room() {
            openChat("r-paired")
            fixture.kicked("r-paired")
            tryCompare(routes.navigator, "depth", 1)

            openChat("r-paired")
            fixture.setNetwork({ reports: 1 })
            tryCompare(routes.navigator, "depth", 1)

            openChat("r-local")
            fixture.setNetwork({ reports: 2, offlineMode: true })
            wait(50)
            compare(routes.navigator.depth, 2, "a local room stays open")

            fixture.setRooms({ loaded: true, rooms: sampleRooms })
            tryCompare(routes.navigator, "depth", 1)
        }

        function test_jump_to_newest_appears_after_100_pixels() {
            const chat = openChat("r-paired")
            const entries = []
            for (let i = 0; i < 60; ++i) entries.push({ id: "m" + i, own: i % 2 === 0, createdAt: "2026-01-14T09:00:00Z", text: "message " + i })
            fixture.setTimeline({ roomId: "r-paired", loaded: true, entries: entries })
            const messages = chat.messages
            tryCompare(messages, "distanceFromNewest", 0)
            verify(!named("Jump to newest message"))

            // Arrow-up on a one-line composer scrolls 80 pixels towards older messages.
            chat.composer.focusField()
            keyClick(Qt.Key_Up)
            tryCompare(messages, "distanceFromNewest", 80)
            verify(!named("Jump to newest message"), "80 pixels are not enough")
            keyClick(Qt.Key_Up)
            tryCompare(messages, "distanceFromNewest", 160)
            tryVerify(() => named("Jump to newest message") !== null)
            keyClick(Qt.Key_Down)
            tryCompare(messages, "distanceFromNewest", 80)
            messages.scrollBy(600)
            tryCompare(messages, "distanceFromNewest", 680)
            click(named("Jump to newest message"))
            tryCompare(messages, "distanceFromNewest", 0)
        }

        function test_the_colour_sheet_offers_both_sides_and_selects_other_colours() {
            let chat = openChat("r-paired")
            chat.showColorSheet()
            tryCompare(chat.colorSheet, "opened", true)
            verify(shown("YOU") && shown("THEM"))
            // The own side starts at the room's colour, palette entry 4.
            const wheel = descendants(chat.colorSheet.contentItem).find(i => i.label === "YOU")
            compare(wheel.current, Qt.color("#ffd4a5a5"))
            click(named("Colour 4"))
            compare(callsStartingWith("setActiveRoomColors"), [], "the current colour is no change")
            click(named("Colour 5"))
            compare(callsStartingWith("setActiveRoomColors"), ["setActiveRoomColors #ff9a86a4 keep"])

            start()
            chat = openChat("r-local")
            chat.showColorSheet()
            tryCompare(chat.colorSheet, "opened", true)
            verify(shown("YOU"))
            verify(!shown("THEM"), "a local room has no peer side")
        }

        function test_kick_dialog_runs_reports_and_waits() {
            const chat = openChat("r-paired")
            chat.showKickDialog()
            tryCompare(chat.kickDialog, "opened", true)
            verify(shown("KICK DEVICE?"))
            verify(shown("This will remove the room from the other device permanently."))
            click(named("KICK"))
            compare(fixture.calls().filter(c => c === "kickPeer"), ["kickPeer"])
            fixture.setRooms({ loaded: true, rooms: sampleRooms, activeRoomId: "r-paired", kicking: ["r-paired"] })
            verify(!named("CANCEL").enabled)
            fixture.setRooms({ loaded: true, rooms: sampleRooms, activeRoomId: "r-paired" })
            fixture.finishKick(false)
            tryCompare(chat.networkNotice, "opened", true)
            verify(chat.kickDialog.opened)
            chat.networkNotice.close()
            tryCompare(chat.networkNotice, "visible", false)

            click(named("KICK"))
            fixture.finishKick(true)
            tryCompare(chat.kickDialog, "visible", false)
        }

        function test_kick_is_inert_while_the_network_is_blocked() {
            const chat = openChat("r-paired")
            chat.showKickDialog()
            tryCompare(chat.kickDialog, "opened", true)
            fixture.setNetwork({ noConnectivity: true })
            verify(!named("KICK").enabled)
            keyClick(Qt.Key_Return)
            compare(fixture.calls().filter(c => c === "kickPeer"), [])
        }

        function test_every_control_has_an_accessible_name() {
            const chat = openChat("r-paired")
            fixture.setTimeline(conversation("r-paired"))
            compare(unnamedControls().map(String), [])
            chat.showColorSheet()
            tryCompare(chat.colorSheet, "opened", true)
            compare(unnamedControls().map(String), [])
        }
    }
}
