// Colours, type and the bubble palette of the application, in one place. A QML singleton.
pragma Singleton
import QtQuick

QtObject {
    // Surfaces, darkest first.
    readonly property color background: "#0f1012"
    readonly property color surface: "#17181b"
    readonly property color raised: "#1f2024"
    readonly property color line: "#2a2c31"
    readonly property color backdrop: "#000000"

    readonly property color text: "#e9e9ea"
    readonly property color textMuted: "#9a9ca3"
    readonly property color textFaint: "#5f6168"

    readonly property color accent: "#7fb69b"     // calm green: connected, paired, confirmations
    readonly property color danger: "#e06c6c"
    readonly property color warning: "#e0a458"    // orange: blocked devices and networks
    readonly property color notice: "#b3261e"     // the init-error notice's red

    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "monospace"

    readonly property int radius: 14
    readonly property int smallRadius: 8

    // Bubble colours (ARGB), the first one being the default of both sides.
    readonly property var bubblePalette: [
        "#ff2c2c2c", "#ff8e9775", "#ff6d8299", "#ffd4a5a5", "#ff9a86a4", "#ffe29792", "#ff778899",
        "#ffbc8f8f", "#ff5f9ea0", "#ffbdb76b", "#ff8fbc8f", "#ffcd853f", "#ff4682b4", "#ffd2b48c",
        "#ff9acd32", "#ff66cdaa", "#ffba55d3", "#fff4a460", "#ffc0c0c0", "#ff607d8b",
        "#ff7d7461", "#ff5b6c5d", "#ff6b5b73", "#ff8a7f8d", "#ff4f5d75", "#ff9c8f7b", "#ff6f7d8c",
        "#ff857466"
    ]

    function icon(name) { return "qrc:/QuillMere/assets/icons/" + name + ".svg" }

    // Dark text on light bubbles, white at 90 % on dark ones.
    function textOn(bubble) {
        return luminance(bubble) > 0.4 ? "#ff222222" : Qt.rgba(1, 1, 1, 0.9)
    }

    function luminance(c) {
        function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
}
