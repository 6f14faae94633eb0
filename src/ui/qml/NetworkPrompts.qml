// Shows the network questions the core asks (the first-start choice, the Tor and offline
// switches) and hands each answer back; also the Tor start's error notice. Every button gives
// the haptic tick.
import QtQuick
import QtQuick.Controls
import QuillMere

Item {
    id: prompts
    required property Bridge bridge
    // The questions, each null until first asked.
    readonly property var choiceDialog: lazyChoiceDialog.item
    readonly property var torOffDialog: lazyTorOffDialog.item
    readonly property var offlineDialog: lazyOfflineDialog.item
    readonly property alias errorNotice: errorNotice
    // The offline switch's position the offline question asks about.
    property bool offlineWanted: true

    anchors.fill: parent

    function reply(answer) {
        if (answer >= 0) bridge.settings.hapticTick()
        bridge.network.answerPrompt(answer)
    }

    function show(kind, wanted) {
        // A question still open was dismissed by the core when this one came: closing it must
        // not answer the new one.
        if (choiceDialog) choiceDialog.close()
        for (const earlier of [torOffDialog, offlineDialog]) {
            if (earlier && earlier.opened) {
                earlier.answeredNow = true
                earlier.close()
            }
        }
        if (kind === "networkChoice") {
            lazyChoiceDialog.open()
        } else if (kind === "torOff") {
            lazyTorOffDialog.open()
        } else if (kind === "offlineMode") {
            offlineWanted = wanted
            lazyOfflineDialog.open()
        }
    }

    // A question asked before this part of the window existed is still waiting for its answer.
    Component.onCompleted: {
        const pending = bridge.network.pendingPrompt()
        if (pending.kind) show(pending.kind, pending.wanted)
    }

    Connections {
        target: prompts.bridge.network
        function onPromptRequested(kind, wanted) { prompts.show(kind, wanted) }
        function onErrorNotice(text) { errorNotice.show(text) }
    }

    LazyPopup {
        id: lazyChoiceDialog
        sourceComponent: Component {
            NetworkChoiceDialog {
                onAnswered: (useTor) => prompts.reply(useTor ? 1 : 0)
            }
        }
    }
    LazyPopup {
        id: lazyTorOffDialog
        sourceComponent: Component {
            NetworkConfirmDialog {
                title: "Turn off Tor?"
                text: "Your network connection will no longer use Tor. Your IP address may be visible to the network service you connect to."
                cancelText: "Cancel"
                confirmText: "Turn Off"
                onAnswered: (confirmed) => prompts.reply(confirmed ? 1 : 0)
                onDismissed: prompts.reply(-1)
            }
        }
    }
    LazyPopup {
        id: lazyOfflineDialog
        sourceComponent: Component {
            NetworkConfirmDialog {
                readonly property bool wanted: prompts.offlineWanted
                title: wanted ? "Enable Offline Mode?" : "Disable Offline Mode?"
                text: wanted ? "This will block all network traffic locally. App sync and message updates will be suspended."
                             : "This will restore network connectivity and resume app sync."
                confirmText: wanted ? "ENABLE" : "DISABLE"
                onAnswered: (confirmed) => prompts.reply(confirmed ? 1 : 0)
                onDismissed: prompts.reply(-1)
            }
        }
    }
    ErrorNotice { id: errorNotice }
}
