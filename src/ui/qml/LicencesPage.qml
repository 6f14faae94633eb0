// The open-source components the application is built from, with their licences; each row
// opens its licence text in the browser.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillMere

Page {
    id: page
    required property StackView navigator
    background: Rectangle { color: Theme.background }
    Keys.onEscapePressed: (event) => { navigator.pop(); event.accepted = true }
    Accessible.role: Accessible.Pane
    Accessible.name: "Open Source Licenses"

    header: PageHeader {
        title: "LICENSES"
        onBackRequested: page.navigator.pop()
    }

    ListView {
        anchors { fill: parent; margins: 16 }
        spacing: 8
        clip: true
        activeFocusOnTab: true
        model: Links.openSourceComponents
        Accessible.role: Accessible.List
        Accessible.name: "Open source components"
        delegate: LinkRow {
            required property var modelData
            width: ListView.view.width
            iconName: "info"
            title: modelData.name
            subtitle: modelData.licence
            onOpened: Qt.openUrlExternally(modelData.url)
        }
    }
}
