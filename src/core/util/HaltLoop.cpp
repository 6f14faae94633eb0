#include "util/HaltLoop.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_LEAK_CHECKED 1
#endif
#endif

namespace qm {

void haltAfterDestroying(std::unique_ptr<CoreLoop> loop, const std::function<void()>& destroy) {
  if (!loop) return;
  CoreLoop& running = *loop;
  running.call([&] {
    destroy();
    running.haltFromLoop();
  });
  running.stop();
  CoreLoop* kept = loop.release();
#ifdef QM_LEAK_CHECKED
  // Kept on purpose (above): the leak checker is not to report it or what its tasks hold.
  __lsan_ignore_object(kept);
#endif
  static_cast<void>(kept);
}

}  // namespace qm
