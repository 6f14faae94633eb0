// Runs the screen tests on a real installation (tst_*.qml beside this file) offscreen: each test
// makes a CoreHarness (a temporary profile) and puts the window's routes on its bridge.
#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include "CoreHarness.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class CoreTestSetup : public QObject {
  Q_OBJECT

 public:
  CoreTestSetup() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      QFile::setPermissions(runtimeDir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit());
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qmlRegisterType<qm::ui::test::CoreHarness>("QuillMere.Core", 1, 0, "CoreHarness");
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qm_ui_core_screens, CoreTestSetup)

#include "CoreTestMain.moc"
