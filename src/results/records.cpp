// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/records.h"

namespace pellorin {

// Scans in insertion order and returns the first node whose treeItem matches, so with duplicate
// ids the earliest node wins.
const RecoveredNode* NodeList::findByTreeItem(TreeItemId item) const {
    for (const auto& n : nodes_)
        if (n.treeItem == item) return &n;
    return nullptr;
}

// Same scan, but lets the caller edit the node in place.
RecoveredNode* NodeList::findByTreeItem(TreeItemId item) {
    for (auto& n : nodes_)
        if (n.treeItem == item) return &n;
    return nullptr;
}

}  // namespace pellorin
