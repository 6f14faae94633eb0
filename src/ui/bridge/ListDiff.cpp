#include "bridge/ListDiff.h"

#include <algorithm>

#include <QHash>

namespace qm::ui {
namespace {

// Positions (into `values`) of one longest strictly increasing subsequence.
std::vector<bool> longestIncreasingRun(const std::vector<int>& values) {
  std::vector<int> tailPositions;  // tailPositions[k]: position of the smallest tail of a run of length k + 1
  std::vector<int> previous(values.size(), -1);
  for (int i = 0; i < static_cast<int>(values.size()); ++i) {
    auto at = std::lower_bound(tailPositions.begin(), tailPositions.end(), values[i],
                               [&](int position, int value) { return values[position] < value; });
    if (at != tailPositions.begin()) previous[i] = *(at - 1);
    if (at == tailPositions.end()) {
      tailPositions.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> inRun(values.size(), false);
  for (int i = tailPositions.empty() ? -1 : tailPositions.back(); i >= 0; i = previous[i]) inRun[i] = true;
  return inRun;
}

void appendRun(std::vector<ListEdit>& edits, ListEdit::Kind kind, int row) {
  if (!edits.empty() && edits.back().kind == kind && edits.back().first + edits.back().count == row) {
    ++edits.back().count;
  } else {
    edits.push_back({kind, row, 1, 0});
  }
}

}  // namespace

std::vector<ListEdit> diffKeyedLists(const std::vector<QString>& before, const std::vector<QString>& after,
                                     const std::function<bool(int beforeRow, int afterRow)>& changed) {
  QHash<QString, int> afterRowOf;
  afterRowOf.reserve(static_cast<qsizetype>(after.size()));
  for (int i = 0; i < static_cast<int>(after.size()); ++i) afterRowOf.insert(after[i], i);

  std::vector<ListEdit> edits;
  // Removals from the back, so each run's rows are still where `before` had them.
  for (int i = static_cast<int>(before.size()) - 1; i >= 0;) {
    if (afterRowOf.contains(before[i])) {
      --i;
      continue;
    }
    const int last = i;
    while (i >= 0 && !afterRowOf.contains(before[i])) --i;
    edits.push_back({ListEdit::Kind::remove, i + 1, last - i, 0});
  }

  // The kept items in their current order, named by their row in `after`.
  std::vector<int> current;
  std::vector<int> beforeRowOf(after.size(), -1);
  for (int i = 0; i < static_cast<int>(before.size()); ++i) {
    if (auto found = afterRowOf.constFind(before[i]); found != afterRowOf.cend()) {
      current.push_back(found.value());
      beforeRowOf[found.value()] = i;
    }
  }

  // Items outside a longest in-order run move, in ascending target order, each to just after
  // the kept item that precedes it in `after` (already in place by then).
  const std::vector<bool> stable = longestIncreasingRun(current);
  std::vector<int> movers;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (!stable[i]) movers.push_back(current[i]);
  }
  std::sort(movers.begin(), movers.end());
  std::vector<int> keptInTargetOrder = current;
  std::sort(keptInTargetOrder.begin(), keptInTargetOrder.end());
  for (int mover : movers) {
    const int from = static_cast<int>(std::find(current.begin(), current.end(), mover) - current.begin());
    current.erase(current.begin() + from);
    const auto rank = std::lower_bound(keptInTargetOrder.begin(), keptInTargetOrder.end(), mover);
    int to = 0;
    if (rank != keptInTargetOrder.begin()) {
      const int predecessor = *(rank - 1);
      to = static_cast<int>(std::find(current.begin(), current.end(), predecessor) - current.begin()) + 1;
    }
    current.insert(current.begin() + to, mover);
    if (to != from) edits.push_back({ListEdit::Kind::move, from, 1, to});
  }

  // New items, ascending: every row before them is final by then.
  for (int row = 0; row < static_cast<int>(after.size()); ++row) {
    if (beforeRowOf[row] < 0) appendRun(edits, ListEdit::Kind::insert, row);
  }
  for (int row = 0; row < static_cast<int>(after.size()); ++row) {
    if (beforeRowOf[row] >= 0 && changed(beforeRowOf[row], row)) appendRun(edits, ListEdit::Kind::change, row);
  }
  return edits;
}

}  // namespace qm::ui
