/*
 * Keeps the latest network snapshot for the screens and the one unanswered question, so a part of
 * the window made later can still read it, and each answer is passed on at most once.
 */
#include "bridge/NetworkStatus.h"

namespace qm::ui {

QString NetworkStatus::torState() const {
  switch (snapshot_.torState) {
    case TorState::disabled: return QStringLiteral("disabled");
    case TorState::starting: return QStringLiteral("starting");
    case TorState::bootstrapped: return QStringLiteral("bootstrapped");
    case TorState::error: return QStringLiteral("error");
  }
  return {};
}

void NetworkStatus::apply(const NetworkSnapshot& next) {
  // A new `reports` count also makes the snapshots unequal, so changed and changeReported both
  // fire; a catch-up snapshot with the same count fires at most changed.
  const bool reported = next.reports != snapshot_.reports;
  const bool differs = !(next == snapshot_);
  snapshot_ = next;
  if (differs) Q_EMIT changed();
  if (reported) Q_EMIT changeReported();
}

void NetworkStatus::answerPrompt(int answer) {
  if (promptId_ == 0) return;
  // The id is cleared before forwarding, so a second answer to the same question, such as a double
  // tap, finds promptId_ 0 and is dropped.
  const int id = promptId_;
  promptId_ = 0;
  if (actions_) actions_->answerPrompt(id, answer);
}

QVariantMap NetworkStatus::pendingPrompt() const {
  if (promptId_ == 0) return {};
  return {{QStringLiteral("kind"), promptKind_}, {QStringLiteral("wanted"), promptWanted_}};
}

void NetworkStatus::reportPrompt(int promptId, const QString& kind, bool wanted) {
  promptId_ = promptId;
  promptKind_ = kind;
  promptWanted_ = wanted;
  Q_EMIT promptRequested(kind, wanted);
}

}  // namespace qm::ui
