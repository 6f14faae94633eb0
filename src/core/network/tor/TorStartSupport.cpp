/*
 * Gets a Tor client ready to start by creating its state and cache folders, restricted to the
 * owner, and by choosing a SOCKS port. The port is found by drawing random candidates and
 * test-binding each one. prepareTorFolders handles the state folder first, so a failure there
 * leaves the cache folder untouched. chooseSocksPort takes candidates from an injected draw or
 * from drawBelow65535 and keeps the first one that canListenOn accepts.
 */
#include "network/tor/TorStartSupport.h"

#include <array>
#include <stdexcept>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "util/Random.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Enough draws that only a machine with nearly every port taken gives up.
constexpr int kMaxPortDraws = 200;

std::uint16_t drawBelow65535() {
  for (;;) {
    std::array<std::uint8_t, 2> bytes{};
    fillRandom(bytes.data(), bytes.size());
    // The first byte is the high byte. For example, bytes 1 and 2 give 1*256+2 = 258.
    const auto value = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    // Rejecting the one value above the range keeps the draw uniform.
    if (value != 65535) return value;
  }
}

void prepareFolder(const fs::path& folder) {
  // A relative path would land wherever the process happens to run.
  if (!folder.is_absolute()) throw std::runtime_error("No app-data folder for Tor's state and cache");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error("Cannot create " + folder.string() + ": " + error.message());
  // With replace, an existing folder that had group or other bits ends up with exactly owner read,
  // write and execute.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw std::runtime_error("Cannot restrict " + folder.string() + ": " + error.message());
}

}  // namespace

void prepareTorFolders(const fs::path& stateFolder, const fs::path& cacheFolder) {
  prepareFolder(stateFolder);
  prepareFolder(cacheFolder);
}

bool canListenOn(std::uint16_t port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(asio::ip::tcp::v4(), error);
  if (error) return false;
  acceptor.bind({asio::ip::address_v4::any(), port}, error);
  if (error) return false;
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  return !error;
}

std::uint16_t chooseSocksPort(const std::function<std::uint16_t()>& draw) {
  for (int i = 0; i < kMaxPortDraws; ++i) {
    const std::uint16_t candidate = draw ? draw() : drawBelow65535();
    // Zero and 65535 are refused even when they come from an injected draw, so such a value only
    // uses up one of the kMaxPortDraws attempts.
    if (candidate >= 1 && candidate < 65535 && canListenOn(candidate)) return candidate;
  }
  throw std::runtime_error("No free port for the Tor SOCKS listener");
}

}  // namespace qm
