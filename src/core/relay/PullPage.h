// A page of the relay's `pull_room_history` reply as the transport passes it on: the rows as
// envelopes carrying the relay's id, time and sender, the cursor of the next page and whether
// one may follow. Pure, any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm {

// A page of this many rows means there may be more after it.
inline constexpr std::size_t kPullPageSize = 50;

// The "pull_batch" item for `room`. Throws std::runtime_error when the reply is not a list, and
// RelayError when its first row carries `r_error_code` (the relay's refusal). Rows that are not
// objects are skipped; only the wire fields of a row are read.
nlohmann::json pullPage(const nlohmann::json& reply, const std::string& room, const std::optional<std::string>& afterAt,
                        const std::optional<std::string>& afterId);

}  // namespace qm
