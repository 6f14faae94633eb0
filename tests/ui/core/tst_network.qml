// The network choice and the Tor rows on a real installation: nothing reaches the relay before
// the first-start answer or in offline mode, the answer opens the gate, and the settings screen
// follows the Tor service's states.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere

Item {
    id: root
    width: 440
    height: 780

    CoreTestCase {
        name: "Network"
        host: root

        function test_first_start_asks_and_only_the_answer_lets_traffic_out() {
            start()
            initialized()
            harness.startNetworkChoice()
            tryVerify(() => isOpen(routes.networkPrompts.choiceDialog), 5000)
            const dialog = routes.networkPrompts.choiceDialog
            verify(shown("Tor Privacy Network"))
            // The sign-in at start and the container's start-up were refused locally.
            compare(harness.relayConnections, 0)

            click(named("NO (Direct)"))
            tryCompare(dialog, "opened", false)
            tryVerify(() => harness.relayConnections > 0, 10000, "the relay sign-in went out directly")

            // The answer is stored: the next start asks nothing.
            restart()
            harness.startNetworkChoice()
            wait(300)
            verify(!isOpen(routes.networkPrompts.choiceDialog))
        }

        function test_offline_mode_sends_nothing_and_turning_it_off_asks_first() {
            start(offlineChosen)
            initialized()
            wait(500)
            compare(harness.relayConnections, 0)

            const screen = openSettings()
            const offline = screen.row("Offline Mode")
            compare(offline.subtitle, "Active (All network signals blocked locally)")
            click(offline)
            tryVerify(() => isOpen(routes.networkPrompts.offlineDialog), 5000)
            const confirm = routes.networkPrompts.offlineDialog
            compare(confirm.title, "Disable Offline Mode?")
            click(named("CANCEL"))
            tryCompare(confirm, "opened", false)
            wait(300)
            verify(offline.checked, "cancelling changes nothing")
            compare(harness.relayConnections, 0)

            click(offline)
            tryCompare(confirm, "opened", true, 5000)
            click(named("DISABLE"))
            tryCompare(offline, "checked", false, 5000)
            compare(offline.subtitle, "Off (Network transport active)")
        }

        function test_tor_rows_follow_the_service() {
            start(merged(offlineChosen, { qm_offline_mode_enabled: "false" }))
            initialized()
            const screen = openSettings()
            const tor = screen.row("Tor")
            const circuit = screen.row("New Circuit")
            compare(tor.subtitle, "Off (Direct network connection)")
            verify(!tor.checked && !visibleNow(circuit))

            const steps = [
                { state: "starting", progress: 10, line: "Connecting (10%)...", usable: false, circuit: false },
                { state: "starting", progress: 50, line: "Connecting (50%)...", usable: false, circuit: false },
                { state: "bootstrapped", progress: 100, line: "Routing all signals via Tor", usable: true, circuit: true },
                { state: "bootstrapped", progress: 100, exitIp: "185.220.101.47",
                  line: "Routing via Tor | Exit IP: 185.220.101.47", usable: true, circuit: true },
                { state: "error", progress: 50, line: "Connecting (50%)...", usable: true, circuit: false }
            ]
            for (const step of steps) {
                harness.setTor(step.state, step.progress, step.exitIp || "")
                tryCompare(tor, "subtitle", step.line, 5000, step.state)
                verify(tor.checked, step.line)
                compare(tor.enabled, step.usable, step.line)
                verify(visibleNow(circuit), step.line)
                compare(circuit.enabled, step.circuit, step.line)
            }
        }
    }
}
