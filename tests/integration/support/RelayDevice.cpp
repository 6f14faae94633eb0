/*
 * Builds one device's transport in dependency order. Secure-store settings come first. Next comes
 * the gate, built over the store, the Tor status and TLS trust. HTTP and WebSocket clients run
 * over the gate, then the relay client, crypto and the SyncService follow. The service's three
 * feeds are recorded into vectors. The free functions read the relay's environment and run SQL on
 * its database through the psql command line.
 */
#include "support/RelayDevice.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "settings/SettingsKeys.h"
#include "util/Uuid.h"

namespace qm::test {

RelayDevice::RelayDevice(boost::asio::any_io_executor executor, Timings timings)
    : RelayDevice(std::move(executor), Options{.timings = timings}) {}

RelayDevice::RelayDevice(boost::asio::any_io_executor executor, Options options) {
  const Timings timings = options.timings;
  // A device that has answered the network question: direct, or Tor when a proxy is given.
  store->values[std::string(keys::kTorChoiceMade)] = "true";
  // Tor counts as enabled exactly when a SOCKS port is given.
  store->values[std::string(keys::kTorEnabled)] = options.torSocksPort ? "true" : "false";
  // Each device gets a fresh UUID, so two devices in one test never share an id.
  store->values[std::string(keys::kDeviceId)] = newUuidV4();
  // Publishes a bootstrapped snapshot at 100 with the given port, as a running Tor would report
  // it.
  if (options.torSocksPort) {
    TorSnapshot snapshot;
    snapshot.state = TorState::bootstrapped;
    snapshot.progress = 100;
    snapshot.socksPort = *options.torSocksPort;
    tor->update(snapshot);
  }

  NetworkGate::Setup gateSetup;
  gateSetup.secureStore = store;
  gateSetup.tor = tor;
  gateSetup.tls = std::make_shared<TlsTrust>();
  if (options.trustedAuthorityPem) gateSetup.tls->addAuthority(*options.trustedAuthorityPem);
  gateSetup.timings = timings;
  gate = NetworkGate::create(std::move(gateSetup));
  // A direct device installs the gate with port 0.
  gate->install(options.torSocksPort ? *options.torSocksPort : 0);
  http = std::make_shared<HttpClient>(gate);
  webSockets = std::make_shared<WebSocketClient>(gate);
  RelayConfig config = RelayConfig::fromBuildAndEnvironment();
  // An explicit URL replaces only the address taken from the build and environment.
  if (options.relayUrl) config.url = *options.relayUrl;
  relay = std::make_shared<RelayClient>(config, http, webSockets, store, SystemClock::instance());
  crypto = std::make_unique<CryptoService>(workers, SettingsStore(store, timings));

  SyncService::Setup setup;
  setup.executor = executor;
  setup.relay = relay;
  setup.secureStore = store;
  setup.crypto = crypto.get();
  setup.tor = tor;
  // Connectivity is always reported as present.
  setup.hasConnectivity = []() -> boost::asio::awaitable<bool> { co_return true; };
  setup.timings = timings;
  sync = std::make_unique<SyncService>(std::move(setup));
  incomingSubscription_ = sync->incoming().subscribe([this](const nlohmann::json& item) { incoming.push_back(item); });
  stateSubscription_ = sync->connectionStates().subscribe([this](SyncConnectionState s) { states.push_back(s); });
  errorSubscription_ = sync->errors().subscribe([this](const RelayErrorItem& e) { errors.push_back(e); });
}

// Ends the three subscriptions before the SyncService goes, so the feeds stop appending to the
// vectors before the service and the other members are torn down.
RelayDevice::~RelayDevice() {
  incomingSubscription_.reset();
  stateSubscription_.reset();
  errorSubscription_.reset();
  sync.reset();
}

std::string relayDatabase() {
  const char* db = std::getenv("QUILLMERE_RELAY_DB");
  // Empty when unset; RelayFixture skips its tests on that.
  return db ? db : "";
}

std::uint16_t relayPort() {
  const char* url = std::getenv("QUILLMERE_RELAY_URL");
  if (!url) throw std::runtime_error("QUILLMERE_RELAY_URL is not set");
  const std::string text = url;
  return static_cast<std::uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
}

namespace {

// The psql command that runs one statement; the statement is the test's own text, quoted for
// the shell as one argument.
std::string psqlCommand(const std::string& options, const std::string& statement) {
  const std::string db = relayDatabase();
  if (db.empty()) throw std::runtime_error("QUILLMERE_RELAY_DB is not set");
  // Wraps the statement in single quotes and turns each inner quote into '\'' (close, escaped
  // quote, reopen), so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : statement) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // ON_ERROR_STOP makes psql exit non-zero on a failing statement, which is what both callers
  // check.
  return "psql " + options + " -v ON_ERROR_STOP=1 \"" + db + "\" -c " + quoted;
}

}  // namespace

void relaySql(const std::string& statement) {
  // -q and the discarded output keep the test log quiet; only the exit status matters.
  const std::string command = psqlCommand("-q", statement) + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("SQL failed: " + statement);
}

std::string relayQuery(const std::string& query) {
  // -A (unaligned) and -t (rows only) give the "|"-separated, header-free text that is returned.
  const std::string command = psqlCommand("-q -A -t", query);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run psql");
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // All output is read before closing, and a non-zero exit throws. Trailing line ends are then
  // stripped, so a count(*) query yields just "0".
  if (::pclose(pipe) != 0) throw std::runtime_error("SQL failed: " + query);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace qm::test
