// Runs the screen tests (tst_*.qml beside this file) offscreen, with the application's QML
// module, its Material style and the snapshot fixture available to them.
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include "QuickTestEnvironment.h"
#include "fixture/UiFixture.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class ScreenTestSetup : public QObject {
  Q_OBJECT

 public:
  ScreenTestSetup() {
    qm::ui::test::prepareQuickTestEnvironment(runtimeDir_);
    qm::ui::registerFixtureTypes();
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qm_ui_screens, ScreenTestSetup)

#include "QuickTestMain.moc"
