/*
 * Converts entries between their wire JSON and the Entry value. entryFromMap reads only the wire
 * fields through JsonSource, and toRelayForm writes the fixed set of keys pushed to the relay.
 * JsonSource turns a non-object map, a missing key or a value of the wrong type into nullopt, so
 * reading such input never throws.
 */
#include "vault/Entry.h"

#include "vault/RecordFields.h"

namespace qm {
namespace {

// Reads fields of a JSON object by their column names.
class JsonSource {
 public:
  explicit JsonSource(const nlohmann::json& map) : map_(map) {}

  std::optional<std::int64_t> integer(vault::EntryField field) const {
    const auto* value = find(field);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) return vault::integralValue(value->get<double>());
    return std::nullopt;
  }
  std::optional<std::string> text(vault::EntryField field) const {
    const auto* value = find(field);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  }
  bool present(vault::EntryField field) const {
    const auto* value = find(field);
    return value != nullptr && !value->is_null();
  }

 private:
  const nlohmann::json* find(vault::EntryField field) const {
    if (!map_.is_object()) return nullptr;
    // Indexes the name table by the enum's numeric value, so EntryField and kEntryFieldNames must
    // list the columns in the same order.
    const auto it = map_.find(vault::kEntryFieldNames[std::size_t(field)]);
    return it == map_.end() ? nullptr : &*it;
  }

  const nlohmann::json& map_;
};

nlohmann::json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

Entry entryFromMap(const nlohmann::json& map) {
  using F = vault::EntryField;
  const JsonSource source(map);
  Entry entry;
  // Missing or non-string text becomes an empty string. Fields not read here, such as the states
  // and the decrypted text, keep Entry's defaults.
  entry.id = source.text(F::Id).value_or("");
  entry.roomId = source.text(F::RoomId).value_or("");
  entry.ciphertext = source.text(F::Ciphertext).value_or("");
  entry.nonce = source.text(F::Nonce).value_or("");
  entry.createdAt = vault::entryTimeOrEpoch(source, F::CreatedAt);
  entry.updatedAt = entry.createdAt;
  entry.deviceId = source.text(F::DeviceId).value_or("");
  entry.sequenceNumber = source.integer(F::SequenceNumber);
  entry.roomKeyRef = source.text(F::RoomKeyRef);
  return entry;
}

nlohmann::json toRelayForm(const Entry& entry) {
  return nlohmann::json{
      {"id", entry.id},
      {"room_id", entry.roomId},
      {"ciphertext", entry.ciphertext},
      {"nonce", entry.nonce},
      {"created_at", formatEntryTime(entry.createdAt)},
      {"device_id", entry.deviceId},
      {"sequence_number", entry.sequenceNumber ? nlohmann::json(*entry.sequenceNumber) : nlohmann::json(nullptr)},
      {"room_key_ref", textOrNull(entry.roomKeyRef)},
  };
}

}  // namespace qm
