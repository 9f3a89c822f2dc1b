// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/dir_arrangement.h"

#include "results/search_state.h"

namespace pellorin {

std::size_t placeChildrenBreadthFirst(SearchState& s, const WorkingStore& dirList,
                                      std::vector<bool>& placed, std::size_t& left,
                                      std::size_t next, JobContext& job,
                                      const std::function<void(TreeItemId, std::size_t)>& place) {
    std::size_t n = next;
    for (; n < s.nodes.size() && left > 0; ++n) {
        // A copy: `place` appends nodes and may move the list.
        const RecoveredNode node = s.nodes.nodes()[n];
        if (node.selfCluster > 0x7FFFFFFFu) continue;  // no signed 32-bit key can match
        auto [first, last] =
            dirList.equalRangeNumeric(dircol::kParent, static_cast<std::int32_t>(node.selfCluster));
        for (std::size_t r = first; r < last; ++r) {
            if (placed[r]) continue;
            placed[r] = true;
            --left;
            place(node.treeItem, r);
        }
        if (n % 256 == 0) job.progress(n + 1, s.nodes.size() + left);
    }
    return n;
}

}  // namespace pellorin
