// Shows the network questions the core asks (the first-start choice, the Tor and offline
// switches) and hands each answer back; also the Tor start's error notice. Every button gives
// the haptic tick.
import QtQuick
import QtQuick.Controls
import QuillMere

Item {
    id: prompts
    required property Bridge bridge
    readonly property alias choiceDialog: choiceDialog
    readonly property alias torOffDialog: torOffDialog
    readonly property alias offlineDialog: offlineDialog
    readonly property alias errorNotice: errorNotice

    anchors.fill: parent

    function reply(answer) {
        if (answer >= 0) bridge.settings.hapticTick()
        bridge.network.answerPrompt(answer)
    }

    function show(kind, wanted) {
        // A question still open was dismissed by the core when this one came: closing it must
        // not answer the new one.
        choiceDialog.close()
        for (const earlier of [torOffDialog, offlineDialog]) {
            if (earlier.opened) {
                earlier.answeredNow = true
                earlier.close()
            }
        }
        if (kind === "networkChoice") {
            choiceDialog.open()
        } else if (kind === "torOff") {
            torOffDialog.open()
        } else if (kind === "offlineMode") {
            offlineDialog.wanted = wanted
            offlineDialog.open()
        }
    }

    Connections {
        target: prompts.bridge.network
        function onPromptRequested(kind, wanted) { prompts.show(kind, wanted) }
        function onErrorNotice(text) { errorNotice.show(text) }
    }

    NetworkChoiceDialog {
        id: choiceDialog
        onAnswered: (useTor) => prompts.reply(useTor ? 1 : 0)
    }
    NetworkConfirmDialog {
        id: torOffDialog
        title: "Turn off Tor?"
        text: "Your network connection will no longer use Tor. Your IP address may be visible to the network service you connect to."
        cancelText: "Cancel"
        confirmText: "Turn Off"
        onAnswered: (confirmed) => prompts.reply(confirmed ? 1 : 0)
        onDismissed: prompts.reply(-1)
    }
    NetworkConfirmDialog {
        id: offlineDialog
        property bool wanted: true
        title: wanted ? "Enable Offline Mode?" : "Disable Offline Mode?"
        text: wanted ? "This will block all network traffic locally. App sync and message updates will be suspended."
                     : "This will restore network connectivity and resume app sync."
        confirmText: wanted ? "ENABLE" : "DISABLE"
        onAnswered: (confirmed) => prompts.reply(confirmed ? 1 : 0)
        onDismissed: prompts.reply(-1)
    }
    ErrorNotice { id: errorNotice }
}
