// Scrolls the nearest enclosing Flickable so that `item` is fully visible; used when the
// keyboard moves the focus to an item outside the visible part of a page.
.pragma library

function intoView(item) {
    let flick = item.parent
    while (flick && (flick.contentY === undefined || flick.contentItem === undefined)) flick = flick.parent
    if (!flick) return
    const y = item.mapToItem(flick.contentItem, 0, 0).y
    const margin = 12
    if (y - margin < flick.contentY)
        flick.contentY = Math.max(0, y - margin)
    else if (y + item.height + margin > flick.contentY + flick.height)
        flick.contentY = Math.min(flick.contentHeight - flick.height, y + item.height + margin - flick.height)
}
