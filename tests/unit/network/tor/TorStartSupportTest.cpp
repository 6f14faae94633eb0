/*
 * Tests the two helpers that prepare a Tor start: picking a SOCKS port from a draw function and
 * creating the state and cache folders. The port test holds one port with an acceptor and scripts
 * the draws so that zero and the held port are passed over. The folder test first widens an
 * existing folder's permissions, then checks that both folders end up owner-only.
 */
#include "network/tor/TorStartSupport.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/TempDir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

TEST(TorStartSupportTest, ThePortIsTheFirstDrawAboveZeroThatCanListen) {
  // Hold a port so that the draw meets one that is taken.
  boost::asio::io_context io;
  // Binding to port 0 lets the system pick a free port, which stays in use while the acceptor
  // lives, so the draw of takenPort below meets a port that is taken.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::any(), 0});
  const auto takenPort = taken.local_endpoint().port();
  std::uint16_t free = 0;
  // Scans upward from 20000 for a port other than takenPort that can listen; this is the value
  // chooseSocksPort must return.
  for (std::uint16_t candidate = 20000; free == 0; ++candidate) {
    if (candidate != takenPort && canListenOn(candidate)) free = candidate;
  }
  const std::vector<std::uint16_t> draws = {0, takenPort, free, 1};
  std::size_t next = 0;
  EXPECT_EQ(chooseSocksPort([&] { return draws.at(next++); }), free);
  // Exactly three draws are used: 0 and takenPort are rejected, free is accepted, and the trailing
  // 1 is never read.
  EXPECT_EQ(next, 3u);

  // A draw that only ever yields zero must end in std::runtime_error, so chooseSocksPort gives up
  // after some number of draws.
  EXPECT_THROW(chooseSocksPort([] { return std::uint16_t{0}; }), std::runtime_error);
  // With no draw supplied, a default one is used, and the result is only checked to lie in
  // 1..65534.
  const std::uint16_t random = chooseSocksPort();
  EXPECT_GE(random, 1);
  EXPECT_LT(random, 65535);
}

TEST(TorStartSupportTest, FoldersAreOwnerOnlyAndNeedAnAbsolutePlace) {
  test::TempDir folder;
  // An existing folder that others could read is narrowed too.
  fs::create_directories(folder / "app" / "tor_cache");
  // perms::all is 0777, so the folder starts open to everyone.
  fs::permissions(folder / "app" / "tor_cache", fs::perms::all);
  prepareTorFolders(folder / "app" / "tor_state", folder / "app" / "tor_cache");
  for (const char* name : {"tor_state", "tor_cache"}) {
    EXPECT_EQ(fs::status(folder / "app" / name).permissions() & fs::perms::all, fs::perms::owner_all) << name;
  }
  // Relative paths are refused with std::runtime_error.
  EXPECT_THROW(prepareTorFolders("tor_state", "tor_cache"), std::runtime_error);
}

}  // namespace
}  // namespace qm
