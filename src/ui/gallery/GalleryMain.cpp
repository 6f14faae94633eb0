// qm_ui_gallery: renders every screen and dialog of the window in its key states, from
// snapshot data alone, to PNG files (one per scene of Scenes.qml), offscreen. Exits non-zero
// when a scene could not be built or the QML reported a warning while rendering, so a broken
// screen fails the build of the gallery and its test.
#include <cstdio>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include "fixture/UiFixture.h"

// Imports the statically linked QuillMere QML module, so the qrc:/QuillMere files below resolve.
Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

namespace {

// QML warnings over the whole run; any nonzero count makes main return 1 even when every PNG was
// written.
int warnings = 0;
// Set from qInstallMessageHandler's return in main; each message is passed on, so counted warnings
// are still printed.
QtMessageHandler previousHandler = nullptr;

// Counts what the screens' QML reports (binding errors, loops, failed lookups); the platform's
// own chatter does not count.
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A message counts as QML when its source file or a location prefix in its text, such as
  // Main.qml:12:, names a .qml file.
  const bool fromQml = QString::fromUtf8(context.file ? context.file : "").contains(QLatin1String(".qml")) ||
                       message.contains(QLatin1String(".qml:"));
  // Debug and info are ignored; warnings, criticals and fatals from QML each add one.
  if (type != QtDebugMsg && type != QtInfoMsg && fromQml) ++warnings;
  previousHandler(type, context, message);
}

// Spins a local event loop instead of sleeping, so timers, animations and rendering keep running
// while the scene settles.
void wait(int millis) {
  QEventLoop loop;
  QTimer::singleShot(millis, &loop, &QEventLoop::quit);
  loop.exec();
}

QObject* createWindow(QQmlEngine& engine, const QJSValue& scene, qm::ui::UiFixture& fixture) {
  const QString page = scene.property(QStringLiteral("page")).toString();
  QVariantMap properties;
  QString url = QStringLiteral("qrc:/QuillMere/qml/Main.qml");
  if (page == QLatin1String("FatalErrorWindow")) {
    url = QStringLiteral("qrc:/QuillMere/qml/FatalErrorWindow.qml");
    properties.insert(QStringLiteral("message"), scene.property(QStringLiteral("message")).toString());
  } else {
    properties.insert(QStringLiteral("bridge"), QVariant::fromValue(fixture.bridge()));
  }
  QQmlComponent component(&engine, QUrl(url));
  QObject* window = component.createWithInitialProperties(properties);
  if (!window) std::fprintf(stderr, "ui_gallery: %s\n", qPrintable(component.errorString()));
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime folder; without a session there is none.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    // Owner-only permissions; runtimeDir lives until main returns, so the folder outlasts the
    // application object.
    QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  }
  QGuiApplication app(argc, argv);
  // A fixed locale keeps dates and numbers in the images the same whatever the host's settings.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  qm::ui::registerFixtureTypes();
  previousHandler = qInstallMessageHandler(countWarnings);

  // The first argument overrides the build-time output folder; mkpath also succeeds on an existing
  // one.
  const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QM_GALLERY_DIR);
  QDir().mkpath(outputDir);

  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent scenesComponent(&engine, QUrl(QStringLiteral("qrc:/gallery/Scenes.qml")));
  std::unique_ptr<QObject> scenes(scenesComponent.create());
  if (!scenes) {
    std::fprintf(stderr, "ui_gallery: %s\n", qPrintable(scenesComponent.errorString()));
    return 1;
  }
  const QJSValue list = scenes->property("scenes").value<QJSValue>();
  const int count = list.property(QStringLiteral("length")).toInt();
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const QJSValue scene = list.property(static_cast<quint32>(i));
    const QString name = scene.property(QStringLiteral("name")).toString();
    // A fresh fixture per scene keeps one scene's state out of the next; C++ ownership stops the
    // JS collector deleting it once it is passed to script below.
    qm::ui::UiFixture fixture;
    QQmlEngine::setObjectOwnership(&fixture, QQmlEngine::CppOwnership);
    std::unique_ptr<QObject> object(createWindow(engine, scene, fixture));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
      ++failures;
      continue;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Height is read alongside width and comes out as 0 when the scene leaves it out; without
    // width the window keeps its QML size.
    if (scene.hasProperty(QStringLiteral("width"))) {
      window->resize(scene.property(QStringLiteral("width")).toInt(), scene.property(QStringLiteral("height")).toInt());
    }
    const QJSValueList arguments{engine.toScriptValue(&fixture), engine.toScriptValue(static_cast<QObject*>(window))};
    // Runs setup, then then, each after 250 ms of settling; a missing step is skipped, and a
    // thrown error counts as a failure while the scene is still saved.
    for (const char* step : {"setup", "then"}) {
      QJSValue function = scene.property(QString::fromLatin1(step));
      if (!function.isCallable()) continue;
      wait(250);
      const QJSValue result = function.call(arguments);
      if (result.isError()) {
        std::fprintf(stderr, "ui_gallery: %s: %s\n", qPrintable(name), qPrintable(result.toString()));
        ++failures;
      }
    }
    wait(700);  // dialog, sheet and caption transitions end within this
    // The index is zero-padded to two digits so files sort in scene order: the third scene, named
    // Chat, becomes 03-Chat.png.
    const QString file = QDir(outputDir).filePath(QStringLiteral("%1-%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(name));
    if (!window->grabWindow().save(file)) {
      std::fprintf(stderr, "ui_gallery: could not write %s\n", qPrintable(file));
      ++failures;
    }
  }
  std::printf("ui_gallery: %d scenes written to %s\n", count - failures, qPrintable(outputDir));
  if (warnings > 0) std::fprintf(stderr, "ui_gallery: QML reported %d warnings\n", warnings);
  return failures == 0 && warnings == 0 ? 0 : 1;
}
