// The twelve boxes of a join code in three rows of four. Typing moves to the next box,
// Backspace in an empty box goes back and clears the previous one. `edited` fires after every
// change the user makes; changes made by clear() and fill() do not count.
import QtQuick
import QuillMere

Grid {
    id: entry
    property color borderColor: Theme.line
    readonly property string code: {
        let text = ""
        for (let i = 0; i < boxes.count; ++i) {
            const box = boxes.itemAt(i)
            if (box) text += box.text
        }
        return text
    }
    signal edited()
    signal pasteRequested()

    columns: 4
    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: "Join code"

    function box(i) { return boxes.itemAt(i) }
    function focusFirst() { if (box(0)) box(0).forceActiveFocus() }
    function clear() {
        for (let i = 0; i < boxes.count; ++i) box(i).text = ""
    }
    function fill(code) {
        for (let i = 0; i < boxes.count; ++i) box(i).text = code.charAt(i)
    }

    Repeater {
        id: boxes
        model: 12
        CodeBox {
            required property int index
            position: index
            borderColor: entry.borderColor
            onTyped: {
                if (index < 11) entry.box(index + 1).forceActiveFocus()
                entry.edited()
            }
            onErased: entry.edited()
            onBackspaceOnEmpty: {
                if (index === 0) return
                const previous = entry.box(index - 1)
                previous.text = ""
                previous.forceActiveFocus()
                entry.edited()
            }
            onPasteRequested: entry.pasteRequested()
        }
    }
}
