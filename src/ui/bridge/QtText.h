// Text conversions between the core (UTF-8 std::string) and Qt (QString). Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace qm::ui {

inline QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string coreText(const QString& text) { return text.toStdString(); }

}  // namespace qm::ui
