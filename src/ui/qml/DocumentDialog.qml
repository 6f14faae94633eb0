// A legal document: its title in capital letters, the body in a scrolling area, "VIEW <TITLE>
// ONLINE ↗" and "GOT IT". A link that cannot be opened shows the link-error dialog, but only
// while this dialog is still shown.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

AppDialog {
    id: dialog
    required property Bridge bridge
    property var document: Documents.privacy
    // Opens a link outside the application; true when the system took it. Tests replace it.
    property var openExternal: (link) => Qt.openUrlExternally(link)
    readonly property alias linkError: linkError

    title: document.title.toUpperCase()
    maxWidth: 520
    onEnterPressed: close()

    function show(which) {
        document = Documents.document(which)
        open()
    }

    function viewOnline() {
        bridge.settings.hapticTick()
        let opened = false
        try {
            opened = openExternal(document.link)
        } catch (error) {
            if (dialog.opened) linkError.show("An unexpected error occurred while trying to open the link.")
            return
        }
        if (!opened && dialog.opened) linkError.show("Could not open the link. Please check your internet connection or try again later.")
    }

    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(420, (dialog.parent ? dialog.parent.height : 700) - 260)
        clip: true
        contentWidth: availableWidth
        Label {
            width: scroll.availableWidth
            text: dialog.document.body
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.25
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: dialog.document.title
        }
    }
    ActionButton {
        Layout.alignment: Qt.AlignLeft
        text: "VIEW " + dialog.document.title.toUpperCase() + " ONLINE ↗"
        tone: Theme.accent
        onClicked: dialog.viewOnline()
    }

    buttons: ActionButton {
        text: "GOT IT"
        tone: Theme.accent
        focus: true
        onClicked: { dialog.bridge.settings.hapticTick(); dialog.close() }
    }

    AppDialog {
        id: linkError
        property string message
        title: "LINK ERROR"
        titleColor: Theme.danger
        maxWidth: 380
        onEnterPressed: close()
        function show(text) { message = text; open() }
        Label {
            Layout.fillWidth: true
            text: linkError.message
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        buttons: ActionButton {
            text: "GOT IT"
            focus: true
            onClicked: linkError.close()
        }
    }
}
