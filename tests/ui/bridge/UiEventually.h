// Waiting on the UI thread for what an adapter posts to it: unlike test::eventually, this keeps
// the thread's event loop turning (QTest::qWaitFor), because the posted snapshots can only arrive
// through it.
#pragma once

#include <QTest>

#include <functional>

namespace qm::ui {

inline bool uiEventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

}  // namespace qm::ui
