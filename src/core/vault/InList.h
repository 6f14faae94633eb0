// Identifier lists bound into "IN (...)" conditions in chunks, each below SQLite's limit on the
// number of parameters of one statement. Internal to the vault module; used on the vault thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vault/sqlite/SqliteStatement.h"

namespace qm::vault {

inline constexpr std::size_t kIdsPerStatement = 500;

// "?,?,?" with `count` parameters.
inline std::string placeholders(std::size_t count) {
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += '?';
  }
  return text;
}

// Calls fn with consecutive slices of at most kIdsPerStatement identifiers.
template <class Fn>
void forEachChunk(const std::vector<std::string>& ids, Fn fn) {
  for (std::size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
    const std::size_t count = std::min(kIdsPerStatement, ids.size() - start);
    fn(std::span<const std::string>(ids.data() + start, count));
  }
}

// Binds the slice to parameters first, first + 1, ...
inline void bindIds(sqlite::Statement& statement, std::span<const std::string> ids, int first = 1) {
  for (const std::string& id : ids) statement.bind(first++, id);
}

}  // namespace qm::vault
