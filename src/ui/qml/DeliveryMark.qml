// The delivery state of an own message, right of its caption: a double tick once the peer
// acknowledged it, an error mark when sending failed, else a single tick, full when the relay
// holds it and faint while it is on its way.
import QtQuick
import QuillMere

Icon {
    id: deliveryMark
    property string mark: ""
    property color tone: Theme.text

    visible: mark.length > 0
    size: 12
    glyph: mark === "read" ? "done_all" : mark === "failed" ? "error" : "check"
    color: mark === "failed" ? Theme.danger : tone
    opacity: mark === "pending" ? 0.35 : 1
}
