// How an owner ends a core loop on which core objects live: the objects are destroyed on the
// loop and the loop halts in that same turn. Tasks of those objects still queued or suspended
// (a cancelled request, a timer that fired, a completion a worker thread posted) would resume
// into the freed objects if the loop ran on, and destroying the loop would unwind them against
// the same objects. So the halted loop is kept, with its thread joined, until the process ends;
// a worker thread that still posts to it stays safe too.
// Called from the thread that owns the loop, never from the loop itself.
#pragma once

#include <functional>
#include <memory>

#include "util/CoreLoop.h"

namespace qm {

void haltAfterDestroying(std::unique_ptr<CoreLoop> loop, const std::function<void()>& destroy);

}  // namespace qm
