// The guest's side of pairing: the twelve-character join code, then the SAS confirmation.
// A refused code clears the boxes and shakes them; an abort from either side, or an attempt
// that was reset, closes the dialog by itself. Closing it before the pairing completed aborts
// the attempt. Tapping outside does not close it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    readonly property PairingState pairing: bridge.pairing
    property bool submitting: false
    property bool errorShown: false
    property bool started: false
    property bool answered: false
    property bool closing: false
    // Auto-closing waits until the previous attempt's peer abort has been cleared.
    property bool armed: false
    property real shakeProgress: 0
    readonly property bool blockedDevice: pairing.deviceBlocked || pairing.networkBlocked
    readonly property alias codeEntry: codeEntry
    readonly property alias statusLine: statusLine
    signal joined()

    title: pairing.hasSas ? "SECURITY CHECK" : "ENTER JOIN CODE"
    closeButton: true
    escapeCloses: false
    maxWidth: 460

    onAboutToShow: {
        submitting = false
        errorShown = false
        started = false
        answered = false
        closing = false
        armed = !pairing.peerAborted
        codeEntry.clear()
    }
    onOpened: {
        codeEntry.focusFirst()
        Qt.callLater(() => { dialog.pairing.clearPeerAborted(); dialog.pairing.resetPairing() })
    }
    onCloseRequested: cancel()
    onEscapePressed: cancel()

    function cancel() {
        if (closing) return
        closing = true
        pairing.abortPairing()
        close()
    }

    function submit() {
        const code = codeEntry.code.trim()
        if (code.length !== 12 || submitting) return
        submitting = true
        pairing.joinWithCode(code)
    }

    function paste() {
        if (pairing.hasSas || submitting) return
        const text = Clipboard.text().trim().toUpperCase()
        if (text.length !== 12 || !/^[A-Z0-9]+$/.test(text)) return
        codeEntry.fill(text)
        errorShown = false
        submit()
    }

    function onCodeEdited() {
        errorShown = false
        const length = codeEntry.code.length
        if (length === 10) pairing.prepareKeyPair()
        if (length === 12 && !submitting) submit()
    }

    function refused() {
        submitting = false
        errorShown = true
        codeEntry.clear()
        codeEntry.focusFirst()
        shake.restart()
    }

    function checkAutoClose() {
        if (!opened || closing) return
        if (!armed) {
            if (pairing.peerAborted) return
            armed = true
        }
        if (!started && (pairing.hasSas || pairing.hasGuestCode)) started = true
        if (pairing.pairingSucceeded) return
        const reset = started && !pairing.hasSas && !pairing.hasGuestCode && !pairing.invalidCode
                      && !pairing.deviceBlocked && !pairing.roomFull
        if (pairing.peerAborted || reset) {
            started = false
            DebugLog.write("PairDeviceDialog: Abort detected, closing dialog. PeerAborted=" + pairing.peerAborted)
            closing = true
            Qt.callLater(close)
        }
    }

    Connections {
        target: dialog.pairing
        function onChanged() { dialog.checkAutoClose() }
        function onJoinFinished(joinedRoom) {
            if (!dialog.opened || !dialog.submitting) return
            if (joinedRoom) {
                dialog.closing = true
                Qt.callLater(() => { dialog.close(); dialog.joined() })
            } else {
                dialog.refused()
            }
        }
    }

    NumberAnimation {
        id: shake
        target: dialog
        property: "shakeProgress"
        from: 0
        to: 1
        duration: 500
    }

    // Code entry, until the SAS arrives.
    CodeEntry {
        id: codeEntry
        Layout.alignment: Qt.AlignHCenter
        visible: !dialog.pairing.hasSas
        enabled: !dialog.submitting
        opacity: dialog.submitting ? 0.3 : 1
        borderColor: dialog.blockedDevice ? Theme.warning : dialog.errorShown ? Theme.danger : Theme.line
        transform: Translate { x: 8 * Math.sin(4 * Math.PI * dialog.shakeProgress) }
        onEdited: dialog.onCodeEdited()
        onPasteRequested: dialog.paste()
    }
    Label {
        id: statusLine
        readonly property bool refusal: dialog.pairing.deviceBlocked || dialog.pairing.networkBlocked || dialog.pairing.roomFull
        Layout.fillWidth: true
        visible: !dialog.pairing.hasSas && text.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: refusal ? (dialog.pairing.hasError && dialog.pairing.errorMessage.length > 0 ? dialog.pairing.errorMessage : "Too many attempts")
                      : (dialog.submitting ? "connecting..." : "")
        color: refusal ? Theme.warning : Theme.accent
        font.family: Theme.fontFamily
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    ActionButton {
        Layout.alignment: Qt.AlignHCenter
        visible: !dialog.pairing.hasSas && !dialog.submitting
        text: "PASTE"
        iconName: "paste"
        onClicked: dialog.paste()
    }

    SasPanel {
        Layout.fillWidth: true
        visible: dialog.pairing.hasSas
        sas: dialog.pairing.sas
        secondsLeft: dialog.pairing.sasSecondsLeft
        answered: dialog.answered
        onYes: {
            dialog.answered = true
            dialog.pairing.confirmSas()
        }
        onNo: dialog.cancel()
    }
}
