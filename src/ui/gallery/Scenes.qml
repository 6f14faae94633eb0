// The gallery's scenes: each puts the window into one key state of a screen or dialog, from
// snapshot data only. `setup(fixture, window)` runs first, `then(fixture, window)` (optional)
// once the window has settled; the picture is taken after that.
import QtQuick

QtObject {
    readonly property var day: Date.UTC(2026, 0, 14, 9, 41)

    function iso(minutesAgo) { return new Date(day - minutesAgo * 60000).toISOString() }

    readonly property var sampleRooms: [
        { id: "r-studio", name: "Studio", status: "Synced", hasPeer: true, createdAt: "2025-11-03T10:00:00Z",
          senderColor: "#ff6d8299", receiverColor: "#ff2c2c2c" },
        { id: "r-trip", name: "Trip planning for the long weekend in the mountains, with maps and lists", status: "WaitingForPair",
          createdAt: "2026-01-09T18:20:00Z" },
        { id: "r-notes", name: "Notes to self", status: "FullyOffline", published: false, createdAt: "2025-12-24T08:00:00Z",
          senderColor: "#ff8e9775" },
        { id: "r-old", name: "Old phone", status: "Offline", isDemo: true, createdAt: "2025-06-30T12:00:00Z" },
        { id: "r-family", name: "Family", status: "Synced", hasPeer: true, createdAt: "2025-09-15T16:45:00Z",
          senderColor: "#ffd4a5a5", receiverColor: "#ff607d8b" }
    ]

    function conversation(roomId) {
        return { roomId: roomId, loaded: true, entries: [
            { id: "e9", own: true, syncState: 1, createdAt: iso(0), text: "On my way, ten minutes." },
            { id: "e8", own: true, syncState: 3, createdAt: iso(2), text: "Did the file arrive?" },
            { id: "e7", own: false, createdAt: iso(5), text: "Yes, thanks. Reading it now." },
            { id: "e6", own: true, syncState: 2, ackState: 1, createdAt: iso(7), text: "Sent you the draft. The second part still needs your notes on the budget, take your time." },
            { id: "e5", own: false, createdAt: iso(30), text: "Let's go through it tonight?" },
            { id: "e4", own: true, syncState: 2, createdAt: iso(31), text: "Sure." },
            { id: "e3", own: false, createdAt: iso(95), text: "[Encrypted]" },
            { id: "e2", own: false, createdAt: iso(96) },
            { id: "e1", own: true, syncState: 2, ackState: 1, createdAt: iso(240), text: "Good morning!" }
        ] }
    }

    function manyEntries(roomId, count) {
        const entries = []
        for (let i = 0; i < count; ++i) {
            entries.push({ id: "m" + i, own: i % 3 === 0, syncState: 2, ackState: i % 3 === 0 ? 1 : 0,
                           createdAt: iso(i * 3), text: "Message number " + (count - i) })
        }
        return { roomId: roomId, loaded: true, entries: entries }
    }

    function ready(f, rooms, activeRoomId, extra) {
        f.setApp({ initialized: true })
        const state = { loaded: true, rooms: rooms, activeRoomId: activeRoomId || "" }
        for (const key in extra || {}) state[key] = extra[key]
        f.setRooms(state)
    }

    function openChat(f, w, room, connection, extra) {
        const listed = sampleRooms.some(r => r.id === room.id)
        ready(f, listed ? sampleRooms : sampleRooms.concat([room]), room.id, extra)
        f.setConnection(connection || { state: "connected", boundRoomId: room.id })
        f.setTimeline(conversation(room.id))
        w.homeScreen().openRoom(room.id, room.status === "FullyOffline")
    }

    readonly property var paired: sampleRooms[0]
    readonly property var local: sampleRooms[2]
    readonly property var waiting: ({ id: "r-new", name: "New room", status: "WaitingForPair", createdAt: "2026-01-14T09:00:00Z" })

    function openJoin(f, w) {
        ready(f, sampleRooms)
        w.homeScreen().openJoinDialog()
    }

    function openHost(f, w, pairing) {
        openChat(f, w, waiting)
        f.setPairing(pairing)
        w.navigator.currentItem.hostDialog.open()
    }

    property var scenes: [
        { name: "home-starting", setup: (f, w) => {} },
        { name: "home-empty", setup: (f, w) => ready(f, []) },
        { name: "home-rooms", setup: (f, w) => ready(f, sampleRooms) },
        { name: "home-rooms-wide", width: 1100, height: 720, setup: (f, w) => ready(f, sampleRooms) },
        { name: "home-creating", setup: (f, w) => ready(f, sampleRooms, "", { creating: true }) },
        { name: "home-add-menu", setup: (f, w) => { ready(f, sampleRooms); w.homeScreen().openAddMenu() } },
        { name: "home-limit-reached", setup: (f, w) => {
            const rooms = []
            for (let i = 0; i < 1000; ++i) rooms.push({ id: "q" + i, name: "Room " + i, createdAt: "2025-10-01T00:00:00Z" })
            ready(f, rooms)
            w.homeScreen().openAddMenu()
        } },
        { name: "home-create-dialog", setup: (f, w) => { ready(f, sampleRooms); w.homeScreen().showCreateDialog() } },
        { name: "home-delete-sheet", setup: (f, w) => { ready(f, sampleRooms); w.homeScreen().requestDelete("r-family") } },
        { name: "home-delete-running", setup: (f, w) => { ready(f, sampleRooms); w.homeScreen().requestDelete("r-family") },
          then: (f, w) => w.homeScreen().deleteSheet.confirm() },
        { name: "home-network-offline", setup: (f, w) => {
            ready(f, sampleRooms); f.setNetwork({ offlineMode: true }); w.homeScreen().showNetworkNotice() } },
        { name: "home-network-tor", setup: (f, w) => {
            ready(f, sampleRooms); f.setNetwork({ torState: "starting", torProgress: 50 }); w.homeScreen().showNetworkNotice() } },
        { name: "home-room-limit-dialog", setup: (f, w) => { ready(f, sampleRooms); w.showRoomLimit() } },
        { name: "home-init-error", setup: (f, w) => {
            f.setApp({ initialized: true, initError: "Failed to initialize app services. Please restart the app." })
            f.setRooms({ loaded: false, rooms: [] }) } },
        { name: "locked", setup: (f, w) => { ready(f, sampleRooms); f.setSettings({ passlockEnabled: true, locked: true }) } },
        { name: "fatal-error", page: "FatalErrorWindow", message: "Fatal Error: The secure store could not be read." },

        { name: "chat-paired", setup: (f, w) => openChat(f, w, paired) },
        { name: "chat-local-only", setup: (f, w) => openChat(f, w, local) },
        { name: "chat-invite", setup: (f, w) => openChat(f, w, waiting) },
        { name: "chat-inviting", setup: (f, w) => { openChat(f, w, waiting); f.setPairing({ generatingInvite: true }) } },
        { name: "chat-connection-error", setup: (f, w) => openChat(f, w, waiting, { state: "error" }) },
        { name: "chat-disconnected", setup: (f, w) => openChat(f, w, paired, { state: "disconnected" }) },
        { name: "chat-verifying", setup: (f, w) => openChat(f, w, paired, null, { accessBlocked: true }) },
        { name: "chat-offline-locked", setup: (f, w) => {
            openChat(f, w, paired); const t = conversation(paired.id); t.offlineLocked = true; f.setTimeline(t) } },
        { name: "chat-cooldown", setup: (f, w) => {
            openChat(f, w, paired); f.setCooldown({ roomId: paired.id, coolingDown: true, remainingSeconds: 12 }) } },
        { name: "chat-multiline", setup: (f, w) => {
            openChat(f, w, paired); w.navigator.currentItem.composer.text = "First line\nSecond line\nThird line" } },
        { name: "chat-scrolled", setup: (f, w) => { openChat(f, w, paired); f.setTimeline(manyEntries(paired.id, 60)) },
          then: (f, w) => w.navigator.currentItem.messages.scrollBy(600) },
        { name: "chat-color-sheet", setup: (f, w) => { openChat(f, w, paired); w.navigator.currentItem.showColorSheet() } },
        { name: "chat-kick-dialog", setup: (f, w) => { openChat(f, w, paired); w.navigator.currentItem.showKickDialog() } },
        { name: "chat-kick-running", setup: (f, w) => {
            openChat(f, w, paired, null, { kicking: [paired.id] }); w.navigator.currentItem.showKickDialog() } },

        { name: "join-code", setup: (f, w) => openJoin(f, w) },
        { name: "join-typing", setup: (f, w) => openJoin(f, w),
          then: (f, w) => w.homeScreen().pairDialog.codeEntry.fill("K7PQ2MX") },
        { name: "join-submitting", setup: (f, w) => openJoin(f, w),
          then: (f, w) => { const d = w.homeScreen().pairDialog; d.codeEntry.fill("K7PQ2MXV9TRA"); d.submit() } },
        { name: "join-refused", setup: (f, w) => openJoin(f, w),
          then: (f, w) => {
              const d = w.homeScreen().pairDialog; d.codeEntry.fill("K7PQ2MXV9TRA"); d.submit()
              f.setPairing({ invalidCode: true, errorMessage: "The join code you entered is invalid or has expired." })
              f.finishJoin(false) } },
        { name: "join-blocked", setup: (f, w) => openJoin(f, w),
          then: (f, w) => { f.setPairing({ deviceBlocked: true }); w.homeScreen().pairDialog.codeEntry.fill("K7PQ") } },
        { name: "join-sas", setup: (f, w) => openJoin(f, w),
          then: (f, w) => f.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", sasSecondsLeft: 54 }) },
        { name: "join-sas-answered", setup: (f, w) => openJoin(f, w),
          then: (f, w) => { f.setPairing({ isGuest: true, hasGuestCode: true, sas: "482913", sasSecondsLeft: 41 })
                            w.homeScreen().pairDialog.answered = true } },

        { name: "host-code", setup: (f, w) => openHost(f, w, { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 117 }) },
        { name: "host-request", setup: (f, w) => openHost(f, w, { isHost: true, joinCode: "K7PQ2MXV9TRA", codeSecondsLeft: 96, processingRequest: true }) },
        { name: "host-sas", setup: (f, w) => openHost(f, w, { isHost: true, joinCode: "K7PQ2MXV9TRA", processingRequest: true, sas: "482913", sasSecondsLeft: 58 }) },
        { name: "host-expired", setup: (f, w) => openHost(f, w, { isHost: true, joinCode: "" }) },
        { name: "host-error", setup: (f, w) => openHost(f, w, { errorMessage: "Connection is busy. Please try again in a moment." }) },
        { name: "host-limit", setup: (f, w) => openHost(f, w, { limitMessage: "This room has reached its pairing limit for the next 24 hours." }) }
    ]
}
