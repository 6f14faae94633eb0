/*
 * Queues delivery-state updates and writes them in one database call when the re-armed timer
 * fires; pending state-2 updates are counted per entry, and a failed batch returns to the front of
 * the queue.
 */
#include "sync/AckBatcher.h"

#include <exception>

#include "util/Log.h"

namespace qm {

AckBatcher::AckBatcher(boost::asio::any_io_executor executor, DatabaseService& database, Spawn spawn,
                       std::chrono::milliseconds delay)
    : database_(database), spawn_(std::move(spawn)), delay_(delay), timer_(std::move(executor)) {}

void AckBatcher::add(EntryStateUpdate update) {
  // Counts rather than flags: two state-2 updates of entry "e" make its count 2, and release
  // erases it only after both are written.
  if (update.id && update.state == sync_state::kOnRelay) ++accepted_[*update.id];
  pending_.push_back(std::move(update));
  // Each add re-arms the timer, so a burst ends in a single flush one delay after its last update.
  timer_.arm(delay_, [this] { spawn_(flush()); });
}

boost::asio::awaitable<void> AckBatcher::flush() {
  if (pending_.empty()) co_return;
  std::vector<EntryStateUpdate> batch = std::move(pending_);
  pending_.clear();
  bool written = false;
  try {
    co_await database_.applyEntryStates(batch);
    written = true;
  } catch (const std::exception& e) {
    log::debug(std::string("SyncEngine: ack flush failed, kept for the next one: ") + e.what());
  }
  if (written) {
    release(batch);
    co_return;
  }
  // Keep the failed updates ahead of anything queued meanwhile, in their order.
  batch.insert(batch.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  // The timer is not armed again here; the kept updates go out with the flush that a later add
  // arms, or with the flush in dispose.
  pending_ = std::move(batch);
}

void AckBatcher::release(const std::vector<EntryStateUpdate>& written) {
  for (const auto& update : written) {
    if (!update.id || update.state != sync_state::kOnRelay) continue;
    auto it = accepted_.find(*update.id);
    if (it != accepted_.end() && --it->second <= 0) accepted_.erase(it);
  }
}

}  // namespace qm
