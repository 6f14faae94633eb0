// quillmere: the desktop application. Starts the installation on the core loop's thread, then
// opens the one window on the bridge; a failure before the window exists leaves only the fatal
// error page.
#include <exception>

#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

#include "app/AppStartup.h"
#include "app/DesktopCore.h"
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
  try {
    core.start();
  } catch (const std::exception& e) {
    return runFatalErrorPage(app, engine, qtText(qm::reportStartupCrash(e)));
  }

  QQuickStyle::setStyle(QStringLiteral("Material"));
  bridge.settings()->apply(SettingsSnapshot{.passlockEnabled = core.startsLocked(), .locked = core.startsLocked()});
  engine.setInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(&bridge)}});
  engine.load(QUrl(QStringLiteral("qrc:/QuillMere/qml/Main.qml")));
  if (engine.rootObjects().isEmpty()) {
    const std::runtime_error failure("the window could not be loaded");
    return runFatalErrorPage(app, engine, qtText(qm::reportStartupCrash(failure)));
  }
  return app.exec();
}
