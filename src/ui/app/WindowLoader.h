// The window's QML, compiled on the QML engine's loader thread from the moment this object is
// made, so that the compilation runs while the UI thread waits for the installation to start;
// create() then waits for it and makes the window on the bridge. The window's routes, which it
// makes after its first frame, compile meanwhile as well. UI thread.
#pragma once

#include <memory>

#include <QObject>
#include <QQmlComponent>
#include <QString>

#include "bridge/Bridge.h"

namespace qm::ui {

class WindowLoader {
 public:
  // Starts compiling `url` (the window's root file) and the routes beside it in `engine`, which
  // must outlive the loader.
  WindowLoader(QQmlEngine& engine, const QUrl& url);

  // Waits until the compilation has ended, then creates the window with `bridge` as its bridge;
  // its routes come after its first frame (as the application shows them). Null on failure, with
  // the reason in errorString(). The caller owns the window and destroys it before the engine.
  std::unique_ptr<QObject> create(Bridge& bridge);
  QString errorString() const { return error_; }

 private:
  QQmlComponent component_;
  // Only compiles: the window loads the routes by address and finds them compiled.
  QQmlComponent routes_;
  QString error_;
};

}  // namespace qm::ui
