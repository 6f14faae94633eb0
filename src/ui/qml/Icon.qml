// A monochrome icon from the application's assets, tinted with `color`.
import QtQuick
import QtQuick.Controls.impl
import QuillMere

IconImage {
    property string glyph
    property int size: 22
    source: glyph ? Theme.icon(glyph) : ""
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: Theme.text
    Accessible.ignored: true
}
