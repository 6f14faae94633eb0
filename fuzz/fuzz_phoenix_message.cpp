// decodePhoenix over arbitrary frame texts, in the object form (serializer 1.0.0) and the array
// form (2.0.0): a frame is dropped or decoded, and what was decoded, encoded again, decodes to
// the same message.
#include <cstdint>
#include <string_view>

#include "relay/PhoenixMessage.h"
#include "support/FuzzRun.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = decodePhoenix(text);
  if (!message) return 0;
  fuzz::require(!message->payload.is_null(), "a null payload passed on");
  const auto again = decodePhoenix(encodePhoenix(*message));
  fuzz::require(again.has_value(), "an encoded message does not decode");
  fuzz::require(again->topic == message->topic && again->event == message->event && again->ref == message->ref &&
                    again->joinRef == message->joinRef && again->payload == message->payload,
                "an encoded message decodes differently");
  return 0;
}
