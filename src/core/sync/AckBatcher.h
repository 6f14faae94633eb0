// The delivery states the engine has learnt (the relay stored an entry, or told the sequence it
// gave it), written to the vault in one transaction per burst: every update re-arms a short
// flush timer. Until its state-2 update is in the vault, an entry counts as accepted so that a
// push run never sends it again. A write that fails is kept and retried with the next flush.
// Lives on the core loop.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "util/PeriodicTimer.h"
#include "vault/DatabaseService.h"
#include "vault/EntryStateUpdate.h"

namespace qm {

class AckBatcher {
 public:
  // `spawn` starts the timed flush as its owner's background work.
  using Spawn = std::function<void(boost::asio::awaitable<void>)>;
  AckBatcher(boost::asio::any_io_executor executor, DatabaseService& database, Spawn spawn,
             std::chrono::milliseconds delay);

  // Queues the update and re-arms the flush for `delay` from now.
  void add(EntryStateUpdate update);
  // True while a state-2 update of the entry waits to be written (or its write failed).
  bool isAccepted(const std::string& entryId) const { return accepted_.contains(entryId); }
  // Writes everything queued now, in one transaction. Errors are swallowed: the updates stay
  // queued for the next flush.
  boost::asio::awaitable<void> flush();
  void cancelTimer() { timer_.cancel(); }
  std::size_t queued() const { return pending_.size(); }

 private:
  void release(const std::vector<EntryStateUpdate>& written);

  DatabaseService& database_;
  Spawn spawn_;
  std::chrono::milliseconds delay_;
  OneShotTimer timer_;
  std::vector<EntryStateUpdate> pending_;
  // Entry id -> number of its state-2 updates not yet written.
  std::map<std::string, int> accepted_;
};

}  // namespace qm
