// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/save_selection.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "deep/deep_fat_tree.h"
#include "deep/deep_records.h"
#include "disk/format_size.h"
#include "disk/sector_access.h"
#include "platform/same_device.h"
#include "results/search_state.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Whether items lie in one of the subtrees named by `roots` (all of them when it is empty).
// Each answer is kept, so a whole tree costs about one step per item however deep it is.
class SubtreeTest {
  public:
    SubtreeTest(const ResultTree& tree, const std::vector<TreeItemId>& roots)
        : tree_(tree), roots_(roots.begin(), roots.end()), all_(roots.empty()) {}

    bool covers(TreeItemId item) {
        if (all_) return true;
        std::vector<TreeItemId> climbed;
        bool answer = false;
        for (TreeItemId at = item; at != kNoTreeItem; at = tree_.parentOf(at)) {
            if (auto it = known_.find(at); it != known_.end()) {
                answer = it->second;
                break;
            }
            climbed.push_back(at);
            if (roots_.count(at)) {
                answer = true;
                break;
            }
        }
        for (TreeItemId c : climbed) known_.emplace(c, answer);
        return answer;
    }

  private:
    const ResultTree& tree_;
    std::unordered_set<TreeItemId> roots_;
    bool all_;
    std::unordered_map<TreeItemId, bool> known_;
};

bool isDeep(const SearchState& s) {
    return s.mode() == SearchMode::Deep;
}

// A Deep Search result whose "Root" stands for the root directories of the FAT (or exFAT) file
// systems it found, rather than for one volume.
bool deepRootOfFileSystems(const SearchState& s) {
    return isDeep(s) && s.selection.fsKind != FsKind::Ntfs;
}

std::vector<DeepFileSystem> foundFileSystems(const SearchState& s) {
    std::vector<DeepFileSystem> found;
    for (auto& fs : readFileSystems(s.stores.get(StoreId::FileSystems)))
        if (fs.partType != FsKind::Ntfs) found.push_back(std::move(fs));
    return found;
}

// The files of one found file system's root directory. "Root" has no node, so the listing asks
// for fsKey 0: here that is the file system itself, and its rows are marked with its key.
std::vector<ListRow> rootFilesOf(SearchState& s, SectorReader& reader, const DeepFileSystem& fs) {
    const auto resolve = deepParamsResolver(s);
    const std::uint32_t key = fs.fsKey();
    ListContext ctx{s, reader};
    ctx.paramsForKey = [resolve, key](std::uint32_t k) { return resolve(k == 0 ? key : k); };
    std::vector<ListRow> rows = listFiles(ctx, s.tree.rootItem());
    for (ListRow& r : rows) r.fsKey = key;
    return rows;
}

}  // namespace

Status walkResult(SearchState& s, const ListingVisitor& visit,
                  const std::vector<TreeItemId>& only) {
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    const bool deep = isDeep(s);
    std::vector<DeepFileSystem> fileSystems;
    if (deepRootOfFileSystems(s)) fileSystems = foundFileSystems(s);
    ListContext ctx{s, *reader};
    if (deep) ctx.paramsForKey = deepParamsResolver(s);
    SubtreeTest within(s.tree, only);
    // The paths of the folders from the top down to the current one: in pre-order each path
    // extends its parent's, never rebuilt from the root.
    std::vector<std::pair<TreeItemId, std::string>> ancestors;
    for (TreeItemId it = s.tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = s.tree.preorderNext(it)) {
        const TreeItemId parent = s.tree.parentOf(it);
        while (!ancestors.empty() && ancestors.back().first != parent) ancestors.pop_back();
        std::string path = ancestors.empty() ? s.tree.pathOf(it)
                                             : ancestors.back().second + '/' + s.tree.textOf(it);
        ancestors.emplace_back(it, path);
        if (!within.covers(it)) continue;
        ListingFolder folder{it, std::move(path), s.tree.nodeOf(it), {}};
        if (folder.node) folder.times = folderTimes(ctx, *folder.node);
        std::vector<ListRow> files;
        if (!deepRootOfFileSystems(s) || folder.node) {
            files = listFiles(ctx, it);
        } else {
            // "Root" shows the root directory of every FAT file system found.
            for (const auto& fs : fileSystems) {
                auto rows = rootFilesOf(s, *reader, fs);
                std::move(rows.begin(), rows.end(), std::back_inserter(files));
            }
        }
        visit(folder, files);
    }
    return {};
}

std::vector<ListRow> folderRows(SearchState& s, SectorReader& reader, TreeItemId folder,
                                std::optional<std::uint32_t> fileSystem) {
    ListContext ctx{s, reader};
    if (isDeep(s)) ctx.paramsForKey = deepParamsResolver(s);
    if (!deepRootOfFileSystems(s) || s.tree.nodeOf(folder) || folder != s.tree.rootItem())
        return populateList(ctx, folder);
    std::vector<ListRow> rows = populateList(ctx, folder);
    std::erase_if(rows, [&](const ListRow& r) {
        return !r.isFolder || (fileSystem && r.fsKey != *fileSystem);
    });
    for (const auto& fs : foundFileSystems(s)) {
        if (fileSystem && fs.fsKey() != *fileSystem) continue;
        auto files = rootFilesOf(s, reader, fs);
        std::move(files.begin(), files.end(), std::back_inserter(rows));
    }
    return rows;
}

std::vector<FileSystemRoot> fileSystemRoots(const SearchState& s) {
    if (!deepRootOfFileSystems(s)) return {};
    const std::vector<DeepFileSystem> found = foundFileSystems(s);
    if (found.size() < 2) return {};
    std::vector<FileSystemRoot> roots;
    for (const auto& fs : found) {
        const FsParams p = deepFsParams(fs);
        const std::string size = trim(FormatSize(p.totalSectors * kSectorSize));
        roots.push_back({fs.fsKey(), format("%s (%s, %s at sector %llu)", kRootItemName,
                                            fsKindName(fs.partType).c_str(), size.c_str(),
                                            static_cast<unsigned long long>(p.partitionStart))});
    }
    return roots;
}

namespace {

// The chosen folders without those inside another chosen folder (saved with it anyway).
std::vector<TreeItemId> topMost(const ResultTree& tree, const std::vector<TreeItemId>& items) {
    SubtreeTest inChosen(tree, items);
    std::unordered_set<TreeItemId> seen;
    std::vector<TreeItemId> top;
    for (TreeItemId item : items) {
        if (!tree.item(item) || !seen.insert(item).second) continue;
        const TreeItemId parent = tree.parentOf(item);
        if (parent == kNoTreeItem || !inChosen.covers(parent)) top.push_back(item);
    }
    return top;
}

SaveSelection basicSelection(SearchState& s, const SaveRequest& request) {
    SaveSelection selection;
    if (request.folders.empty() && request.files.empty())
        selection.folders.push_back(s.tree.ensureRootItem());
    else
        selection.folders = topMost(s.tree, request.folders);
    for (const ListRow& row : request.files)
        if (!row.isFolder) selection.files.push_back(row);
    return selection;
}

// A Deep result's "Root" has no directory of its own: the chosen folders below it are saved as
// themselves, and a chosen "Root" adds the root directory files of every file system found.
// Each folder and file is read with its own file system's geometry (its fsKey).
Result<SaveSelection> deepSelection(SearchState& s, const SaveRequest& request) {
    ResultTree& tree = s.tree;
    SaveSelection selection;
    const TreeItemId root = tree.rootItem();
    if (root == kNoTreeItem) return makeError(ErrorKind::InvalidArgument, kNothingSelected);
    const bool everything = request.folders.empty() && request.files.empty();
    const std::vector<TreeItemId> only = everything ? std::vector<TreeItemId>{} : request.folders;
    const bool fat = deepRootOfFileSystems(s);
    SubtreeTest within(tree, only);
    if (everything || !only.empty()) {
        std::vector<TreeItemId> chosen;
        for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
             it = tree.preorderNext(it)) {
            const RecoveredNode* node = tree.nodeOf(it);
            if (!node || !within.covers(it)) continue;
            // A FAT file system's PXT_Miscellaneous holds its lost folders and no directory of
            // its own; on NTFS it also holds the orphaned files themselves.
            if (fat && node->selfCluster == kMiscellaneousCluster) continue;
            chosen.push_back(it);
        }
        selection.folders = topMost(tree, chosen);
    }
    for (const ListRow& row : request.files)
        if (!row.isFolder) selection.files.push_back(row);
    if (!within.covers(root) || (!everything && only.empty())) return selection;
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    std::vector<ListRow> rootFiles;
    if (fat) {
        for (const auto& fs : foundFileSystems(s)) {
            auto rows = rootFilesOf(s, *reader, fs);
            std::move(rows.begin(), rows.end(), std::back_inserter(rootFiles));
        }
    } else {
        ListContext ctx{s, *reader};
        ctx.paramsForKey = deepParamsResolver(s);
        rootFiles = listFiles(ctx, root);
    }
    for (ListRow& row : rootFiles) {
        row.treeItem = root;
        selection.files.push_back(std::move(row));
    }
    return selection;
}

}  // namespace

Result<SaveSummary> saveSelection(SearchState& s, const SaveRequest& request, JobContext& job) {
    // Checked before anything is made there, whichever front end chose the folder.
    if (destinationOnSource(s.selection.drivePath, request.destination))
        return makeError(ErrorKind::InvalidArgument,
                         destinationOnSourceRefusal(request.destination, s.selection.drivePath));
    if (Status st = ChooseDestination(request.destination); !st) return st.error();
    SaveSummary summary;
    summary.destination = request.destination;
    SaveSelection selection;
    // Nothing named saves everything; own files alone are a choice of their own.
    const bool onlyOwnFiles =
        request.folders.empty() && request.files.empty() && !request.ownFilesOf.empty();
    if (!onlyOwnFiles && isDeep(s)) {
        auto chosen = deepSelection(s, request);
        if (!chosen) return chosen.error();
        selection = std::move(*chosen);
    } else if (!onlyOwnFiles) {
        selection = basicSelection(s, request);
    }
    if (!request.ownFilesOf.empty()) {
        auto reader = s.openSelected();
        if (!reader) return reader.error();
        ListContext ctx{s, *reader};
        if (isDeep(s)) ctx.paramsForKey = deepParamsResolver(s);
        for (TreeItemId item : request.ownFilesOf) {
            // A Deep result's "Root" holds no directory of its own.
            if (!s.tree.item(item) || (isDeep(s) && !s.tree.nodeOf(item))) continue;
            for (ListRow& row : listFiles(ctx, item)) {
                row.treeItem = item;
                selection.files.push_back(std::move(row));
            }
        }
    }
    if (!selection.empty()) {
        SaveOptions options;
        options.destination = request.destination;
        options.output = request.output;
        options.watcher = request.watcher;
        options.keepDates = request.keepDates;
        if (isDeep(s)) options.paramsForKey = deepParamsResolver(s);
        SaveJob save(s, job, options);
        auto counted = save.run(selection);
        if (!counted) return counted.error();
        summary.counters = *counted;
        summary.destinationFull = save.destinationFull();
        summary.stoppedWhileCounting = save.stoppedWhileCounting();
    }
    const SaveCounters& c = summary.counters;
    if (!summary.stoppedWhileCounting && c.selectedFiles == 0 && c.selectedFolders == 0 &&
        c.invalid == 0)
        return makeError(ErrorKind::InvalidArgument, kNothingSelected);
    summary.stopped = job.stopRequested() && !summary.destinationFull;
    return summary;
}

std::vector<std::string> saveSummaryLines(const SaveSummary& summary) {
    const SaveCounters& c = summary.counters;
    auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    std::vector<std::string> lines{
        format("Total Files Recovered : %llu / %llu", u(std::min(c.filesSaved, c.selectedFiles)),
               u(c.selectedFiles)),
        format("Total Folders Recovered : %llu / %llu", u(c.foldersMade), u(c.selectedFolders)),
        format("Invalid (not saved) Entries : %llu", u(c.invalid))};
    if (c.failed > 0) {
        lines.push_back(format("Could not be saved : %llu", u(c.failed)));
        for (const auto& why : c.failures) lines.push_back("  " + why);
        if (c.failed > c.failures.size())
            lines.push_back(format("  ... and %llu more", u(c.failed - c.failures.size())));
    }
    if (c.notWhole > 0) {
        lines.push_back(format("Could not be saved whole : %llu", u(c.notWhole)));
        for (const auto& what : c.notWholeFiles) lines.push_back("  " + what);
        if (c.notWhole > c.notWholeFiles.size())
            lines.push_back(format("  ... and %llu more", u(c.notWhole - c.notWholeFiles.size())));
    }
    if (c.filesSaved == 0 && c.skipped == 0 && c.failed == 0)
        lines.push_back(c.selectedFiles == 0 ? kNoFileSelected : kNothingWritten);
    return lines;
}

std::string saveOutcomeLine(const SaveSummary& summary, bool entriesFollow) {
    if (summary.destinationFull) return kDestinationFull;
    if (summary.stopped) return kSaveStopped;
    if (!summary.complete()) return entriesFollow ? kSaveIncompleteBelow : kSaveIncomplete;
    return kSavedSuccessfully;
}

}  // namespace pellorin
