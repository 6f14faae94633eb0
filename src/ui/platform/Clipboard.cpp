/*
 * Forwards the QML singleton's text reads and writes to the application's system clipboard.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qm::ui {

QString Clipboard::text() const { return QGuiApplication::clipboard()->text(); }

void Clipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

}  // namespace qm::ui
