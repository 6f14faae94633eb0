// History transfer messages and the entries of a history chunk over arbitrary JSON, read as the
// engine and the history transfer read them: the message is the envelope's "signal" or
// "payload" (or the envelope itself), its fields are taken only when of the right type, and each
// entry of "messages" is read from its wire form. Nothing throws; an entry never takes a
// local-only column (plaintext, states, deletion, the relay's sequence) from the wire; and an
// entry read back from the form we push reads the same.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/FuzzRun.h"
#include "sync/JsonFields.h"
#include "util/BoundedJson.h"
#include "vault/Entry.h"

using namespace qm;
namespace jf = qm::json_fields;
using json = nlohmann::json;

namespace {

void checkEntry(const json& item) {
  const Entry entry = entryFromMap(item);
  fuzz::require(!entry.decryptedContent && entry.syncState == sync_state::kNew && entry.ackState == 0 &&
                    !entry.receiptSent && !entry.isDeleted && !entry.isSynced && !entry.serverSeq,
                "an entry took a local-only column from the wire");
  fuzz::require(entry.updatedAt == entry.createdAt, "an entry's update time differs from its creation");
  const Entry again = entryFromMap(toRelayForm(entry));
  fuzz::require(again == entry, "an entry read back from its relay form differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json item = parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (item.is_discarded()) return 0;
  try {
    const json& message = jf::hasObject(item, "signal")    ? item["signal"]
                          : jf::hasObject(item, "payload") ? item["payload"]
                                                           : item;
    for (const char* field : {"type", "room_id", "transfer_id", "last_message_id", "sender_id"}) {
      (void)jf::text(message, field);
    }
    (void)jf::integer(message, "max_seq");
    (void)jf::flag(message, "is_invitee");
    (void)jf::object(item, "event");
    const auto list = message.is_object() ? message.find("messages") : message.end();
    if (list != message.end() && list->is_array()) {
      for (const json& entry : *list) {
        if (entry.is_object()) checkEntry(entry);
      }
    }
    // A received event carries its entry as "event".
    if (jf::hasObject(item, "event")) checkEntry(item["event"]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception from a history message");
  }
  return 0;
}
