// The two legal documents shown from the settings screen, as delivered with the application:
// title, body (a last-updated line, then numbered sections) and the address of the online copy.
// A QML singleton.
pragma Singleton
import QtQuick

QtObject {
    readonly property string lastUpdated: "Last updated: January 5, 2026"

    function document(which) {
        return which === "terms" ? terms : privacy
    }

    function body(sections) {
        let text = lastUpdated
        for (let i = 0; i < sections.length; ++i)
            text += "\n\n" + (i + 1) + ". " + sections[i][0] + "\n" + sections[i][1]
        return text
    }

    readonly property var privacy: ({
        title: "Privacy Policy",
        link: Links.privacyLink,
        body: body([
            ["INTRODUCTION", "QuillMere is built around one principle: your conversations are yours. This policy explains what the app and its relay handle, and why that is as little as possible."],
            ["DATA MINIMIZATION & METADATA", "We never ask for your name, e-mail address or phone number. Each device uses pseudonymous identities created locally, and each room has its own room identifier and a masked device identifier. The relay sees room identifiers, masked identifiers and ordinary network metadata such as connection times. The relay provider never receives decryption keys. When Tor is off, IP addresses are hashed for rate limiting and abuse prevention."],
            ["ZERO-KNOWLEDGE ENCRYPTION", "Room names and messages are encrypted end to end on your device. Neither we nor the relay provider can read them; the relay only stores sealed bodies."],
            ["NETWORK & TOR", "You may route all app traffic through the embedded Tor client. While Tor is chosen but not ready, traffic is blocked rather than sent directly. Links opened in your browser and screens of your operating system are outside the app and do not pass through Tor. Requesting a new circuit may or may not change your exit address."],
            ["DATA RETENTION", "Encrypted payloads stay on the relay only as long as delivery needs them and are generally deleted within 3 days of delivery. Security metadata such as rate-limit records is kept for about 72 hours."],
            ["DATA DELETION", "Power Wipe erases everything the app stores on this device. Power Wipe+ also starts the deletion of your QuillMere ID and the room links attached to it on the server."],
            ["COMPLIANCE & RIGHTS", "Because we hold no account or personal profile, most requests can be fulfilled by you directly with Power Wipe+. For any other request about your data, contact us at the address below and we will answer within the time the applicable law sets."],
            ["CONTACT", "Questions about this policy: " + Links.supportEmail]
        ])
    })

    readonly property var terms: ({
        title: "Terms of Use",
        link: Links.termsLink,
        body: body([
            ["AGREEMENT", "By installing or using QuillMere you accept these terms. If you do not agree, do not use the app."],
            ["USER RESPONSIBILITY", "QuillMere uses anonymous device identities and has no accounts, so there is no recovery: if you lose your device or wipe it, its keys and history are gone. You alone hold your keys and are responsible for the devices you pair with."],
            ["LICENSE & CONDUCT", "You may use the app for personal communication. You may not use it for anything illegal, to harm others, or to abuse, overload or attack the relay infrastructure."],
            ["ENCRYPTION, TOR & NETWORK LIMITATIONS", "We take great care with encryption and network privacy, but no software can promise absolute security. Tor is fail-closed: traffic waits until Tor is ready. The app protects its own traffic only and is not a device-wide VPN. A new Tor circuit may not change your exit address."],
            ["SERVICE AVAILABILITY", "The relay may be interrupted for maintenance, by outages or by rate limits, and the app cannot connect while Tor is starting or unavailable. We do not guarantee uninterrupted service."],
            ["WARRANTY & LIABILITY", "The app is provided as is, without warranty of any kind. To the extent the law allows, we are not liable for any loss arising from its use."],
            ["GOVERNING LAW", "These terms are governed by the laws of the country in which the operator is established, and its courts have jurisdiction, unless mandatory consumer law where you live says otherwise."],
            ["CONTACT", "Questions about these terms: " + Links.supportEmail]
        ])
    })
}
