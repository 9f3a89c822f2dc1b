#include "save/listing.h"

#include "fs/fs_kinds.h"
#include "fs/ntfs_kind.h"
#include "results/search_state.h"

namespace pellorin {

std::vector<ListRow> listFiles(ListContext& ctx, TreeItemId folder) {
    std::vector<ListRow> rows;
    const ResultTree& tree = ctx.session.tree;
    if (!tree.item(folder)) return rows;
    const RecoveredNode* node = tree.nodeOf(folder);
    // "Root" has no node: it stands for the root directory of the file system.
    const FileSystemKind* kind = findFileSystemKind(ctx.paramsFor(node ? node->fsKey : 0).kind);
    if (!kind || !kind->listFiles) return rows;
    kind->listFiles(ctx, node, folder, rows);
    return rows;
}

std::vector<ListRow> populateList(ListContext& ctx, TreeItemId selected) {
    std::vector<ListRow> rows;
    const ResultTree& tree = ctx.session.tree;
    if (!tree.item(selected)) return rows;
    const RecoveredNode* selectedNode = tree.nodeOf(selected);
    const std::uint32_t fsKey = selectedNode ? selectedNode->fsKey : 0;
    for (TreeItemId child : tree.childrenOf(selected)) {
        const RecoveredNode* node = tree.nodeOf(child);
        if (!node || (selectedNode && node->fsKey != fsKey)) continue;
        ListRow row;
        row.name = node->name;
        row.type = "FOLDER";
        row.isFolder = true;
        row.deleted = node->deleted != 0;
        if (node->selfCluster == kMiscellaneousCluster) {
            row.date = currentDateText();
            row.time = currentTimeText();
        } else if (ctx.paramsFor(node->fsKey).isNtfs()) {
            row.date = formatNtfsDate(node->date);
            row.time = formatNtfsTime(node->date);
        } else {
            row.date = formatFatDate(node->date);
            row.time = formatFatTime(node->time);
        }
        row.dateWord = node->date;
        row.timeWord = node->time;
        row.selfCluster = node->selfCluster;
        row.fsKey = node->fsKey;
        row.treeItem = child;
        row.kind = ctx.paramsFor(node->fsKey).kind;
        row.firstCluster = node->selfCluster;
        rows.push_back(std::move(row));
    }
    std::vector<ListRow> files = listFiles(ctx, selected);
    rows.insert(rows.end(), std::make_move_iterator(files.begin()),
                std::make_move_iterator(files.end()));
    return rows;
}

}  // namespace pellorin
