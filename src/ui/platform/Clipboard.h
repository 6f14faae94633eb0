// The system clipboard for QML: the pairing dialogs copy and paste join codes, a bubble copies
// its text. One instance per QML engine; UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qm::ui {

class Clipboard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE QString text() const;
  Q_INVOKABLE void setText(const QString& text);
};

}  // namespace qm::ui
