// A dialog made the first time it is needed instead of with its screen: most sessions open
// few of the window's dialogs, and making every one of them with the window cost start-up time
// and memory. Once made it stays, so a dialog keeps its state between openings. `item` is
// null until then.
import QtQuick

Loader {
    // Asked to open while it was still being made.
    property bool openWhenMade: false

    active: false

    // The dialog, made now if it was not yet. Null while a window whose parts are made over
    // several frames is still making this one; open() then opens it once it is made.
    function make() {
        active = true
        return item
    }

    function open() {
        if (make()) item.open()
        else openWhenMade = true
    }

    onLoaded: {
        if (!openWhenMade) return
        openWhenMade = false
        item.open()
    }
}
