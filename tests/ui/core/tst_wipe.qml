// The settings wipes on a real installation: two confirmations, the progress dialog, the
// process ending with code 0, and a first start after it.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    CoreTestCase {
        name: "Wipe"
        host: root

        function test_power_wipes_from_settings_end_in_a_first_start_data() {
            return [
                { tag: "Power Wipe", row: "Power Wipe", wipe: "WIPE" },
                { tag: "Power Wipe+ without a room to ask the relay with", row: "Power Wipe+", wipe: "WIPE+" }
            ]
        }

        function test_power_wipes_from_settings_end_in_a_first_start(data) {
            start(merged(offlineChosen, { qm_passlock_enabled: "true", qm_passlock_v1: "123456" }))
            initialized()
            typePin("123456")
            tryCompare(routes.lockGate, "locked", false, 5000)
            tryVerify(() => harness.exists("vault"), 5000)

            const screen = openSettings()
            const row = screen.reveal(screen.row(data.row))
            wait(0)
            click(row)
            tryCompare(screen.wipeDialog, "opened", true)
            click(named(data.wipe))
            tryCompare(screen.finalDialog, "opened", true)
            click(named("YES"))
            tryVerify(() => named("Wipe progress") !== null, 5000, "the progress dialog shows")
            tryCompare(harness, "exitCode", 0, 20000)
            compare(named("Wipe progress").value, 1)
            verify(!harness.exists("vault") && !harness.exists("appData"))

            restart()
            verify(!routes.lockGate.locked, "no PIN lock after a wipe")
            harness.startNetworkChoice()
            tryVerify(() => isOpen(routes.networkPrompts.choiceDialog), 5000)
        }
    }
}
