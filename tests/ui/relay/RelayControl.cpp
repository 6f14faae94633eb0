/*
 * Controls the test relay from screen tests by starting psql and by signalling the gateway
 * process. runSql feeds one statement to psql on standard input and returns its trimmed output, or
 * nothing on any failure. setSetting records the value a key had before its first change, and
 * restoreSettings writes those values back. hold stops or resumes the gateway using the pid in its
 * work folder, and the destructor resumes it and restores the settings.
 */
#include "RelayControl.h"

#include <algorithm>
#include <csignal>

#include <QFile>
#include <QProcess>

namespace qm::ui::test {

RelayControl::RelayControl(QObject* parent) : QObject(parent) {}

RelayControl::~RelayControl() {
  hold(false);
  restoreSettings();
}

std::optional<QString> RelayControl::runSql(const QString& statement, const QStringList& variables) {
  const QString database = qEnvironmentVariable("QUILLMERE_RELAY_DB");
  // Without a database in the environment, psql is never started.
  if (database.isEmpty()) return std::nullopt;
  // The statement goes in on standard input so that psql fills in the :'name' variables, quoted.
  QStringList arguments{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                        QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")};
  // Each "name=value" becomes a psql variable. ON_ERROR_STOP makes psql exit non-zero on the first
  // error, and -A -t print only the bare values.
  for (const QString& variable : variables) arguments << QStringLiteral("-v") << variable;
  arguments << database << QStringLiteral("-f") << QStringLiteral("-");
  QProcess psql;
  psql.start(QStringLiteral("psql"), arguments);
  if (!psql.waitForStarted(10000)) return std::nullopt;
  psql.write(statement.toUtf8());
  // Closing standard input ends the script, so psql can finish.
  psql.closeWriteChannel();
  if (!psql.waitForFinished(30000) || psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0) {
    qWarning("psql failed: %s", psql.readAllStandardError().constData());
    return std::nullopt;
  }
  // Trimming drops the trailing newline after the last value.
  return QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
}

bool RelayControl::setSetting(const QString& key, const QString& value) {
  const QStringList names{QStringLiteral("key=") + key, QStringLiteral("value=") + value};
  const std::optional<QString> before =
      runSql(QStringLiteral("select value from qm_private.relay_settings where key = :'key';\n"), names);
  // A failed read stops here, before anything is recorded or changed; a missing key gives empty
  // output, not a failure.
  if (!before) return false;
  // Only the first change of each key is recorded, so after setting "a" then "b", the original
  // value is still what gets restored.
  const bool known = std::any_of(changed_.cbegin(), changed_.cend(), [&key](const auto& item) { return item.first == key; });
  if (!known) changed_.append({key, *before});
  return runSql(QStringLiteral("update qm_private.relay_settings set value = :'value' where key = :'key';\n"), names)
      .has_value();
}

QString RelayControl::query(const QString& statement, const QVariantMap& values) {
  QStringList variables;
  for (auto it = values.cbegin(); it != values.cend(); ++it) variables << it.key() + QLatin1Char('=') + it.value().toString();
  // A statement whose real output is the text "error" looks the same as a failure.
  return runSql(statement + QStringLiteral(";\n"), variables).value_or(QStringLiteral("error"));
}

void RelayControl::restoreSettings() {
  for (const auto& [key, value] : changed_) {
    runSql(QStringLiteral("update qm_private.relay_settings set value = :'value' where key = :'key';\n"),
           {QStringLiteral("key=") + key, QStringLiteral("value=") + value});
  }
  // The list is emptied even if some writes back failed.
  changed_.clear();
}

bool RelayControl::hold(bool held) {
  // Asking for the state already in force succeeds without a signal, so the destructor's
  // hold(false) does nothing if the gateway was never held.
  if (held == held_) return true;
  QFile pidFile(qEnvironmentVariable("QM_RELAY_WORKDIR") + QStringLiteral("/gateway.pid"));
  if (!pidFile.open(QIODevice::ReadOnly)) return false;
  // A file that does not hold a number gives 0, which is refused below.
  const pid_t pid = static_cast<pid_t>(pidFile.readAll().trimmed().toLong());
  if (pid <= 0 || ::kill(pid, held ? SIGSTOP : SIGCONT) != 0) return false;
  // The state only changes once the signal has been delivered.
  held_ = held;
  return true;
}

}  // namespace qm::ui::test
