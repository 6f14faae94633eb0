// Whether this device can help a peer that asks for a room's history: the decision table of a
// "history_request", first rule that applies. A pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qm {

struct HistoryRequestFacts {
  std::int64_t myMaxSeq = 0;
  std::int64_t senderMaxSeq = 0;
  bool isInvitee = false;
  bool iHaveEntries = false;                   // this device knows an oldest entry of the room
  std::optional<std::string> lastMessageId;   // the requester's oldest entry
  bool haveBatchBeforeLastMessage = false;    // an entry older than lastMessageId exists here
};

struct HistoryDecision {
  bool canHelp = false;
  std::string reason;  // as the log line gives it; empty when this device has no entries
};

// 1. invitee and myMaxSeq > 0: yes; 2. senderMaxSeq < myMaxSeq: yes; 3. no entries: no;
// 4. no lastMessageId: yes when myMaxSeq > 0; 5. otherwise: yes when an older entry exists.
HistoryDecision decideHistoryRequest(const HistoryRequestFacts& facts);

}  // namespace qm
