/*
 * Writes the identity and an stunnel configuration into the object's temporary folder, then starts
 * stunnel4 with that configuration and waits until it listens on the port picked beforehand.
 */
#include "support/network/TlsFrontProcess.h"

#include <fstream>
#include <string>

namespace qm::test {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  // Truncates any earlier file; a failed open or write throws std::runtime_error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

TlsFrontProcess::TlsFrontProcess(const TestIdentity& identity, std::uint16_t targetPort) : port_(freeLoopbackPort()) {
  // The certificate and key go into one file, and the configuration names only that file, through
  // cert.
  writeFile(folder_ / "front.pem", identity.certificatePem + identity.privateKeyPem);
  // Foreground, no PID file, loopback on both sides; the service's name is only a label.
  writeFile(folder_ / "front.conf",
            "foreground = yes\n"
            "pid =\n"
            "debug = 4\n"
            "[relay]\n"
            "accept = 127.0.0.1:" + std::to_string(port_) + "\n"
            "connect = 127.0.0.1:" + std::to_string(targetPort) + "\n"
            "cert = " + (folder_ / "front.pem").string() + "\n");
  process_ = std::make_unique<HelperProcess>(std::vector<std::string>{"/usr/bin/stunnel4", (folder_ / "front.conf").string()},
                                             folder_ / "front.log");
  process_->waitUntilListening(port_);
}

}  // namespace qm::test
