// quillmere: the desktop application. Starts the installation on the core loop's thread, then
// opens the one window on the bridge; a failure before the window exists leaves only the fatal
// error page.
#include <exception>
#include <memory>
#include <stdexcept>

#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "app/AppStartup.h"
#include "app/DesktopCore.h"
#include "app/WindowLoader.h"
#include "bridge/Bridge.h"
#include "bridge/QtText.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

namespace {

int runFatalErrorPage(QGuiApplication& app, QQmlApplicationEngine& engine, const QString& message) {
  engine.setInitialProperties({{QStringLiteral("message"), message}});
  engine.load(QUrl(QStringLiteral("qrc:/QuillMere/qml/FatalErrorWindow.qml")));
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qm::ui;
  // Portrait orientation and transparent system bars do not apply to a desktop window.
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("QuillMere"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

  Bridge bridge;
  DesktopCore core(bridge);
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQuickStyle::setStyle(QStringLiteral("Material"));
  // The window compiles on the engine's loader thread while this thread waits for the start-up.
  WindowLoader loader(engine, QUrl(QStringLiteral("qrc:/QuillMere/qml/Main.qml")));
  try {
    core.start();
  } catch (const std::exception& e) {
    return runFatalErrorPage(app, engine, qtText(qm::reportStartupCrash(e)));
  }

  bridge.settings()->apply(SettingsSnapshot{.passlockEnabled = core.startsLocked(), .locked = core.startsLocked()});
  const std::unique_ptr<QObject> window = loader.create(bridge);
  if (!window) {
    const std::runtime_error failure("the window could not be loaded");
    return runFatalErrorPage(app, engine, qtText(qm::reportStartupCrash(failure)));
  }
  core.startNetworkChoice();
  return app.exec();
}
