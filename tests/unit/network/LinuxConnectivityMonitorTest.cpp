/*
 * Checks Linux connectivity classification. classifyInterfaces counts only interfaces that are up,
 * running, not loopback and hold a routable address, and reports each kind once in a fixed order.
 * The live scan and the monitor are then checked against that classification on this host.
 */
#include "network/LinuxConnectivityMonitor.h"

#include <gtest/gtest.h>

#include "support/LoopTest.h"

namespace qm {
namespace {

// Builds an interface that passes every check; the test then clears one field per variant.
InterfaceInfo live(std::string name) {
  InterfaceInfo info;
  info.name = std::move(name);
  info.up = info.running = info.routableAddress = true;
  return info;
}

TEST(LinuxConnectivityTest, OnlyAnInterfaceThatIsUpWithARoutableAddressCounts) {
  InterfaceInfo loopback = live("lo");
  loopback.loopback = true;
  InterfaceInfo down = live("eth0");
  down.up = false;
  InterfaceInfo noCarrier = live("eth1");
  noCarrier.running = false;
  InterfaceInfo linkLocalOnly = live("eth2");
  linkLocalOnly.routableAddress = false;
  InterfaceInfo ethernet = live("enp3s0");
  ethernet.etherType = true;
  InterfaceInfo wifi = live("wlan0");
  wifi.wireless = true;
  wifi.etherType = true;
  InterfaceInfo tunnel = live("wg0");
  tunnel.pointToPoint = true;

  const Connectivity none{ConnectionKind::none};
  EXPECT_EQ(classifyInterfaces({}), none);
  // Loopback, down, no carrier and link-local only each fail one check, so none of them counts.
  EXPECT_EQ(classifyInterfaces({loopback, down, noCarrier, linkLocalOnly}), none);
  EXPECT_EQ(classifyInterfaces({loopback, wifi}), (Connectivity{ConnectionKind::wifi}));
  // Input order and duplicates do not matter, since kinds come out as ethernet, wifi, vpn. A
  // wireless interface counts as wifi even with etherType set, and a point-to-point one counts as
  // vpn.
  EXPECT_EQ(classifyInterfaces({tunnel, wifi, ethernet, ethernet}),
            (Connectivity{ConnectionKind::ethernet, ConnectionKind::wifi, ConnectionKind::vpn}));
  EXPECT_FALSE(hasConnectivity(classifyInterfaces({loopback})));
  EXPECT_FALSE(hasConnectivity({}));
}

TEST(LinuxConnectivityTest, ScanSeesTheLoopbackInterface) {
  // Relies on the host having a loopback interface that is up.
  const auto interfaces = scanInterfaces();
  const auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const auto& i) { return i.loopback; });
  ASSERT_NE(lo, interfaces.end());
  EXPECT_TRUE(lo->up);
}

class LinuxConnectivityMonitorTest : public test::LoopTest {};

TEST_F(LinuxConnectivityMonitorTest, ReportsWhatTheScanSees) {
  auto monitor = call([&] { return std::make_shared<LinuxConnectivityMonitor>(executor()); });
  // Compares with a fresh scan, so the result holds only while the host's interfaces stay
  // unchanged during the test.
  EXPECT_EQ(run(monitor->check()), classifyInterfaces(scanInterfaces()));
  call([&] { monitor.reset(); });
}

}  // namespace
}  // namespace qm
