// Desktop benchmark, offscreen, against a bare Qt Quick window started the same way in the same
// run:
//  1. time to first frame: from main() to the window's first swapped frame, each window in a
//     process of its own (ours on a profile of 10 rooms and 10,000 entries, the bare one an empty
//     ApplicationWindow); median of the rounds, ours / bare. Ours shows its first frame before its
//     routes, as the application does, so it also reports when the home screen with every room
//     was first on screen, against the same bare first frame;
//  2. resident memory (VmRSS) of those processes once the window is shown and, for ours, the home
//     screen shows every room; ours / bare;
//  3. scrolling: the chat screen's message list holding 10,000 entries against a bare ListView of
//     10,000 text rows, scrolled one step per frame; the time from the step to the swapped frame
//     (layout, delegates, rendering), 95th percentile ours / bare, and how many of our frames
//     took 16 ms or more.
// Prints "RATIO <label>: <x>x ..." lines. QM_BENCH_QUICK=1 runs one small round (a smoke run that
// judges no time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "app/DesktopCore.h"
#include "app/WindowLoader.h"
#include "app/StateHolders.h"
#include "bridge/Bridge.h"
#include "platform/FileSecureStore.h"
#include "report/BenchResult.h"
#include "util/CoreLoop.h"
#include "util/Uuid.h"
#include "util/WaitUntil.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

namespace qm::ui {
namespace {

namespace asio = boost::asio;

bool quickRun() { return std::getenv("QM_BENCH_QUICK") != nullptr; }

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile95(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

Paths profilePaths(const std::filesystem::path& folder) { return Paths(folder / "profile", folder / "appdata"); }

// ---- the profile: 10 local rooms of 1,000 stored entries each, offline mode chosen

void fillProfile(const std::filesystem::path& folder, int rooms, int entriesPerRoom) {
  const Paths paths = profilePaths(folder);
  std::filesystem::create_directories(*paths.appFolder());
  CoreLoop loop;
  loop.start();
  auto store = std::make_shared<FileSecureStore>(*paths.secureStoreFile());
  loop.runSync([](std::shared_ptr<FileSecureStore> s) -> asio::awaitable<void> {
    co_await s->write("qm_tor_choice_made", "true");
    co_await s->write("qm_offline_mode_enabled", "true");
  }(store));
  AppEnvironment environment{loop.executor(), paths, store, Timings{}};
  auto services = loop.call([&] { return AppServices::create(environment); });
  loop.runSync([](AppServices& s) -> asio::awaitable<void> {
    co_await waitUntil(s, [&] { return s.initialized(); });
  }(*services));
  auto holders = loop.call([&] { return std::make_unique<StateHolders>(StateHolders::Setup{services, false, 1000}); });
  const UtcTime start = SystemClock::instance().now() - std::chrono::hours(24);
  for (int r = 0; r < rooms; ++r) {
    const Room room = *loop.runSync(holders->rooms().createRoom("Room " + std::to_string(r + 1), true));
    std::vector<Entry> entries;
    for (int i = 0; i < entriesPerRoom; ++i) {
      Entry entry;
      entry.id = newUuidV4();
      entry.roomId = room.id;
      entry.ciphertext = "c";
      entry.nonce = "n";
      entry.createdAt = start + std::chrono::milliseconds(i * 10);
      entry.updatedAt = entry.createdAt;
      entry.deviceId = i % 2 ? "peer-device" : services->deviceIdOrUnknown();
      entry.syncState = sync_state::kOnRelay;
      entry.isSynced = true;
      entry.serverSeq = i + 1;
      entry.sequenceNumber = i + 1;
      entry.roomKeyRef = room.roomKeyRef;
      entry.decryptedContent = "message number " + std::to_string(i) + " of a long conversation";
      entries.push_back(std::move(entry));
    }
    loop.runSync(services->database().upsertRemoteEntries(std::move(entries)));
  }
  loop.call([&] {
    holders.reset();
    services.reset();
  });
  loop.drain(std::chrono::seconds(3));
  loop.stop();
}

// ---- child processes: one window each, reporting "FRAME <ms>", "HOME <ms>" (ours) and "RSS <kB>"

// Prints the first frame's time, then the resident memory once `settled` holds (checked every
// 10 ms), and quits.
void reportWindow(QQuickWindow* window, const QElapsedTimer& sinceStart, std::function<bool()> settled) {
  auto first = std::make_shared<bool>(true);
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&sinceStart, first] {
    if (!*first) return;
    *first = false;
    std::printf("FRAME %.2f\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e6);
  }, Qt::DirectConnection);
  auto* poll = new QTimer(window);
  QObject::connect(poll, &QTimer::timeout, window, [poll, settled = std::move(settled)] {
    if (!settled()) return;
    poll->stop();
    std::printf("RSS %ld\n", residentKilobytes());
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  poll->start(10);
}

int runBareWindow(QGuiApplication& app, const QElapsedTimer& sinceStart) {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.loadData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 440; height: 780; visible: true;"
                  " title: \"bare\" }\n");
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  if (!window) return 1;
  bool framed = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&framed] { framed = true; });
  reportWindow(window, sinceStart, [&framed] { return framed; });
  return app.exec();
}

int runOurWindow(QGuiApplication& app, const QElapsedTimer& sinceStart, const std::filesystem::path& folder,
                 int rooms) {
  Bridge bridge;
  DesktopCore::Options options;
  options.environment = [paths = profilePaths(folder)](asio::any_io_executor loop) {
    auto store = std::make_shared<FileSecureStore>(*paths.secureStoreFile());
    return AppEnvironment{std::move(loop), paths, store};
  };
  DesktopCore core(bridge, std::move(options));
  // As main() does: the window compiles on the engine's loader thread while the core starts.
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  WindowLoader loader(engine, QUrl(QStringLiteral("qrc:/QuillMere/qml/Main.qml")));
  core.start();
  // How much of our first frame the installation's start-up takes.
  std::printf("CORE %.2f\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e6);
  bridge.settings()->apply(SettingsSnapshot{});
  const std::unique_ptr<QObject> root = loader.create(bridge);
  // Until here: the start-up and whatever of the compilation it did not cover, then the window's
  // objects; the rest of the first frame is layout and rendering.
  std::printf("CREATED %.2f\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e6);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(loader.errorString()));
    return 1;
  }
  // The home screen is on screen from the first frame swapped once the routes exist and its grid
  // holds every room.
  const auto homeComplete = [window, rooms] {
    auto* routes = window->property("routes").value<QObject*>();
    if (!routes) return false;
    QVariant home;
    QMetaObject::invokeMethod(routes, "homeScreen", Q_RETURN_ARG(QVariant, home));
    auto* homeScreen = home.value<QObject*>();
    auto* grid = homeScreen ? homeScreen->property("roomGrid").value<QObject*>() : nullptr;
    return grid && grid->property("count").toInt() == rooms;
  };
  bool homeShown = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (homeShown || !homeComplete()) return;
    homeShown = true;
    std::printf("HOME %.2f\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e6);
  });
  reportWindow(window, sinceStart, [&] { return homeShown && bridge.rooms()->loaded(); });
  return app.exec();
}

// Scrolls `list` (a ListView) one step per frame and prints "STEP <ms>" for every frame.
int runScroll(QGuiApplication& app, bool ours, int entries) {
  QQuickStyle::setStyle(QStringLiteral("Material"));
  Bridge bridge;
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  if (ours) {
    TimelineSnapshot snapshot;
    snapshot.roomId = QStringLiteral("bench");
    snapshot.loaded = true;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < entries; ++i) {
      EntryItem item;
      item.id = QString::number(i);
      item.createdAt = start.addSecs(-i);
      item.isOwn = i % 2 == 0;
      item.syncState = 2;
      item.ackState = 1;
      item.text = QStringLiteral("message number %1 of a long conversation").arg(i);
      snapshot.entries.append(item);
    }
    bridge.timeline()->apply(snapshot);
    component.setData("import QtQuick\nimport QuillMere\nWindow { id: w; required property Bridge bridge;"
                      " width: 440; height: 780; visible: true; property alias list: messages.list;"
                      " MessageList { id: messages; anchors.fill: parent; bridge: w.bridge } }\n",
                      QUrl());
  } else {
    component.setData("import QtQuick\nimport QtQuick.Controls\nWindow { width: 440; height: 780; visible: true;"
                      " property alias list: list;"
                      " ListView { id: list; anchors.fill: parent; model: " +
                          QByteArray::number(entries) +
                          "; delegate: Rectangle { width: ListView.view.width; height: 64; color: index % 2 ? \"#333\" : \"#444\";"
                          " Label { anchors.centerIn: parent; text: \"message number \" + index + \" of a long conversation\" } } } }\n",
                      QUrl());
  }
  QObject* root = component.createWithInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
  auto* window = qobject_cast<QQuickWindow*>(root);
  if (!window) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  auto* list = root->property("list").value<QQuickItem*>();
  const int frames = quickRun() ? 60 : 600;
  int done = -1;  // the first frame only shows the list
  double direction = 1;
  QElapsedTimer step;
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (done >= 0) std::printf("STEP %.3f\n", static_cast<double>(step.nsecsElapsed()) / 1e6);
    if (++done == frames) {
      std::fflush(stdout);
      QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
      return;
    }
    // A fast flick: 90 pixels a frame, turning back at either end of the list.
    const double y = list->property("contentY").toDouble();
    const double top = list->property("originY").toDouble();
    const double bottom = top + list->property("contentHeight").toDouble() - list->height();
    if ((direction > 0 && y + 90 > bottom) || (direction < 0 && y - 90 < top)) direction = -direction;
    QMetaObject::invokeMethod(window, [&, y] {
      step.restart();
      list->setProperty("contentY", y + direction * 90);
    }, Qt::QueuedConnection);
  }, Qt::DirectConnection);
  const int status = app.exec();
  delete root;
  return status;
}

// ---- the parent: runs the children and compares

struct ChildResult {
  double coreMs = -1;
  double createdMs = -1;
  double frameMs = -1;
  double homeMs = -1;
  double rssKb = -1;
  std::vector<double> steps;
};

ChildResult runChild(const QStringList& arguments) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  child.waitForFinished(300000);
  ChildResult result;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.startsWith("CORE ")) result.coreMs = line.mid(5).toDouble();
    if (line.startsWith("CREATED ")) result.createdMs = line.mid(8).toDouble();
    if (line.startsWith("FRAME ")) result.frameMs = line.mid(6).toDouble();
    if (line.startsWith("HOME ")) result.homeMs = line.mid(5).toDouble();
    if (line.startsWith("RSS ")) result.rssKb = line.mid(4).toDouble();
    if (line.startsWith("STEP ")) result.steps.push_back(line.mid(5).toDouble());
  }
  if (child.exitCode() != 0) std::fprintf(stderr, "child %s ended with %d\n", qPrintable(arguments.join(' ')), child.exitCode());
  return result;
}

int runParent() {
  const bool quick = quickRun();
  const int rooms = 10;
  const int entriesPerRoom = quick ? 50 : 1000;
  const int rounds = quick ? 1 : 5;
  char pattern[] = "/tmp/qm-ui-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  fillProfile(folder, rooms, entriesPerRoom);

  std::vector<double> ourFrames, ourHomes, bareFrames, ourRss, bareRss, ourCore, ourCreated;
  for (int round = 0; round < rounds; ++round) {
    const ChildResult bare = runChild({QStringLiteral("--child"), QStringLiteral("bare")});
    const ChildResult ours = runChild({QStringLiteral("--child"), QStringLiteral("ours"),
                                       QString::fromStdString(folder.string()), QString::number(rooms)});
    if (bare.frameMs < 0 || ours.frameMs < 0 || ours.homeMs < 0 || bare.rssKb < 0 || ours.rssKb < 0) {
      std::filesystem::remove_all(folder);
      return 1;
    }
    bareFrames.push_back(bare.frameMs);
    ourFrames.push_back(ours.frameMs);
    ourHomes.push_back(ours.homeMs);
    ourCore.push_back(ours.coreMs);
    ourCreated.push_back(ours.createdMs);
    bareRss.push_back(bare.rssKb);
    ourRss.push_back(ours.rssKb);
  }
  std::filesystem::remove_all(folder);
  std::printf("RATIO time to first frame: %.2fx (ours %.0f ms with %d rooms and %d entries: the installation's "
              "start-up done at %.0f ms, the window made at %.0f ms; bare window %.0f ms; median of %d)\n",
              median(ourFrames) / median(bareFrames), median(ourFrames), rooms, rooms * entriesPerRoom, median(ourCore),
              median(ourCreated), median(bareFrames), rounds);
  std::printf("RATIO home screen on screen / bare first frame: %.2fx (ours %.0f ms; median of %d)\n",
              median(ourHomes) / median(bareFrames), median(ourHomes), rounds);
  std::printf("RATIO resident memory: %.2fx (ours %.0f MiB, bare window %.0f MiB; median of %d)\n",
              median(ourRss) / median(bareRss), median(ourRss) / 1024, median(bareRss) / 1024, rounds);
  using bench::Target;
  bench::emitResult({"ui: time to first frame, " + std::to_string(rooms * entriesPerRoom) + " entries / bare window (median of " +
                         std::to_string(rounds) + ")",
                     median(ourFrames), median(bareFrames), "ms", Target::ratioAtMost(1.5)});
  bench::emitResult({"ui: home screen with its rooms on screen / bare window's first frame", median(ourHomes),
                     median(bareFrames), "ms", Target::none()});
  bench::emitResult({"ui: resident memory / bare window (median of " + std::to_string(rounds) + ")", median(ourRss) / 1024,
                     median(bareRss) / 1024, "MiB", Target::ratioAtMost(1.5)});

  const int entries = quick ? 500 : 10'000;
  const ChildResult bareScroll = runChild({QStringLiteral("--child"), QStringLiteral("scroll-bare"), QString::number(entries)});
  const ChildResult ourScroll = runChild({QStringLiteral("--child"), QStringLiteral("scroll-ours"), QString::number(entries)});
  if (bareScroll.steps.empty() || ourScroll.steps.empty()) return 1;
  const auto slow = std::count_if(ourScroll.steps.begin(), ourScroll.steps.end(), [](double ms) { return ms >= 16; });
  std::printf("RATIO scroll step, 95th percentile: %.2fx (ours %.2f ms, bare list %.2f ms; %zu frames; ours at or over 16 ms: %ld, "
              "slowest %.2f ms)\n",
              percentile95(ourScroll.steps) / percentile95(bareScroll.steps), percentile95(ourScroll.steps),
              percentile95(bareScroll.steps), ourScroll.steps.size(), static_cast<long>(slow),
              *std::max_element(ourScroll.steps.begin(), ourScroll.steps.end()));
  bench::emitResult({"ui: scroll step p95, " + std::to_string(entries) + " entries / bare list",
                     percentile95(ourScroll.steps), percentile95(bareScroll.steps), "ms", Target::atMost(16)});
  return 0;
}

}  // namespace
}  // namespace qm::ui

int main(int argc, char** argv) {
  using namespace qm::ui;
  QElapsedTimer sinceStart;
  sinceStart.start();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 2 && args[0] == "--child") {
      QGuiApplication app(argc, argv);
      QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
      if (args[1] == "bare") return runBareWindow(app, sinceStart);
      if (args[1] == "ours" && args.size() == 4) return runOurWindow(app, sinceStart, args[2], std::stoi(args[3]));
      if (args[1] == "scroll-ours" && args.size() == 3) return runScroll(app, true, std::stoi(args[2]));
      if (args[1] == "scroll-bare" && args.size() == 3) return runScroll(app, false, std::stoi(args[2]));
      return 2;
    }
    QCoreApplication app(argc, argv);
    return runParent();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ui bench failed: %s\n", e.what());
    return 1;
  }
}
