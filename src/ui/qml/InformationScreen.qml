// The information page: how chatting works, then security, network, rooms, bans, updates and
// contact, as one scrolling column with no state. The link rows open their links outside the
// application and never copy anything.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Page {
    id: screen
    required property Bridge bridge
    required property StackView navigator
    // Opens a link outside the application. Tests replace it.
    property var openExternal: (link) => Qt.openUrlExternally(link)
    readonly property alias flick: flick

    background: Rectangle { color: Theme.background }
    Keys.onEscapePressed: (event) => { close(); event.accepted = true }
    Accessible.role: Accessible.Pane
    Accessible.name: "Information"

    function close() {
        bridge.settings.hapticTick()
        navigator.pop()
    }

    header: PageHeader {
        title: "INFO"
        forward: true
        backName: "Close information"
        onBackRequested: screen.close()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: false
        ScrollBar.vertical: ScrollBar {}
        Keys.onUpPressed: flick.flick(0, 800)
        Keys.onDownPressed: flick.flick(0, -800)

        Column {
            id: column
            x: 20
            y: 20
            width: Math.min(flick.width - 40, 640)
            spacing: 12

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "QuillMere never uses or collects your email, phone number, or real identity."
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Rectangle {
                width: parent.width
                implicitHeight: explainer.implicitHeight + 32
                radius: Theme.radius
                color: Theme.surface
                border.color: Theme.line
                Column {
                    id: explainer
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                    spacing: 10
                    Label {
                        width: parent.width
                        text: "Here is how chatting works:"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Repeater {
                        model: [
                            ["QuillMere ID", "your device creates a random identity on its own. There is no e-mail, no phone number and no account."],
                            ["Room ID & Mask ID", "every room has its own room identifier and a masked identifier, so your identity cannot be linked across rooms."],
                            ["Key Exchange & Network Safety", "the two devices agree on keys with X25519 and the shared secret is never sent. The room master key is encrypted locally with AES-256-GCM, signed, and confirmed with the six-digit security check."],
                            ["Key Rotation on Kick", "removing a peer rotates the room keys: a new master secret and relay password, and the old relay authentication is revoked."],
                            ["Peer-to-Peer History Sync", "the existing member's device sends past messages and key bundles straight to a new member. Both of you should stay on the room screen until it finishes."],
                            ["Remember", "messages sent before a kick may be seen by a later member. Press and hold a message to copy it, and press and hold a room to delete it. A VPN or Tor adds privacy."]
                        ]
                        Label {
                            required property var modelData
                            width: explainer.width
                            text: "• <b>" + modelData[0] + "</b>: " + modelData[1]
                            textFormat: Text.StyledText
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            lineHeight: 1.25
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "• " + modelData[0] + ": " + modelData[1]
                        }
                    }
                }
            }

            InfoHeading { text: "SECURITY & PRIVACY" }
            InfoCard { title: "Zero-Knowledge Architecture"; body: "Your data is encrypted on your device before it goes anywhere. The keys stay on your device; the service never holds them." }
            InfoCard { title: "End-to-End Encryption"; body: "Room names and messages can be read only by the two participants of a room. The relay passes on sealed bodies it cannot open." }
            InfoCard { title: "Server Relay Ephemerality & Automated Purging"; body: "The relay keeps encrypted messages only as a transit buffer and purges them after 3 days (72 hours). Your history lives on your device." }

            InfoHeading { text: "NETWORK" }
            InfoCard { title: "Embedded Tor Network Integration"; body: "With Tor on, all traffic (REST calls, websockets and signals) goes through the embedded Tor client's local SOCKS5 port. It is fail-closed: while Tor is not bootstrapped nothing is sent, there is no direct fallback and no DNS request leaks." }
            InfoCard { title: "Tor Circuit Rotation — “New Circuit”"; body: "A new circuit pauses traffic until Tor is ready again. Your exit address may or may not change." }
            InfoCard { title: "Strict Offline Mode"; body: "Outgoing connections are refused locally, at the connection layer, before anything leaves the device. Local-only rooms keep everything in the local database." }
            InfoCard { title: "Passlock+ & Power Wipe+ Network Dependability"; body: "Local destruction comes first and is unconditional. The server purge needs the network: it may time out or fail while Tor starts, without a connection, or in offline mode." }

            InfoHeading { text: "ROOMS" }
            Rectangle {
                width: parent.width
                implicitHeight: online.implicitHeight + 32
                radius: Theme.radius
                color: Theme.surface
                border.color: Theme.line
                Accessible.role: Accessible.StaticText
                Accessible.name: "Online Rooms"
                Column {
                    id: online
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                    spacing: 8
                    Label {
                        width: parent.width
                        text: "Online Rooms"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    Label {
                        width: parent.width
                        text: "Up to 3,000 characters per message; emoji and special symbols may count as several. Up to 1,000 online rooms, and deleting a room frees its slot. Rate limits and anti-spam protection apply."
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        lineHeight: 1.25
                        wrapMode: Text.Wrap
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 8
                        Icon { glyph: "add_link"; size: 18; color: Theme.accent; Layout.alignment: Qt.AlignTop }
                        Label {
                            Layout.fillWidth: true
                            text: "The invite option works for up to 7 successful pairings per 24 hours."
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    Label {
                        width: parent.width
                        text: "If sending fails, check your connection, or use a VPN or Tor."
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
            }
            InfoCard { title: "Offline Rooms"; body: "No character or room limits. Create a room while your internet connection is off to make one; it is marked “LOCAL ONLY”. Its data never leaves the device and it cannot be paired." }

            InfoHeading { text: "BAN" }
            InfoCard { title: "Spam & Ban Enforcement"; body: "Abuse triggers rate limits, cooldowns or IP bans." }
            InfoCard { title: "Accidental Bans & VPN or Tor Solution"; body: "If you were blocked by mistake, a VPN, Tor or another IP address lifts the block." }
            InfoCard { title: "Background Idle Connection Advice"; body: "An application left open and idle for a long time keeps sending heartbeats, which may be flagged as spam. Close it when you are not using it." }

            InfoHeading { text: "UPDATES" }
            LinkRow { width: parent.width; iconName: "website"; title: "Website"; subtitle: Links.website; onOpened: screen.openExternal(Links.websiteLink) }
            LinkRow { width: parent.width; iconName: "instagram"; title: "Instagram"; subtitle: Links.instagramHandle; onOpened: screen.openExternal(Links.instagramLink) }
            LinkRow { width: parent.width; iconName: "x"; title: "X"; subtitle: Links.xHandle; onOpened: screen.openExternal(Links.xLink) }

            InfoHeading { text: "CONTACT" }
            LinkRow { width: parent.width; iconName: "email"; title: "Email"; subtitle: Links.supportEmail; onOpened: screen.openExternal(Links.mailLink()) }
            LinkRow { width: parent.width; iconName: "telegram"; title: "Telegram"; subtitle: Links.telegramHandle; onOpened: screen.openExternal(Links.telegramLink) }
            LinkRow { width: parent.width; iconName: "instagram"; title: "Instagram"; subtitle: Links.instagramHandle; onOpened: screen.openExternal(Links.instagramLink) }
        }
    }
}
