// UTC points in time with microsecond precision and their two text forms. Pure, any thread.
//
// Room form:  2026-01-31T09:05:07.004Z, or 2026-01-31T09:05:07.004012Z when the microseconds
//             are not zero (extended ISO-8601 with milliseconds).
// Entry form: always six fractional digits, 2026-01-31T09:05:07.004000Z. Every text of this form
//             has the same width, so comparing two texts compares the two times.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

std::string formatRoomTime(UtcTime time);
std::string formatEntryTime(UtcTime time);

// Reads ISO-8601 date-times as peers, the relay and older vaults write them: a date
// (YYYY-MM-DD), optionally followed by "T" or a space and HH:MM[:SS[.fraction]], optionally
// followed by "Z" or an offset (+HH, +HHMM, +HH:MM). Text without an offset is UTC. Digits of
// the fraction beyond microseconds are dropped. Anything else, or an impossible date, is nullopt.
std::optional<UtcTime> parseUtcTime(std::string_view text);

std::int64_t toUnixMillis(UtcTime time);
UtcTime fromUnixMillis(std::int64_t millis);
inline UtcTime unixEpoch() { return UtcTime{}; }

}  // namespace qm
