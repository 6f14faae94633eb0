// Runs Qt Quick tests (tst_*.qml in QUICK_TEST_SOURCE_DIR) offscreen against the relay that
// scripts/with-relay started for the whole run: every CoreHarness is a real installation on its
// own temporary profile and reaches that relay; RelayControl changes the relay's settings and
// holds its gateway. Built once per test folder, named by QM_QUICK_TEST_NAME.
#include <cstdio>
#include <cstdlib>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include "CoreHarness.h"
#include "QuickTestEnvironment.h"
#include "RelayControl.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class RelayTestSetup : public QObject {
  Q_OBJECT

 public:
  RelayTestSetup() {
    if (qEnvironmentVariableIsEmpty("QUILLMERE_RELAY_URL")) {
      std::fputs("QUILLMERE_RELAY_URL is not set: run this test through scripts/with-relay\n", stderr);
      std::exit(1);
    }
    qm::ui::test::prepareQuickTestEnvironment(runtimeDir_);
    qm::ui::test::CoreHarness::useRelayFromEnvironment();
    qmlRegisterType<qm::ui::test::CoreHarness>("QuillMere.Core", 1, 0, "CoreHarness");
    qmlRegisterType<qm::ui::test::RelayControl>("QuillMere.Core", 1, 0, "RelayControl");
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

int main(int argc, char** argv) {
  QTEST_SET_MAIN_SOURCE_PATH
  RelayTestSetup setup;
  return quick_test_main_with_setup(argc, argv, QM_QUICK_TEST_NAME, QUICK_TEST_SOURCE_DIR, &setup);
}

#include "RelayQuickTestMain.moc"
