// What every offscreen Qt Quick test program of the window sets up before its first QML engine:
// the offscreen platform, a private runtime folder, the Material style and the one locale.
// UI thread, once per process.
#pragma once

#include <QFile>
#include <QLocale>
#include <QQuickStyle>
#include <QTemporaryDir>

namespace qm::ui::test {

inline void prepareQuickTestEnvironment(const QTemporaryDir& runtimeDir) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QFile::setPermissions(runtimeDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
  }
  QQuickStyle::setStyle(QStringLiteral("Material"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace qm::ui::test
