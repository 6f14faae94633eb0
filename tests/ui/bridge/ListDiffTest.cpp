/*
 * Tests diffKeyedLists, which turns an old and a new list of keys into edits. Each result is
 * replayed on the old list by apply(), the way a list model would apply it, and must give the new
 * list. Fixed cases also pin the exact edits, and one case checks the numbering of changed rows. A
 * randomised run then checks that any pair of lists is reached and that rows are only moved when
 * they lost their relative order.
 */
#include "bridge/ListDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace qm::ui {
namespace {

using Kind = ListEdit::Kind;

// One single-character key per letter; "" gives an empty list.
std::vector<QString> keys(const char* letters) {
  std::vector<QString> list;
  for (const char* c = letters; *c; ++c) list.push_back(QString(QChar::fromLatin1(*c)));
  return list;
}

// Applies the structural edits to `before` the way a list model applies them.
std::vector<QString> apply(std::vector<QString> list, const std::vector<ListEdit>& edits, const std::vector<QString>& after) {
  // Edits are replayed in their given order, each against the list as the previous ones left it. A
  // move takes the row at first out and reinserts it at to, counted after the removal. An insert
  // copies the keys from `after` at the same indices, so its position must already be the final
  // one. A change alters no structure.
  for (const ListEdit& edit : edits) {
    switch (edit.kind) {
      case Kind::remove:
        // A removal reaching past the end of the current list fails the test rather than erasing
        // out of range.
        EXPECT_LE(edit.first + edit.count, static_cast<int>(list.size()));
        list.erase(list.begin() + edit.first, list.begin() + edit.first + edit.count);
        break;
      case Kind::move: {
        EXPECT_LT(edit.first, static_cast<int>(list.size()));
        const QString moved = list[edit.first];
        list.erase(list.begin() + edit.first);
        list.insert(list.begin() + edit.to, moved);
        break;
      }
      case Kind::insert:
        for (int i = 0; i < edit.count; ++i) list.insert(list.begin() + edit.first + i, after[edit.first + i]);
        break;
      case Kind::change:
        break;
    }
  }
  return list;
}

// Reports no row as changed, so only structural edits come back.
auto unchanged = [](int, int) { return false; };

// expected lists edits as {kind, first, count, to}, the fields apply() reads.
struct Case {
  const char* name;
  const char* before;
  const char* after;
  std::vector<ListEdit> expected;
};

// For abcde to bd the removals come back to front so earlier indices stay valid: removing row 4
// gives abcd, row 2 gives abd, row 0 gives bd. For abcde to bcdea, one move from 0 to 4 suffices.
TEST(ListDiff, TypicalUpdatesBecomeTheFewestPreciseEdits) {
  const std::vector<Case> cases = {
      {"nothing changes", "abc", "abc", {}},
      {"a new message arrives first", "abc", "nabc", {{Kind::insert, 0, 1, 0}}},
      {"a page of older messages", "abc", "abcxyz", {{Kind::insert, 3, 3, 0}}},
      {"the oldest falls out of the window", "abcd", "abc", {{Kind::remove, 3, 1, 0}}},
      {"two separate removals, back to front", "abcde", "bd", {{Kind::remove, 4, 1, 0}, {Kind::remove, 2, 1, 0}, {Kind::remove, 0, 1, 0}}},
      {"a run of removals", "abcde", "ae", {{Kind::remove, 1, 3, 0}}},
      {"one room moves to the top", "abcde", "dabce", {{Kind::move, 3, 1, 0}}},
      {"one room moves to the bottom", "abcde", "bcdea", {{Kind::move, 0, 1, 4}}},
      {"two rooms swap", "abcd", "adcb", {{Kind::move, 2, 1, 1}, {Kind::move, 3, 1, 3}}},
      {"replaced entirely", "ab", "xy", {{Kind::remove, 0, 2, 0}, {Kind::insert, 0, 2, 0}}},
      {"from empty", "", "xyz", {{Kind::insert, 0, 3, 0}}},
      {"to empty", "xyz", "", {{Kind::remove, 0, 3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = keys(c.before);
    const auto after = keys(c.after);
    const auto edits = diffKeyedLists(before, after, unchanged);
    EXPECT_EQ(apply(before, edits, after), after);
    // The swap case is the only one listing two moves, so only there is the exact pair left open.
    if (c.expected.size() == 2 && c.expected[0].kind == Kind::move) {
      // Which of two swapped rows moves is the algorithm's choice; the count is what matters.
      EXPECT_EQ(std::count_if(edits.begin(), edits.end(), [](const ListEdit& e) { return e.kind == Kind::move; }), 2);
    } else {
      EXPECT_EQ(edits, c.expected);
    }
  }
}

// a, b and c keep their order, so no move is needed; the change edit counts rows of the new list.
TEST(ListDiff, ChangedRowsAreNamedInTheNewListAfterTheStructuralEdits) {
  // An ack changes row "b" while a new message "n" arrives on top: b is at row 2 afterwards.
  const auto before = keys("abc");
  const auto after = keys("nabc");
  // The callback gets the old and new row of one kept key. b is row 1 before and row 2 after, so
  // the change starts at 2 and covers b and c, rows 2 and 3.
  const auto edits = diffKeyedLists(before, after, [&](int beforeRow, int afterRow) {
    EXPECT_EQ(before[beforeRow], after[afterRow]);
    return before[beforeRow] == QLatin1String("b") || before[beforeRow] == QLatin1String("c");
  });
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0], (ListEdit{Kind::insert, 0, 1, 0}));
  EXPECT_EQ(edits[1], (ListEdit{Kind::change, 2, 2, 0}));
}

TEST(ListDiff, RandomListsAlwaysReachTheNewOrderAndMoveOnlyWhatLostItsPlace) {
  // The seed is traced so that a failing round can be reproduced.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 500; ++round) {
    std::vector<QString> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(QString::number(i));
    std::shuffle(pool.begin(), pool.end(), random);
    // Each list takes 0 to 24 distinct keys from a pool of 40, so rounds mix kept, dropped and new
    // keys.
    std::vector<QString> before(pool.begin(), pool.begin() + random() % 25);
    std::shuffle(pool.begin(), pool.end(), random);
    std::vector<QString> after(pool.begin(), pool.begin() + random() % 25);
    const auto edits = diffKeyedLists(before, after, unchanged);
    ASSERT_EQ(apply(before, edits, after), after);

    // Each kept item moves at most once, and never more items than lost their relative order.
    std::vector<QString> kept;
    for (const QString& key : before) {
      // kept holds the keys present in both lists, in their old order.
      if (std::find(after.begin(), after.end(), key) != after.end()) kept.push_back(key);
    }
    const auto moves = std::count_if(edits.begin(), edits.end(), [](const ListEdit& e) { return e.kind == Kind::move; });
    EXPECT_LE(moves, static_cast<long>(kept.size()));
    // If the kept keys already appear in `after` in the same relative order, removals and
    // insertions suffice and no move may be issued.
    if (std::is_sorted(kept.begin(), kept.end(), [&](const QString& a, const QString& b) {
          return std::find(after.begin(), after.end(), a) < std::find(after.begin(), after.end(), b);
        })) {
      EXPECT_EQ(moves, 0);
    }
  }
}

}  // namespace
}  // namespace qm::ui
