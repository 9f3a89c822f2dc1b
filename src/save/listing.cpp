// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/listing.h"

#include <algorithm>

#include "disk/sector_access.h"
#include "fs/fs_kinds.h"
#include "fs/ntfs_kind.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// The first sector after the file system of `p` as it describes itself; 0 when unknown.
std::uint64_t fileSystemEnd(const FsParams& p) {
    // Whichever of the two sizes is larger is used. When both are zero the end is unknown, and 0
    // always compares as fitting the medium.
    const std::uint64_t sectors = std::max(p.totalSectors, p.bootSectors);
    return sectors == 0 ? 0 : p.partitionStart + sectors;
}

// FAT and exFAT files begin at their first cluster; one that needs more sectors from there
// than the medium has left is cut by its end (a fragmented file may be cut sooner).
void markPastMediumEnd(ListContext& ctx, std::vector<ListRow>& rows) {
    const std::uint64_t medium = ctx.reader.totalSectors();
    for (ListRow& row : rows) {
        const FsParams& p = ctx.paramsFor(row.fsKey);
        // Rows are skipped when they are folders, empty files, NTFS entries, or on a file system
        // with no cluster size. Cluster numbers below 2 are skipped too, as is any file system
        // that fits the medium.
        if (row.isFolder || row.size == 0 || p.isNtfs() || p.spc == 0 || row.firstCluster < 2 ||
            fileSystemEnd(p) <= medium)
            continue;
        const std::uint64_t first = p.clusterSector(static_cast<std::uint32_t>(row.firstCluster));
        // The size is rounded up to whole sectors, so one byte more than a sector needs two
        // sectors.
        const std::uint64_t sectors = (row.size + kSectorSize - 1) / kSectorSize;
        // This form avoids computing first + sectors, and the first test keeps medium - first from
        // wrapping. For example, with a medium of 1000 sectors, first at 990 and 20 sectors
        // needed, 20 > 10, so the row is marked.
        row.pastMediumEnd = first >= medium || sectors > medium - first;
    }
}

}  // namespace

std::vector<ListRow> listFiles(ListContext& ctx, TreeItemId folder) {
    std::vector<ListRow> rows;
    const ResultTree& tree = ctx.session.tree;
    // An unknown item, or a kind with no listFiles, yields no rows.
    if (!tree.item(folder)) return rows;
    const RecoveredNode* node = tree.nodeOf(folder);
    // "Root" has no node: it stands for the root directory of the file system.
    const FileSystemKind* kind = findFileSystemKind(ctx.paramsFor(node ? node->fsKey : 0).kind);
    if (!kind || !kind->listFiles) return rows;
    kind->listFiles(ctx, node, folder, rows);
    markPastMediumEnd(ctx, rows);
    return rows;
}

std::string mediumShorterNote(ListContext& ctx) {
    const std::uint64_t medium = ctx.reader.totalSectors();
    // Only the parameters under key 0 are compared with the medium.
    const std::uint64_t end = fileSystemEnd(ctx.paramsFor(0));
    if (end <= medium) return {};
    return format(
        "The medium ends at sector %llu, before the end of its file system (sector %llu): "
        "files stored past its end cannot be saved whole and are marked in the list.",
        static_cast<unsigned long long>(medium), static_cast<unsigned long long>(end));
}

EntryTimes folderTimes(const ListContext& ctx, const RecoveredNode& node) {
    EntryTimes times;
    // The miscellaneous folder gets empty times.
    if (node.selfCluster == kMiscellaneousCluster) return times;
    if (ctx.paramsFor(node.fsKey).isNtfs()) {
        // On NTFS, node.date holds the FILETIME value and node.time is not used.
        times.created = filetimeTimestamp(node.date);
    } else if (node.date <= 0xFFFF && node.time <= 0xFFFF) {
        times.modified = fatTimestamp(static_cast<std::uint16_t>(node.date),
                                      static_cast<std::uint16_t>(node.time));
    }
    return times;
}

std::vector<ListRow> populateList(ListContext& ctx, TreeItemId selected) {
    std::vector<ListRow> rows;
    const ResultTree& tree = ctx.session.tree;
    if (!tree.item(selected)) return rows;
    const RecoveredNode* selectedNode = tree.nodeOf(selected);
    const std::uint32_t fsKey = selectedNode ? selectedNode->fsKey : 0;
    // Under Root (no selected node) every child is listed. Below a node, children with another
    // fsKey are dropped.
    for (TreeItemId child : tree.childrenOf(selected)) {
        const RecoveredNode* node = tree.nodeOf(child);
        if (!node || (selectedNode && node->fsKey != fsKey)) continue;
        ListRow row;
        row.name = node->name;
        row.type = "FOLDER";
        row.isFolder = true;
        row.deleted = node->deleted != 0;
        if (node->selfCluster == kMiscellaneousCluster) {
            // The miscellaneous folder has no entry of its own, so it shows the current date and
            // time.
            row.date = currentDateText();
            row.time = currentTimeText();
        } else if (ctx.paramsFor(node->fsKey).isNtfs()) {
            row.date = formatNtfsDate(node->date);
            row.time = formatNtfsTime(node->date);
        } else {
            row.date = formatFatDate(node->date);
            row.time = formatFatTime(node->time);
        }
        // The raw words are kept beside the formatted texts.
        row.dateWord = node->date;
        row.timeWord = node->time;
        row.times = folderTimes(ctx, *node);
        row.selfCluster = node->selfCluster;
        row.fsKey = node->fsKey;
        row.treeItem = child;
        row.kind = ctx.paramsFor(node->fsKey).kind;
        row.firstCluster = node->selfCluster;
        rows.push_back(std::move(row));
    }
    // Only the file rows pass through markPastMediumEnd. The folder rows above are never marked.
    std::vector<ListRow> files = listFiles(ctx, selected);
    rows.insert(rows.end(), std::make_move_iterator(files.begin()),
                std::make_move_iterator(files.end()));
    return rows;
}

}  // namespace pellorin
