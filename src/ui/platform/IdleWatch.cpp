/*
 * Starts a single-shot timer of minutes times minuteLength milliseconds whenever either setting
 * changes or the application sees user input, and emits idle when it fires. The constructor
 * installs the watch as an event filter on the whole application, and the destructor removes it.
 */
#include "platform/IdleWatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace qm::ui {

IdleWatch::IdleWatch(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &IdleWatch::idle);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

IdleWatch::~IdleWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void IdleWatch::setMinutes(int minutes) {
  if (minutes == minutes_) return;
  minutes_ = minutes;
  restart();
  Q_EMIT minutesChanged();
}

void IdleWatch::setMinuteLength(int milliseconds) {
  // A zero or negative length is ignored, so the timer never gets a non-positive interval from it.
  if (milliseconds == minuteLength_ || milliseconds <= 0) return;
  minuteLength_ = milliseconds;
  restart();
  Q_EMIT minutesChanged();
}

void IdleWatch::restart() {
  if (minutes_ <= 0) {
    timer_.stop();
    return;
  }
  // Widened to 64 bits before multiplying, so large minute counts cannot overflow int.
  timer_.start(std::chrono::milliseconds(static_cast<qint64>(minutes_) * minuteLength_));
}

bool IdleWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
      if (minutes_ > 0) timer_.start(std::chrono::milliseconds(static_cast<qint64>(minutes_) * minuteLength_));
      break;
    default:
      break;
  }
  // Never swallows the event; input always goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace qm::ui
