// One timeline entry as the chat screen shows it: who wrote it, when, its delivery state and
// the text to show, resolved on the core side. An immutable value; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>
#include <QString>

namespace qm::ui {

struct EntryItem {
  QString id;
  QDateTime createdAt;  // UTC
  bool isOwn = false;   // written by this device
  std::int64_t syncState = 0;  // 0 waiting, 1 sending, 2 on the relay, 3 failed
  std::int64_t ackState = 0;   // 1 once the peer acknowledged it
  // The decrypted text, else the timeline's cached display text (which may be one of its
  // markers), else none: the bubble then shows "..." and asks for the text.
  std::optional<QString> text;

  const QString& key() const { return id; }
  bool operator==(const EntryItem&) const = default;
};

}  // namespace qm::ui
