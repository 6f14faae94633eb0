// The join dialog against the relay: the paste rules, a code the relay refuses (cleared boxes,
// the shake, the red border), and closing by itself when the host gives up after both saw the
// SAS. (A confirmed pairing closing both dialogs is the two-window flow test's.)
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    RelayTestCase {
        name: "RelayJoin"
        host: root

        function openJoinDialog(peer) {
            click(peer.routes.homeScreen().addButton)
            click(awaitItem(() => foundIn(peer, item => item.text === "JOIN ROOM" && item.font !== undefined), "join room"))
            tryVerify(() => isOpen(peer.routes.homeScreen().pairDialog))
            return peer.routes.homeScreen().pairDialog
        }

        function mine() { return { harness: harness, bridge: harness.bridge, window: host.Window.window, routes: routes } }

        function test_paste_rules_and_a_code_the_relay_refuses() {
            startOnRelay()
            const dialog = openJoinDialog(mine())
            const cases = ["K7PQ2MXV9TRA1234", "K7PQ-2MXV-9TRA", "K7PQ2MXV9TR", "K7PQ2MXV9TR!"]
            for (const text of cases) {
                Clipboard.setText(text)
                click(named("PASTE"))
                compare(dialog.codeEntry.code, "", text)
                verify(!dialog.submitting, text)
            }

            // Twelve valid characters among spaces: filled, upper-cased and sent; no room has it.
            Clipboard.setText("  k7pq2mxv9tra  ")
            click(named("PASTE"))
            compare(dialog.codeEntry.code, "K7PQ2MXV9TRA")
            verify(dialog.submitting)
            tryVerify(() => !dialog.submitting, patience, "the relay answered")
            compare(dialog.codeEntry.code, "")
            verify(dialog.errorShown)
            verify(Qt.colorEqual(dialog.codeEntry.borderColor, Theme.danger))
            tryVerify(() => dialog.shakeProgress > 0 && dialog.shakeProgress < 1, 1000, "the code area shakes")
            tryCompare(dialog, "shakeProgress", 1)
            verify(dialog.codeEntry.box(0).activeFocus)
            verify(dialog.opened)
            compare(dialog.statusLine.text, "")
        }

        function test_the_join_dialog_closes_itself_when_the_host_gives_up() {
            startOnRelay()
            const guest = startPeer()
            const room = createRoom("Porch")
            let hostChat = openRoom(room)

            // The host opens the invitation from the room (taking the room again if a network
            // report has closed its chat meanwhile), the guest pastes the code.
            const invite = () => {
                const previous = harness.bridge.pairing.joinCode
                tryVerify(() => {
                    if (routes.navigator.depth === 1 && !routes.navigator.busy) {
                        const t = windowItems().find(i => i.roomId === room && i.openRequested !== undefined && visibleNow(i))
                        if (t) mouseClick(t)
                        return false
                    }
                    if (!inChat() || harness.bridge.rooms.accessBlocked) return false
                    const button = named("Invite a device")
                    if (button && button.enabled && !chat().hostDialog.visible && !chat().hostPending) mouseClick(button)
                    return chat().hostDialog.opened && harness.bridge.pairing.joinCode.length === 12
                           && harness.bridge.pairing.joinCode !== previous
                }, patience, "the invitation with a new code")
                hostChat = chat()
                const dialog = openJoinDialog(guest)
                Clipboard.setText(harness.bridge.pairing.joinCode.toLowerCase())
                click(namedIn(guest, "PASTE"))
                tryVerify(() => guest.bridge.pairing.hasSas && harness.bridge.pairing.hasSas, patience, "both have the SAS")
                compare(guest.bridge.pairing.sas, harness.bridge.pairing.sas)
                return dialog
            }

            // The host closes the invitation: the guest's dialog closes by itself.
            const dialog = invite()
            click(named("Close"))
            tryVerify(() => !hostChat.hostDialog.visible, 5000, "the invite dialog closed")
            tryVerify(() => !dialog.visible, patience, "the guest's dialog closed by itself")
            compare(guest.routes.navigator.depth, 1)
            compare(guest.bridge.rooms.roomIds(), [])
        }
    }
}
