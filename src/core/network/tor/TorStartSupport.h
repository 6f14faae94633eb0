// What every Tor client does before it starts: create its state and cache folders (owner-only)
// and choose a free port for its SOCKS listener. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace qm {

// Creates both folders (and their parents) when missing and makes them owner-only (0700), as
// the client refuses folders others can read. Throws std::runtime_error for a relative path
// (there is no app-data folder) and when a folder cannot be made.
void prepareTorFolders(const std::filesystem::path& stateFolder, const std::filesystem::path& cacheFolder);

// Draws integers below 65535 until one is at least 1 and a listening TCP socket can be bound on
// 0.0.0.0 at that port (closed again at once). `draw` defaults to the secure random source.
// Gives up with std::runtime_error after a bounded number of draws.
std::uint16_t chooseSocksPort(const std::function<std::uint16_t()>& draw = {});

// Whether a listening socket can be bound on 0.0.0.0 at this port right now.
bool canListenOn(std::uint16_t port);

}  // namespace qm
