// Runs the screen tests on a real installation (tst_*.qml beside this file) offscreen: each test
// makes a CoreHarness (a temporary profile) and puts the window's routes on its bridge.
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include "CoreHarness.h"
#include "QuickTestEnvironment.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class CoreTestSetup : public QObject {
  Q_OBJECT

 public:
  CoreTestSetup() {
    qm::ui::test::prepareQuickTestEnvironment(runtimeDir_);
    qmlRegisterType<qm::ui::test::CoreHarness>("QuillMere.Core", 1, 0, "CoreHarness");
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qm_ui_core_screens, CoreTestSetup)

#include "CoreTestMain.moc"
