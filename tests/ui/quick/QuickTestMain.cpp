// Runs the screen tests (tst_*.qml beside this file) offscreen, with the application's QML
// module, its Material style and the snapshot fixture available to them.
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include "fixture/UiFixture.h"

Q_IMPORT_QML_PLUGIN(QuillMerePlugin)

class ScreenTestSetup : public QObject {
  Q_OBJECT

 public:
  ScreenTestSetup() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      QFile::setPermissions(runtimeDir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit());
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qm::ui::registerFixtureTypes();
  }

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

 private:
  QTemporaryDir runtimeDir_;
};

QUICK_TEST_MAIN_WITH_SETUP(qm_ui_screens, ScreenTestSetup)

#include "QuickTestMain.moc"
