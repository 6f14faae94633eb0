// The private relay that scripts/with-relay started for the test run, as the screen tests reach
// it: its settings table (a lowered limit for one test) and its gateway process, which a test
// holds (stops without ending it) to make the relay slow to answer and releases again. Whatever
// a test changed is put back when the object goes. UI thread.
#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <QString>

namespace qm::ui::test {

class RelayControl : public QObject {
  Q_OBJECT

 public:
  explicit RelayControl(QObject* parent = nullptr);
  ~RelayControl() override;

  // Sets one of the relay's settings (qm_private.relay_settings) until the object goes or
  // restoreSettings() runs. False when the database could not be changed.
  Q_INVOKABLE bool setSetting(const QString& key, const QString& value);
  Q_INVOKABLE void restoreSettings();
  // Runs one statement against the relay's database with the given values as psql variables
  // (written :'name' in the statement) and returns its output, or "error" when it failed.
  Q_INVOKABLE QString query(const QString& statement, const QVariantMap& values = {});
  // Stops (true) or continues (false) the gateway process: while held, connections are accepted
  // by the system but no request is answered.
  Q_INVOKABLE bool hold(bool held);

 private:
  // Runs one statement with psql against the relay's database; the output, or nothing on failure.
  static std::optional<QString> runSql(const QString& statement, const QStringList& variables = {});

  QList<QPair<QString, QString>> changed_;  // key, the value before the first change
  bool held_ = false;
};

}  // namespace qm::ui::test
