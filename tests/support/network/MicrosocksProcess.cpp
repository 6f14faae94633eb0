#include "support/network/MicrosocksProcess.h"

namespace qm::test {

MicrosocksProcess::MicrosocksProcess() : port_(freeLoopbackPort()) {
  process_ = std::make_unique<HelperProcess>(
      std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)}, folder_ / "microsocks.log");
  process_->waitUntilListening(port_);
}

std::vector<std::string> MicrosocksProcess::connectedTargets() const {
  // Its report line: "client[4] 127.0.0.1: connected to localhost:18777".
  static constexpr std::string_view kMarker = ": connected to ";
  std::vector<std::string> targets;
  for (const auto& line : process_->outputLines()) {
    const auto at = line.find(kMarker);
    // Keeps the rest of the line after the marker; the example line above gives "localhost:18777".
    if (at != std::string::npos) targets.push_back(line.substr(at + kMarker.size()));
  }
  return targets;
}

}  // namespace qm::test
