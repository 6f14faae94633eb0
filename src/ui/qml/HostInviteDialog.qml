// The host's side of pairing: the join code with its countdown, then the SAS both devices
// must show, or why no code could be made. The guest confirms; the host only waits. The
// guest's final confirmation closes the dialog, as do an abort from the guest and the end of
// hosting (the code expired or the attempt was reset). Closing it any other way aborts.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    readonly property PairingState pairing: bridge.pairing
    readonly property bool errorShown: pairing.hasLimit || pairing.hasError
    readonly property string view: pairing.hasLimit ? "limit" : pairing.hasError ? "error" : pairing.hasSas ? "sas" : "code"
    property bool closing: false
    property bool listening: false
    property bool wasHost: false

    title: view === "limit" ? "SECURITY LIMIT"
         : view === "error" ? "CONNECTION ERROR"
         : view === "sas" ? "SECURITY CHECK"
         : "Enter this code on the other device"
    closeButton: true
    maxWidth: 460

    onAboutToShow: {
        closing = false
        listening = true
        wasHost = pairing.isHost
    }
    onCloseRequested: close()
    onEnterPressed: if (view === "code") copyCode()
    // Every way out ends the attempt; after a completed pairing the abort does nothing.
    onClosed: {
        listening = false
        pairing.abortPairing()
    }

    function copyCode() {
        if (errorShown || pairing.processingRequest || pairing.joinCode.length === 0) return
        Clipboard.setText(pairing.joinCode)
    }

    function closeAfterFrame() {
        if (closing) return
        closing = true
        Qt.callLater(close)
    }

    Connections {
        target: dialog.pairing
        enabled: dialog.listening
        function onConfirmed() { dialog.closeAfterFrame() }
        function onChanged() {
            if (dialog.pairing.isHost) dialog.wasHost = true
            if (!dialog.opened || dialog.closing || dialog.pairing.pairingSucceeded) return
            if (dialog.pairing.peerAborted || (dialog.wasHost && !dialog.pairing.isHost && !dialog.errorShown)) {
                dialog.closeAfterFrame()
            }
        }
    }

    // Why there is no code.
    RowLayout {
        Layout.fillWidth: true
        visible: dialog.errorShown
        spacing: 14
        Icon {
            Layout.alignment: Qt.AlignTop
            glyph: dialog.view === "limit" ? "shield" : "cloud_off"
            color: dialog.view === "limit" ? Theme.warning : Theme.textMuted
            size: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Label {
                Layout.fillWidth: true
                text: dialog.view === "limit" ? "Security limit reached." : "Could not generate join code."
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Label {
                Layout.fillWidth: true
                text: dialog.view === "limit"
                      ? (dialog.pairing.limitMessage || "This room has reached a security limit. Please try again later.")
                      : (dialog.pairing.errorMessage || "Check your connection or try again later.")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // The code: twelve tiles, another length as plain text, none as "EXPIRED".
    Item {
        Layout.alignment: Qt.AlignHCenter
        visible: dialog.view === "code"
        implicitWidth: codeTiles.visible ? codeTiles.implicitWidth : plainCode.implicitWidth + 32
        implicitHeight: codeTiles.visible ? codeTiles.implicitHeight : 56
        opacity: dialog.pairing.processingRequest ? 0.3 : 1
        CharacterTiles {
            id: codeTiles
            visible: dialog.pairing.joinCode.length === 12
            characters: dialog.pairing.joinCode
        }
        Rectangle {
            anchors.fill: parent
            visible: !codeTiles.visible
            radius: Theme.smallRadius
            color: Theme.surface
            border.color: Theme.line
            Label {
                id: plainCode
                anchors.centerIn: parent
                text: dialog.pairing.joinCode.length > 0 ? dialog.pairing.joinCode : "EXPIRED"
                color: dialog.pairing.joinCode.length > 0 ? Theme.text : Theme.textMuted
                font.family: Theme.monoFamily
                font.pixelSize: 20
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    CharacterTiles {
        Layout.alignment: Qt.AlignHCenter
        visible: dialog.view === "sas"
        characters: dialog.pairing.sas
        perRow: 3
    }

    Row {
        Layout.alignment: Qt.AlignHCenter
        visible: !dialog.errorShown && dialog.pairing.joinCode.length > 0
        spacing: 8
        Rectangle {
            visible: dialog.pairing.processingRequest && !dialog.pairing.hasSas
            width: 8
            height: 8
            radius: 4
            color: Theme.accent
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Indicator
            Accessible.name: "The other device answered"
        }
        Label {
            readonly property int seconds: dialog.pairing.hasSas ? dialog.pairing.sasSecondsLeft : dialog.pairing.codeSecondsLeft
            text: "EXPIRY_TIMER: " + seconds
            color: Theme.textMuted
            font.family: Theme.monoFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: seconds + " seconds left"
        }
    }

    buttons: ActionButton {
        visible: !dialog.errorShown && !dialog.pairing.processingRequest && dialog.view === "code"
        text: "COPY"
        iconName: "copy"
        focus: true
        onClicked: dialog.copyCode()
    }
}
