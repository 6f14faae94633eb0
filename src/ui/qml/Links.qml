// The addresses the settings and information screens point to, and the open-source components
// the application is built from. A QML singleton.
pragma Singleton
import QtQuick

QtObject {
    readonly property string appVersion: "2.0.3"
    readonly property string supportEmail: "support@quillmere.app"
    readonly property string telegramHandle: "@quillmere"
    readonly property string telegramLink: "https://t.me/quillmere"
    readonly property string instagramHandle: "@quillmere.app"
    readonly property string instagramLink: "https://www.instagram.com/quillmere.app"
    readonly property string xHandle: "@quillmere"
    readonly property string xLink: "https://x.com/quillmere"
    readonly property string website: "quillmere.app"
    readonly property string websiteLink: "https://quillmere.app"
    readonly property string privacyLink: "https://quillmere.app/privacy"
    readonly property string termsLink: "https://quillmere.app/terms"

    function mailLink() { return "mailto:" + supportEmail }

    readonly property var openSourceComponents: [
        { name: "Qt 6", licence: "GNU Lesser General Public License v3", url: "https://www.qt.io/licensing/open-source-lgpl-obligations" },
        { name: "Boost (Asio, Beast)", licence: "Boost Software License 1.0", url: "https://www.boost.org/LICENSE_1_0.txt" },
        { name: "OpenSSL 3", licence: "Apache License 2.0", url: "https://www.openssl.org/source/license.html" },
        { name: "SQLCipher", licence: "BSD-style licence (Zetetic LLC)", url: "https://www.zetetic.net/sqlcipher/license/" },
        { name: "SQLite", licence: "Public domain", url: "https://www.sqlite.org/copyright.html" },
        { name: "nlohmann/json", licence: "MIT License", url: "https://github.com/nlohmann/json/blob/develop/LICENSE.MIT" },
        { name: "Tor", licence: "3-clause BSD License", url: "https://gitweb.torproject.org/tor.git/tree/LICENSE" }
    ]
}
