// The composer on a real relay room: Enter sends (the message reaches the vault and the relay),
// Shift+Enter breaks the line, spaces send nothing; and the three locked texts, each produced by
// what really locks it (the relay's rate refusal, messages waiting on the device, an access check
// the relay does not answer), in their precedence. Messages written offline are checked on the
// timeline's state while still offline (the chat of a relay room is closed then): once back
// online a reconnection pushes them even during a cooldown and the refusal fails one. The line
// itself is shown by messages written in the open chat while the relay does not answer.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    RelayTestCase {
        name: "RelayComposer"
        host: root

        function relayEvents(roomId) {
            return relayCount("select count(*) from public.messages where room_id = :'room' and payload->>'type' = 'event'",
                              { room: roomId })
        }

        // Opens the room from its tile; a network report that arrives just after the tap (the
        // network settling after offline mode) takes the chat back, so the tap is repeated.
        function reopen(roomId) {
            tryVerify(() => {
                if (routes.navigator.depth === 1 && !routes.navigator.busy) {
                    const t = windowItems().find(i => i.roomId === roomId && i.openRequested !== undefined && visibleNow(i))
                    if (t) mouseClick(t)
                }
                return inChat()
            }, patience, "the chat of " + roomId + " is shown")
            return chat()
        }

        function test_enter_sends_to_the_vault_and_the_relay_and_shift_enter_breaks_the_line() {
            startOnRelay()
            const room = createRoom("Notes")
            const composer = openRoom(room).composer
            activateHost()
            composer.focusField()
            typeText("hello")
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            compare(composer.text, "hello\n")
            typeText("world")
            compare(harness.vaultTexts(room), [])

            keyClick(Qt.Key_Return)
            compare(composer.text, "")
            tryVerify(() => harness.vaultTexts(room).length === 1, patience, "the message is stored")
            compare(harness.vaultTexts(room), ["hello\nworld"])
            tryVerify(() => relayEvents(room) === 1, patience, "the message reached the relay")

            typeText("   ")
            keyClick(Qt.Key_Enter)
            compare(composer.text, "   ", "a message of spaces stays in the field")
            wait(500)  // only to show that nothing more is sent
            compare(harness.vaultTexts(room).length, 1)
            compare(relayEvents(room), 1)
        }

        // The relay stops answering while the chat is open: what is written waits on the device,
        // the 25th waiting message locks the composer, and once the relay answers again every
        // message goes out exactly once and the composer opens again.
        function test_messages_the_relay_does_not_take_lock_the_composer_at_the_limit_until_they_go_out() {
            startOnRelay()
            const room = createRoom("Drafts")
            const composer = openRoom(room).composer
            activateHost()
            verify(relay.hold(true))
            composer.focusField()
            for (let i = 1; i <= 25; ++i) {
                typeText("waiting " + i)
                keyClick(Qt.Key_Return)
            }
            // The first push runs into the relay's time limit before the timeline counts again.
            tryVerify(() => composer.lockedText === "Offline message limit reached.", 2 * patience,
                      "the waiting messages lock the composer")
            tryVerify(() => shown("Offline message limit reached.") && !named("Message"), 5000, "the line replaces the field")
            verify(named("Send") && !named("Send").enabled, "the send button stays, inert")
            compare(harness.vaultTexts(room).length, 25)
            compare(relayEvents(room), 0)

            verify(relay.hold(false))
            tryVerify(() => relayEvents(room) === 25, 2 * patience, "every waiting message reached the relay")
            tryVerify(() => composer.lockedText === "", patience, "the composer opens again")
            verify(named("Message"))
            compare(relayCount("select count(distinct payload->'event'->>'id') from public.messages where room_id = :'room'",
                               { room: room }), 25, "each message once")
        }

        function test_the_three_locks_come_from_their_causes_in_their_precedence() {
            startOnRelay()
            const room = createRoom("Lab")
            let composer = openRoom(room).composer
            compare(composer.lockedText, "")
            verify(named("Message") && named("Send"))

            // The relay refuses every message now, for a window longer than this test.
            verify(relay.setSetting("message_rate_window_seconds", "600"))
            verify(relay.setSetting("message_rate_limit", "0"))
            activateHost()
            composer.focusField()
            typeText("one")
            keyClick(Qt.Key_Return)
            tryVerify(() => composer.coolingDown, patience, "the refusal starts the room's cooldown")
            const counted = /^SPAM Detect - WAIT \((\d+)s\)$/.exec(composer.lockedText)
            verify(counted, composer.lockedText)
            verify(Number(counted[1]) > 0 && Number(counted[1]) <= 600, counted[1])
            tryVerify(() => shown(composer.lockedText), 5000, "the cooldown line is shown")
            verify(!named("Message") && !named("Send"), "no field and no send button during the cooldown")

            // The relay stops answering: opening the room again waits for its access check,
            // whose lock comes before the cooldown's.
            goHome()
            verify(relay.hold(true))
            composer = reopen(room).composer
            tryVerify(() => composer.accessBlocked, patience, "the access check is under way")
            verify(composer.coolingDown)
            compare(composer.lockedText, "Verifying security status...")
            verify(shown("Verifying security status..."))
            verify(!named("Message") && !named("Send"))
            verify(relay.hold(false))
            tryVerify(() => !composer.accessBlocked, 60000, "the access check ended")
            verify(/^SPAM Detect - WAIT \(\d+s\)$/.test(composer.lockedText), composer.lockedText)

            // Twenty-five messages written while offline wait in the vault and lock the room.
            goHome()
            harness.setOfflineMode(true)
            compare(harness.sendMessages(room, "queued", 25), 25)
            tryVerify(() => harness.bridge.timeline.offlineLocked, patience, "the waiting messages lock the room")
            compare(harness.sendMessages(room, "refused", 1), 0, "a 26th message is refused")
        }
    }
}
