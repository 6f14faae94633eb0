#include "support/RelayDevice.h"

#include <cstdlib>
#include <stdexcept>

#include "settings/SettingsKeys.h"
#include "util/Uuid.h"

namespace qm::test {

RelayDevice::RelayDevice(boost::asio::any_io_executor executor, Timings timings) {
  // A device that has answered the network question with "direct".
  store->values[std::string(keys::kTorChoiceMade)] = "true";
  store->values[std::string(keys::kTorEnabled)] = "false";
  store->values[std::string(keys::kDeviceId)] = newUuidV4();

  NetworkGate::Setup gateSetup;
  gateSetup.secureStore = store;
  gateSetup.tor = tor;
  gateSetup.tls = std::make_shared<TlsTrust>();
  gateSetup.timings = timings;
  gate = NetworkGate::create(std::move(gateSetup));
  http = std::make_shared<HttpClient>(gate);
  webSockets = std::make_shared<WebSocketClient>(gate);
  relay = std::make_shared<RelayClient>(RelayConfig::fromBuildAndEnvironment(), http, webSockets, store,
                                        SystemClock::instance());
  crypto = std::make_unique<CryptoService>(workers, SettingsStore(store, timings));

  SyncService::Setup setup;
  setup.executor = executor;
  setup.relay = relay;
  setup.secureStore = store;
  setup.crypto = crypto.get();
  setup.tor = tor;
  setup.hasConnectivity = []() -> boost::asio::awaitable<bool> { co_return true; };
  setup.timings = timings;
  sync = std::make_unique<SyncService>(std::move(setup));
  incomingSubscription_ = sync->incoming().subscribe([this](const nlohmann::json& item) { incoming.push_back(item); });
  stateSubscription_ = sync->connectionStates().subscribe([this](SyncConnectionState s) { states.push_back(s); });
  errorSubscription_ = sync->errors().subscribe([this](const RelayErrorItem& e) { errors.push_back(e); });
}

RelayDevice::~RelayDevice() {
  incomingSubscription_.reset();
  stateSubscription_.reset();
  errorSubscription_.reset();
  sync.reset();
}

std::string relayDatabase() {
  const char* db = std::getenv("QUILLMERE_RELAY_DB");
  return db ? db : "";
}

void relaySql(const std::string& statement) {
  const std::string db = relayDatabase();
  if (db.empty()) throw std::runtime_error("QUILLMERE_RELAY_DB is not set");
  // The statement is the test's own text; quote it for the shell as one argument.
  std::string quoted = "'";
  for (const char c : statement) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "psql -q -v ON_ERROR_STOP=1 \"" + db + "\" -c " + quoted + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("SQL failed: " + statement);
}

}  // namespace qm::test
