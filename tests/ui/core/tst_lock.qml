// The lock on a real installation: locked on start, the PIN pad's rules, the idle lock, setting
// PINs through the settings screen, and the decoy PIN wiping everything.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    CoreTestCase {
        name: "Lock"
        host: root

        // An old installation's plain stored PIN still unlocks (and is hashed on the way).
        readonly property var withPasslock: merged(offlineChosen, { qm_passlock_enabled: "true", qm_passlock_v1: "123456" })

        function test_locked_on_start_until_the_pin_and_the_pad_checks_once_per_six_digits() {
            start(withPasslock)
            const gate = routes.lockGate
            verify(gate.locked && visibleNow(gate))
            verify(shown("ENTER PIN"))
            verify(!routes.navigator.enabled, "nothing behind the lock reacts")
            initialized()

            // The sixth digit starts the one check. (A seventh arriving while it runs is refused;
            // the lock screen's unit test shows it, as here the check may end before a seventh
            // digit arrives.)
            for (const digit of "654321") harness.bridge.settings.lockDigit(Number(digit))
            tryCompare(harness.bridge.settings, "lockError", "INCORRECT PIN", 5000)
            compare(harness.bridge.settings.lockFilled, 0)
            wait(200)
            compare(harness.errorBuzzes, 1)
            verify(gate.locked)

            // The keys on the screen enter digits the same way.
            typePin("6543")
            tryCompare(harness.bridge.settings, "lockFilled", 4)
            compare(harness.bridge.settings.lockError, "")
            for (let i = 0; i < 4; ++i) click(named("Delete last digit"))
            tryCompare(harness.bridge.settings, "lockFilled", 0)

            // Backspace takes a digit back; typing clears the error.
            typePin("12")
            tryCompare(harness.bridge.settings, "lockFilled", 2)
            compare(harness.bridge.settings.lockError, "")
            click(named("Delete last digit"))
            tryCompare(harness.bridge.settings, "lockFilled", 1)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_3)
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            keyClick(Qt.Key_6)
            tryCompare(gate, "locked", false, 5000)
            verify(routes.navigator.enabled)
            compare(harness.errorBuzzes, 1)
        }

        function test_decoy_pin_goes_blank_and_the_wipe_leaves_a_first_start() {
            start(merged(withPasslock, { qm_passlock_plus_enabled: "true", qm_passlock_plus_v1: "654321" }))
            initialized()
            tryVerify(() => harness.exists("vault"), 5000, "the vault folder exists after the warm-up")
            verify(harness.exists("appData") && harness.exists("store"))

            typePin("654321")
            tryCompare(harness.bridge.settings, "blank", true, 5000)
            verify(routes.lockGate.locked && visibleNow(routes.lockGate))
            verify(!shown("ENTER PIN"), "the lock screen is an empty black page")
            tryCompare(harness, "exitCode", 0, 20000)
            verify(!shown("ENTER PIN"))
            verify(!harness.exists("vault"), "the vault folder is gone")
            verify(!harness.exists("appData"), "the app-data folder is gone")
            verify(!harness.exists("store"), "the secure store is gone")

            // The next start is a first start: no lock, and the network question.
            restart()
            verify(!routes.lockGate.locked)
            harness.startNetworkChoice()
            tryVerify(() => isOpen(routes.networkPrompts.choiceDialog), 5000)
        }

        function test_decoy_digits_without_passlock_plus_are_a_wrong_pin() {
            start(merged(withPasslock, { qm_passlock_plus_v1: "654321" }))
            initialized()
            typePin("654321")
            tryCompare(harness.bridge.settings, "lockError", "INCORRECT PIN", 5000)
            verify(!harness.bridge.settings.blank)
            wait(300)
            compare(harness.exitCode, -1)
        }

        function test_pins_are_set_through_the_settings_screen_and_lock_the_next_start() {
            start(offlineChosen)
            initialized()
            const screen = openSettings()
            const passlock = screen.row("Passlock")
            const plus = screen.row("Passlock+")
            verify(!plus.enabled, "Passlock+ needs the passlock")
            click(plus)
            wait(200)
            verify(!screen.pinDialog.visible)

            click(passlock)
            tryCompare(screen.pinDialog, "opened", true)
            compare(harness.bridge.settings.pinDialogTitle, "SET PASSLOCK")
            typePin("111111")
            tryCompare(harness.bridge.settings, "pinDialogTitle", "CONFIRM PIN", 5000)
            compare(harness.bridge.settings.pinDialogPrompt, "Enter the same PIN again")
            typePin("222222")
            tryCompare(harness.bridge.settings, "pinDialogError", "PINs DO NOT MATCH", 5000)
            compare(harness.bridge.settings.pinDialogTitle, "SET PASSLOCK")
            typePin("111111")
            tryCompare(harness.bridge.settings, "pinDialogStep", 2, 5000)
            typePin("111111")
            tryCompare(screen.pinDialog, "visible", false, 5000)
            tryCompare(passlock, "checked", true)
            verify(!routes.lockGate.locked, "turning the passlock on does not lock the running window")

            // The decoy PIN may not be the passlock PIN.
            tryCompare(plus, "enabled", true)
            click(plus)
            tryCompare(screen.pinDialog, "opened", true)
            compare(harness.bridge.settings.pinDialogWarning + harness.bridge.settings.pinDialogWarningBold,
                    "WARNING: THIS PIN WILL TRIGGER POWER WIPE+")
            typePin("111111")
            tryCompare(harness.bridge.settings, "pinDialogError", "PASS NOT SAME AS PASSLOCK!", 5000)
            click(named("CANCEL"))
            tryCompare(screen.pinDialog, "visible", false)
            verify(!plus.checked)

            restart()
            verify(routes.lockGate.locked)
            initialized()
            typePin("111111")
            tryCompare(routes.lockGate, "locked", false, 5000)

            // Disabling the passlock asks for it and takes the lock off for the next start.
            const again = openSettings()
            click(again.row("Passlock"))
            tryCompare(again.pinDialog, "opened", true)
            compare(harness.bridge.settings.pinDialogTitle, "DISABLE PASSLOCK")
            typePin("999999")
            tryCompare(harness.bridge.settings, "pinDialogError", "INCORRECT PIN", 5000)
            typePin("111111")
            tryCompare(again.pinDialog, "opened", false, 5000)
            tryCompare(again.row("Passlock"), "checked", false)
            restart()
            verify(!routes.lockGate.locked)
        }

        function test_idle_lock_locks_again_after_the_chosen_time_only_with_a_pin() {
            start(merged(withPasslock, { qm_auto_lock_minutes: "1" }))
            initialized()
            typePin("123456")
            tryCompare(routes.lockGate, "locked", false, 5000)
            tryCompare(harness.bridge.settings, "autoLockMinutes", 1)
            routes.idleWatch.minuteLength = 300
            tryCompare(routes.lockGate, "locked", true, 5000)

            // Off: no lock however long the window waits.
            typePin("123456")
            tryCompare(routes.lockGate, "locked", false, 5000)
            harness.bridge.settings.setAutoLockMinutes(0)
            tryCompare(harness.bridge.settings, "autoLockMinutes", 0)
            wait(700)
            verify(!routes.lockGate.locked)
        }
    }
}
