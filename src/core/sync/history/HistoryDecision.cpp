/*
 * Applies the history_request table in order and returns at the first rule that holds, with the
 * reason text for the log.
 */
#include "sync/history/HistoryDecision.h"

namespace qm {

HistoryDecision decideHistoryRequest(const HistoryRequestFacts& f) {
  const std::string mine = std::to_string(f.myMaxSeq);
  if (f.isInvitee && f.myMaxSeq > 0) return {true, "Peer is Invitee and myMaxSeq (" + mine + ") > 0"};
  if (f.senderMaxSeq < f.myMaxSeq) {
    return {true, "myMaxSeq (" + mine + ") > senderMaxSeq (" + std::to_string(f.senderMaxSeq) + ")"};
  }
  if (!f.iHaveEntries) return {false, ""};
  // With myMaxSeq 0 this returns false yet keeps the reason text.
  if (!f.lastMessageId) return {f.myMaxSeq > 0, "lastMessageId is null and myMaxSeq > 0"};
  return {f.haveBatchBeforeLastMessage, "Have history batch before " + *f.lastMessageId};
}

}  // namespace qm
