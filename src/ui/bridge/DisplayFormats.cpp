#include "bridge/DisplayFormats.h"

#include <QLocale>

namespace qm::ui {
namespace {

const QLocale& appLocale() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

}  // namespace

QString roomDateText(const QDateTime& time) {
  // Qt writes the full year of "y" in the Unicode pattern as "yyyy".
  return appLocale().toString(time.toLocalTime(), QStringLiteral("MMM d, yyyy")).toUpper();
}

QString entryTimeText(const QDateTime& time) {
  return appLocale().toString(time.toLocalTime(), QStringLiteral("HH:mm - dd/MM/yyyy"));
}

}  // namespace qm::ui
