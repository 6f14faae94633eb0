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

    readonly property var torReady: ({ torState: "bootstrapped", torProgress: 100, exitIp: "185.220.101.47", torWanted: true })

    function openSettings(f, w, network, settings) {
        ready(f, sampleRooms)
        f.setNetwork(network || {})
        f.setSettings(settings || {})
        w.openSettings()
    }

    function settingsScreen(w) { return w.navigator.currentItem }

    function pinDialog(f, w, dialog, settings) {
        openSettings(f, w, {}, settings || { passlockEnabled: true })
        const state = { passlockEnabled: true, pinDialog: dialog }
        for (const key in settings || {}) state[key] = settings[key]
        f.setSettings(state)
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
        { name: "locked-typing", setup: (f, w) => { ready(f, sampleRooms); f.setSettings({ passlockEnabled: true, locked: true, lockFilled: 4 }) } },
        { name: "locked-wrong-pin", setup: (f, w) => {
            ready(f, sampleRooms); f.setSettings({ passlockEnabled: true, locked: true, lockError: "INCORRECT PIN" }) } },
        { name: "locked-decoy", setup: (f, w) => {
            ready(f, sampleRooms); f.setSettings({ passlockEnabled: true, passlockPlusEnabled: true, locked: true, blank: true }) } },

        { name: "settings-direct", setup: (f, w) => openSettings(f, w) },
        { name: "settings-tor-protected", setup: (f, w) => openSettings(f, w, torReady,
            { passlockEnabled: true, passlockPlusEnabled: true, autoLockMinutes: 5 }) },
        { name: "settings-tor-no-exit", setup: (f, w) => openSettings(f, w, { torState: "bootstrapped", torProgress: 100 }) },
        { name: "settings-tor-starting", setup: (f, w) => openSettings(f, w, { torState: "starting", torProgress: 50 }) },
        { name: "settings-tor-error", setup: (f, w) => openSettings(f, w, { torState: "error", torProgress: 10 }) },
        { name: "settings-offline-tor-wanted", setup: (f, w) => openSettings(f, w, { offlineMode: true, torWanted: true }) },
        { name: "settings-offline", setup: (f, w) => openSettings(f, w, { offlineMode: true }) },
        { name: "settings-new-circuit", setup: (f, w) => openSettings(f, w, torReady),
          then: (f, w) => settingsScreen(w).rotateCircuit() },
        { name: "settings-bottom", setup: (f, w) => openSettings(f, w),
          then: (f, w) => { const flick = settingsScreen(w).flick; flick.contentY = flick.contentHeight - flick.height } },
        { name: "settings-one-room", setup: (f, w) => { openSettings(f, w); ready(f, [sampleRooms[0]]) } },
        { name: "settings-idle-menu", setup: (f, w) => openSettings(f, w, {}, { passlockEnabled: true }),
          then: (f, w) => settingsScreen(w).row("Lock When Idle").clicked() },

        { name: "pin-set", setup: (f, w) => pinDialog(f, w, { title: "SET PASSLOCK", prompt: "Enter a 6-digit PIN", filled: 2 },
                                                    { passlockEnabled: false }) },
        { name: "pin-set-plus", setup: (f, w) => pinDialog(f, w, { plus: true, title: "SET PASSLOCK+",
            warning: "WARNING: THIS PIN WILL TRIGGER ", warningBold: "POWER WIPE+", prompt: "Enter a 6-digit PIN", filled: 3 }) },
        { name: "pin-confirm-mismatch", setup: (f, w) => pinDialog(f, w, { title: "SET PASSLOCK", prompt: "Enter a 6-digit PIN",
            error: "PINs DO NOT MATCH" }, { passlockEnabled: false }) },
        { name: "pin-same-as-passlock", setup: (f, w) => pinDialog(f, w, { plus: true, title: "SET PASSLOCK+",
            warning: "WARNING: THIS PIN WILL TRIGGER ", warningBold: "POWER WIPE+", prompt: "Enter a 6-digit PIN",
            error: "PASS NOT SAME AS PASSLOCK!" }) },
        { name: "pin-disable-plus", setup: (f, w) => pinDialog(f, w, { plus: true, disabling: true, title: "DISABLE PASSLOCK+",
            warning: "VERIFY PIN TO REMOVE DURESS TRIGGER", prompt: "Enter your current PIN to disable", filled: 6 },
            { passlockEnabled: true, passlockPlusEnabled: true }) },

        { name: "network-choice", setup: (f, w) => { ready(f, sampleRooms); f.askNetwork("networkChoice", true) } },
        { name: "network-tor-off", setup: (f, w) => { openSettings(f, w, torReady); f.askNetwork("torOff", false) } },
        { name: "network-offline-on", setup: (f, w) => { openSettings(f, w); f.askNetwork("offlineMode", true) } },
        { name: "network-offline-off", setup: (f, w) => { openSettings(f, w, { offlineMode: true }); f.askNetwork("offlineMode", false) } },
        { name: "network-tor-failed", setup: (f, w) => { openSettings(f, w, { torState: "error", torProgress: 10 })
            f.networkErrorNotice("Failed to initialize built-in Tor engine: Failed to load dynamic library") } },

        { name: "wipe-confirm", setup: (f, w) => openSettings(f, w), then: (f, w) => settingsScreen(w).confirmWipe(false) },
        { name: "wipe-plus-confirm", setup: (f, w) => openSettings(f, w), then: (f, w) => settingsScreen(w).confirmWipe(true) },
        { name: "wipe-final", setup: (f, w) => openSettings(f, w),
          then: (f, w) => { const d = settingsScreen(w).finalDialog; d.plus = true; d.open() } },
        { name: "wipe-progress", setup: (f, w) => { openSettings(f, w); f.setSettings({ wiping: true, wipeProgress: 0.35 }) } },
        { name: "wipe-plus-progress", setup: (f, w) => { openSettings(f, w); f.setSettings({ wiping: true, wipePlus: true, wipeProgress: 0.9 }) } },

        { name: "document-privacy", setup: (f, w) => openSettings(f, w), then: (f, w) => settingsScreen(w).showDocument("privacy") },
        { name: "document-terms", setup: (f, w) => openSettings(f, w), then: (f, w) => settingsScreen(w).showDocument("terms") },
        { name: "document-link-error", setup: (f, w) => openSettings(f, w),
          then: (f, w) => { const d = settingsScreen(w).documentDialog; d.openExternal = () => false; d.show("privacy"); d.viewOnline() } },
        { name: "information", setup: (f, w) => { ready(f, sampleRooms); w.openInformation() } },
        { name: "information-contact", setup: (f, w) => { ready(f, sampleRooms); w.openInformation() },
          then: (f, w) => { const flick = w.navigator.currentItem.flick; flick.contentY = flick.contentHeight - flick.height } },
        { name: "arrange-rooms", setup: (f, w) => { openSettings(f, w); settingsScreen(w).row("Arrange Room").clicked() } },
        { name: "arrange-saving", setup: (f, w) => { openSettings(f, w); settingsScreen(w).row("Arrange Room").clicked() },
          then: (f, w) => w.navigator.currentItem.save() },
        { name: "licences", setup: (f, w) => { openSettings(f, w); settingsScreen(w).row("Open Source Licenses").clicked() } },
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
