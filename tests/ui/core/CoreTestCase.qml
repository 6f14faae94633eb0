// The base of the screen tests on a real installation: a fresh harness (temporary profile) per
// test, the window's routes on its bridge (made again after every restart), and helpers that
// find what a user would find.
import QtQuick
import QtQuick.Controls
import QtTest
import QuillMere
import QuillMere.Core

TestCase {
    id: testCase
    when: windowShown
    required property Item host
    property var harness
    property var routes

    Component { id: harnessComponent; CoreHarness {} }
    Component { id: routesComponent; Routes {} }

    function dropRoutes() {
        if (!routes) return
        routes.visible = false
        routes.destroy()
        routes = null
        wait(0)
    }

    function cleanup() {
        dropRoutes()
        if (harness) harness.stop()
        harness = null
    }

    function showRoutes() {
        dropRoutes()
        routes = createTemporaryObject(routesComponent, host, { bridge: harness.bridge, width: host.width, height: host.height })
        return routes
    }

    // A new installation on a fresh profile with these secure-store values, and the window on it.
    function start(values) {
        harness = createTemporaryObject(harnessComponent, testCase)
        harness.start(values || {})
        return showRoutes()
    }

    // The process ends and starts again on the same profile.
    function restart() {
        dropRoutes()
        harness.restart()
        return showRoutes()
    }

    // A dialog made on first use is null until then, and so not open.
    function isOpen(popup) { return !!popup && popup.opened }

    function initialized() {
        tryVerify(() => harness.bridge.app.initialized, 10000, "the container initialised")
    }

    // Values that make a start ask nothing and connect nowhere.
    readonly property var offlineChosen: ({ qm_tor_choice_made: "true", qm_tor_enabled: "false",
                                            qm_offline_mode_enabled: "true" })

    function merged(a, b) {
        const result = {}
        for (const key in a) result[key] = a[key]
        for (const key in b || {}) result[key] = b[key]
        return result
    }

    function descendants(root) {
        const found = []
        const visit = (item) => {
            for (let i = 0; i < item.children.length; ++i) {
                found.push(item.children[i])
                visit(item.children[i])
            }
        }
        visit(root)
        return found
    }

    function windowItems() { return descendants(host.Window.contentItem) }

    function visibleNow(item) {
        for (let it = item; it; it = it.parent) {
            if (!it.visible || it.opacity === 0) return false
        }
        return true
    }

    function named(name) {
        return windowItems().find(item => item.Accessible.name === name && visibleNow(item)) || null
    }

    function shown(text) {
        return windowItems().find(item => item.text === text && item.font !== undefined && visibleNow(item)) || null
    }

    function click(item) {
        verify(item, "nothing to click")
        mouseClick(item)
    }

    // Presses the keys of a PIN pad, one digit after another.
    function typePin(digits) {
        for (const d of digits) click(named(d))
    }

    function openSettings() {
        const screen = routes.openSettings()
        tryVerify(() => !routes.navigator.busy)
        return screen
    }
}
