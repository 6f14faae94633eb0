#include "network/DirectAddressLookup.h"

#include "network/AddressEcho.h"
#include "network/HttpClient.h"
#include "network/NetworkGate.h"
#include "network/NetworkLimits.h"
#include "network/Url.h"
#include "util/Spawn.h"

namespace qm {

DirectAddressLookup::DirectAddressLookup(std::vector<std::string> urls) : urls_(std::move(urls)) {
  for (const auto& text : urls_) {
    if (auto url = parseUrl(text)) hosts_.push_back(url->host);
  }
}

bool DirectAddressLookup::isLookupHost(std::string_view host) const {
  for (const auto& known : hosts_) {
    if (known == host) return true;
  }
  return false;
}

void DirectAddressLookup::startIfNeeded(std::shared_ptr<NetworkGate> gate, boost::asio::any_io_executor executor) {
  if (directPublicIp_ || inFlight_) return;
  inFlight_ = true;
  spawnDetached(executor, run(std::move(gate)), "NetworkGate: direct-address lookup");
}

boost::asio::awaitable<void> DirectAddressLookup::run(std::shared_ptr<NetworkGate> gate) {
  DirectAddressLookup& self = gate->directAddress();
  for (const auto& url : self.urls_) {
    try {
      // A new client per service, created under the current gate like any other client.
      HttpClient client(gate);
      HttpRequest request;
      request.url = url;
      request.openLimit = gate->timings().addressLookupStep;
      request.responseLimit = gate->timings().addressLookupStep;
      request.maxBodyBytes = limits::kMaxAddressEchoBytes;
      const HttpResponse response = co_await client.request(std::move(request));
      // Only a direct connection sees the direct address; an answer that travelled through Tor
      // (the mode changed meanwhile) would be the exit's.
      if (response.mode != GateMode::direct) continue;
      if (auto address = acceptAddressEcho(response.status, response.body)) {
        self.directPublicIp_ = std::move(*address);
        break;
      }
    } catch (const std::exception&) {
      // Errors of the lookup are swallowed; the next service is tried.
    }
  }
  self.inFlight_ = false;
}

}  // namespace qm
