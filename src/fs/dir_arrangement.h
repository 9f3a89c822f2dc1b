// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Placing the directory rows of the Dir List under their parents in the result tree.

#include <cstddef>
#include <functional>
#include <vector>

#include "results/records.h"
#include "results/working_store.h"
#include "support/job.h"

namespace pellorin {

class SearchState;

// Walks the node list from index `next` on; for each node, every row of `dirList` whose
// "parent" is the node's cluster (or record number) and that is not yet `placed` is handed to
// `place` with the node's tree item. Nodes that `place` appends are visited in turn, so a
// branch goes in breadth-first. `dirList` must be sorted numerically by "parent"; `left`
// counts the unplaced rows and the walk ends when it reaches 0. Returns the node index reached.
std::size_t placeChildrenBreadthFirst(SearchState& s, const WorkingStore& dirList,
                                      std::vector<bool>& placed, std::size_t& left,
                                      std::size_t next, JobContext& job,
                                      const std::function<void(TreeItemId, std::size_t)>& place);

}  // namespace pellorin
