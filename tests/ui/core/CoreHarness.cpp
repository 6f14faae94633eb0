/*
 * Starts and stops a real desktop core on a temporary profile for screen tests. The constructor
 * points the relay address at a loopback listener that answers nothing, and counts error buzzes
 * through a global haptic sink. start can first write values into the secure store, then launch
 * builds a new bridge, Tor status and core whose environment has short timings and an exit hook.
 * The vault helpers run coroutines on the core's loop through runWithHolders and return what those
 * coroutines captured by reference.
 */
#include "CoreHarness.h"

#include <QCoreApplication>
#include <QPointer>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/StateHolders.h"
#include "bridge/QtText.h"
#include "platform/FileSecureStore.h"
#include "protection/Haptics.h"
#include "util/Uuid.h"

namespace qm::ui::test {
namespace {

using namespace std::chrono_literals;

// Both folders sit under the same temporary directory on every call, so a restart finds the
// profile the previous run left.
Paths profilePaths(const QTemporaryDir& dir) {
  const std::filesystem::path root = dir.path().toStdString();
  return Paths(root / "profile", root / "appdata");
}

// Any name not matched here, including a misspelt one, maps to disabled.
TorState torStateOf(const QString& name) {
  if (name == QLatin1String("starting")) return TorState::starting;
  if (name == QLatin1String("bootstrapped")) return TorState::bootstrapped;
  if (name == QLatin1String("error")) return TorState::error;
  return TorState::disabled;
}

}  // namespace

CoreHarness::CoreHarness(QObject* parent) : QObject(parent) {
  if (!relayFromEnvironment_) {
    // The handler returns at once; relayConnections reports the acceptor's accepted() count.
    relay_.start([](boost::asio::ip::tcp::socket, std::size_t) -> boost::asio::awaitable<void> { co_return; });
    // Every relay request of the installation goes to the listener, which answers nothing.
    qputenv("QUILLMERE_RELAY_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(relay_.port()));
  }
  qputenv("QUILLMERE_ADDRESS_ECHO_URLS", QByteArray());
  // The sink is set globally and may be called after this harness is gone; through the weak
  // pointer, a buzz after that point is ignored.
  std::weak_ptr<std::atomic<int>> buzzes = errorBuzzes_;
  setHapticSink([buzzes](HapticSignal signal) {
    if (signal != HapticSignal::errorBuzz) return;
    if (auto count = buzzes.lock()) ++*count;
  });
}

CoreHarness::~CoreHarness() {
  // The core is stopped while the sink is still set; only then is the sink cleared.
  stop();
  setHapticSink({});
}

void CoreHarness::start(const QVariantMap& values) {
  // Any running installation ends before the store is written and a new one launched.
  stop();
  if (!values.isEmpty()) {
    const Paths paths = profilePaths(profile_);
    std::filesystem::create_directories(*paths.appFolder());
    // A private io_context runs until every write coroutine has finished, so all values are on
    // disk before launch opens the store.
    boost::asio::io_context io;
    auto store = std::make_shared<FileSecureStore>(*paths.secureStoreFile());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
      boost::asio::co_spawn(io, store->write(coreText(it.key()), coreText(it.value().toString())),
                            boost::asio::detached);
    }
    io.run();
  }
  launch();
}

void CoreHarness::restart() {
  stop();
  launch();
}

void CoreHarness::stop() {
  // The core was built on *bridge_, so it is destroyed before the bridge and the Tor status.
  core_.reset();
  bridge_.reset();
  tor_.reset();
}

void CoreHarness::launch() {
  // Each run starts with -1, meaning no exit was requested yet.
  exitCode_ = -1;
  bridge_ = std::make_unique<Bridge>();
  tor_ = std::make_shared<TorStatus>();
  DesktopCore::Options options;
  options.pinHashIterations = 1000;
  // The exit hook can fire after the harness is destroyed; the queued lambda checks the QPointer
  // before touching it.
  QPointer<CoreHarness> self(this);
  // The core calls this factory with its loop; it captures copies of the paths and the Tor status
  // pointer.
  options.environment = [paths = profilePaths(profile_), tor = tor_, self](boost::asio::any_io_executor loop) {
    auto store = std::make_shared<FileSecureStore>(*paths.secureStoreFile());
    AppEnvironment environment{std::move(loop), paths, store};
    environment.timings.initializeDelay = 1ms;
    environment.timings.networkChoiceDelay = 1ms;
    environment.timings.wipeCompleteHold = 1ms;
    environment.timings.duressExitDelay = 1ms;
    environment.timings.powerWipeExitDelay = 1ms;
    environment.timings.wipeServerIdentityLimit = 2s;
    environment.tor = tor;
    environment.exitProcess = [self](int code) {
      // Queuing on the application object puts the exit code and the exited signal on the UI
      // thread, whatever thread the core asks from.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, code] {
            if (!self) return;
            self->exitCode_ = code;
            Q_EMIT self->exited();
          },
          Qt::QueuedConnection);
    };
    return environment;
  };
  core_ = std::make_unique<DesktopCore>(*bridge_, std::move(options));
  core_->start();
  // Both the passlock flag and the locked flag start from startsLocked, so the window opens locked
  // exactly when the core does.
  bridge_->settings()->apply(SettingsSnapshot{.passlockEnabled = core_->startsLocked(), .locked = core_->startsLocked()});
  Q_EMIT restarted();
}

void CoreHarness::startNetworkChoice() {
  if (core_) core_->startNetworkChoice();
}

bool CoreHarness::exists(const QString& what) const {
  const Paths paths = profilePaths(profile_);
  if (what == QLatin1String("vault")) return std::filesystem::exists(paths.vaultFolder());
  if (what == QLatin1String("appData")) return std::filesystem::exists(*paths.appFolder());
  // Any other name, "store" included, checks the secure store file.
  return std::filesystem::exists(*paths.secureStoreFile());
}

void CoreHarness::setTor(const QString& state, int progress, const QString& exitIp) {
  if (!core_) return;
  // Starting from the current snapshot keeps every other field; an empty exitIp becomes nullopt.
  TorSnapshot snapshot = tor_->snapshot();
  snapshot.state = torStateOf(state);
  snapshot.progress = progress;
  snapshot.exitIp = exitIp.isEmpty() ? std::nullopt : std::optional(coreText(exitIp));
  // The update runs on the core's loop, where the core reads the Tor status.
  core_->callOnLoop([tor = tor_, snapshot] { tor->update(snapshot); });
}

int CoreHarness::addRelayRooms(int count) {
  if (!core_) return 0;
  int listed = 0;
  // listed is returned right after this call, so the result depends on runWithHolders having run
  // the coroutine to the end. With count 3 the rooms are named "Stored 1" to "Stored 3", and the
  // result also counts any rooms already stored.
  core_->runWithHolders([count, &listed](StateHolders& holders) -> boost::asio::awaitable<void> {
    DatabaseService& database = holders.services().database();
    const UtcTime now = SystemClock::instance().now();
    for (int i = 0; i < count; ++i) {
      Room room;
      room.id = newUuidV4();
      room.name = "Stored " + std::to_string(i + 1);
      room.createdAt = now;
      room.roomKeyRef = "master_secret_" + newUuidV4();
      room.status = std::string(room_status::kWaitingForPair);
      room.relaySecret = newUuidV4();
      room.isPublished = true;
      co_await database.saveRoom(std::move(room));
    }
    // The rooms were written straight to the database, so the registry only lists them after this
    // reload.
    co_await holders.rooms().loadRooms();
    listed = static_cast<int>(holders.rooms().rooms().size());
  });
  return listed;
}

QStringList CoreHarness::vaultTexts(const QString& roomId) {
  QStringList texts;
  if (!core_) return texts;
  core_->runWithHolders([id = coreText(roomId), &texts](StateHolders& holders) -> boost::asio::awaitable<void> {
    DatabaseService& database = holders.services().database();
    const std::optional<Room> room = co_await database.getRoom(id);
    const std::vector<Entry> entries = co_await database.getLatestEntries(id);
    for (const Entry& entry : entries) {
      const std::string text = co_await holders.timeline().displayText(entry, room);
      texts.append(qtText(text));
    }
  });
  return texts;
}

int CoreHarness::sendMessages(const QString& roomId, const QString& text, int count) {
  if (!core_) return 0;
  int accepted = 0;
  core_->runWithHolders([id = coreText(roomId), prefix = coreText(text), count,
                         &accepted](StateHolders& holders) -> boost::asio::awaitable<void> {
    // The room comes from the registry; an unknown id sends nothing and the result is 0.
    const std::optional<Room> room = holders.rooms().findRoom(id);
    if (!room) co_return;
    for (int i = 0; i < count; ++i) {
      std::optional<Entry> sent;
      std::string message = prefix + " " + std::to_string(i + 1);
      try {
        sent = co_await holders.timeline().send(*room, std::move(message));
      } catch (const OfflineLimitReached&) {
        co_return;
      }
      // A send that returns no entry is not counted, but the loop still goes on to the next
      // message.
      if (sent) ++accepted;
    }
  });
  return accepted;
}

void CoreHarness::setOfflineMode(bool enabled) {
  if (!core_) return;
  core_->runWithHolders([enabled](StateHolders& holders) -> boost::asio::awaitable<void> {
    // Without a network holder nothing changes.
    if (NetworkProvider* network = holders.network()) co_await network->setOfflineMode(enabled);
  });
}

}  // namespace qm::ui::test
