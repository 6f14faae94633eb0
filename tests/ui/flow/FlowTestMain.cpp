// Runs the two-window flow tests (tst_*.qml beside this file) offscreen against the relay that
// scripts/with-relay started for the whole run: each window is a real installation on its own
// temporary profile, both reach the same relay.
#include <cstdio>
#include <cstdlib>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include "CoreHarness.h"
#include "QuickTestEnvironment.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class FlowTestSetup : public QObject {
  Q_OBJECT

 public:
  FlowTestSetup() {
    if (qEnvironmentVariableIsEmpty("QUILLMERE_RELAY_URL")) {
      std::fputs("QUILLMERE_RELAY_URL is not set: run this test through scripts/with-relay\n", stderr);
      std::exit(1);
    }
    qm::ui::test::prepareQuickTestEnvironment(runtimeDir_);
    qm::ui::test::CoreHarness::useRelayFromEnvironment();
    qmlRegisterType<qm::ui::test::CoreHarness>("QuillMere.Core", 1, 0, "CoreHarness");
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qm_ui_flow, FlowTestSetup)

#include "FlowTestMain.moc"
