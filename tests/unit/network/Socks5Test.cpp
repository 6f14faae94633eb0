#include "network/detail/Socks5.h"

#include <gtest/gtest.h>

#include "network/NetworkError.h"

namespace qm::detail {
namespace {

TEST(Socks5Test, ConnectCarriesTheHostAsADomainName) {
  EXPECT_EQ(socks5Greeting(), (Bytes{5, 1, 0}));
  EXPECT_EQ(socks5ConnectRequest("relay.example", 443),
            (Bytes{5, 1, 0, 3, 13, 'r', 'e', 'l', 'a', 'y', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0x01, 0xBB}));
  // An address literal goes as text too: the proxy, not this machine, interprets it.
  EXPECT_EQ(socks5ConnectRequest("10.0.0.1", 80)[3], 3);
  EXPECT_THROW(socks5ConnectRequest("", 80), NetworkError);
  EXPECT_THROW(socks5ConnectRequest(std::string(256, 'a'), 80), NetworkError);
  EXPECT_EQ(socks5ConnectRequest(std::string(255, 'a'), 80).size(), 5u + 255u + 2u);
}

TEST(Socks5Test, MethodSelection) {
  EXPECT_EQ(socks5MethodProblem(5, 0), std::nullopt);
  EXPECT_TRUE(socks5MethodProblem(5, 0xFF).has_value());
  EXPECT_TRUE(socks5MethodProblem(5, 2).has_value());  // username/password was never offered
  EXPECT_TRUE(socks5MethodProblem(4, 0).has_value());
}

}  // namespace
}  // namespace qm::detail
