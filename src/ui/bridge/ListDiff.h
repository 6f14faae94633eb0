// The edits that turn one keyed list into another: removals, moves, insertions and changed rows,
// so a list model can announce precisely what happened instead of resetting. Pure; any thread.
#pragma once

#include <functional>
#include <vector>

#include <QString>

namespace qm::ui {

struct ListEdit {
  enum class Kind { remove, move, insert, change };
  Kind kind;
  // remove: rows [first, first + count) of the list as it is when the edit is applied.
  // move:   the row `first` goes to index `to` (its index once the move is done).
  // insert: `count` rows of the new list, starting at its row `first`, go in at `first`.
  // change: rows [first, first + count) of the new list differ from the rows they were.
  int first = 0;
  int count = 1;
  int to = 0;

  bool operator==(const ListEdit&) const = default;
};

// Keys must be unique within each list. `changed(beforeRow, afterRow)` tells whether an item
// kept from `before` differs in content. Applied in order, the structural edits (remove, move,
// insert) turn `before` into `after`; the change edits, listed last, name rows of `after`.
// Removals come back to front and in runs, kept items that lost their relative order move
// (as few as possible: everything outside a longest run of items still in order), and new
// items go in ascending, adjacent ones as one run.
std::vector<ListEdit> diffKeyedLists(const std::vector<QString>& before, const std::vector<QString>& after,
                                     const std::function<bool(int beforeRow, int afterRow)>& changed);

}  // namespace qm::ui
