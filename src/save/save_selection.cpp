#include "save/save_selection.h"

#include <algorithm>
#include <optional>

#include "deep/deep_fat_tree.h"
#include "deep/deep_records.h"
#include "disk/sector_access.h"
#include "results/search_state.h"
#include "save/listing.h"
#include "save/save_decisions.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Whether `item` lies in one of the subtrees named by `only` (all of them when it is empty).
bool within(const ResultTree& tree, TreeItemId item, const std::vector<TreeItemId>& only) {
    if (only.empty()) return true;
    for (TreeItemId at = item; at != kNoTreeItem; at = tree.parentOf(at))
        if (std::find(only.begin(), only.end(), at) != only.end()) return true;
    return false;
}

bool isDeep(const SearchState& s) {
    return s.mode() == SearchMode::Deep;
}

// The Deep Search's file systems borrow the session's parameters while listed; this puts them
// back however the walk ends.
class ParamsKeeper {
  public:
    explicit ParamsKeeper(SearchState& s) : s_(s), kept_(s.fsParams) {}
    ~ParamsKeeper() { s_.fsParams = kept_; }

  private:
    SearchState& s_;
    FsParams kept_;
};

}  // namespace

Status walkResult(SearchState& s, const ListingVisitor& visit,
                  const std::vector<TreeItemId>& only) {
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    const bool deep = isDeep(s);
    const bool ntfs = s.selection.fsKind == FsKind::Ntfs;
    ParamsKeeper keep(s);
    std::vector<DeepFileSystem> fileSystems;
    if (deep && !ntfs) fileSystems = readFileSystems(s.stores.get(StoreId::FileSystems));
    ListContext ctx{s, *reader};
    if (deep) ctx.paramsForKey = deepParamsResolver(s);
    for (TreeItemId it = s.tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = s.tree.preorderNext(it)) {
        if (!within(s.tree, it, only)) continue;
        ListingFolder folder{it, s.tree.pathOf(it), s.tree.nodeOf(it)};
        std::vector<ListRow> files;
        if (!deep || ntfs || folder.node) {
            files = listFiles(ctx, it);
        } else {
            // "Root" shows the root directory of every FAT file system found.
            for (const auto& fs : fileSystems)
                if (fs.partType != FsKind::Ntfs && selectDeepFileSystem(s, fs.fsKey())) {
                    auto rows = listFiles(ctx, it);
                    std::move(rows.begin(), rows.end(), std::back_inserter(files));
                }
        }
        visit(folder, files);
    }
    return {};
}

namespace {

// One save run over the checked items; adds its counts to `summary`.
Status runOnce(SearchState& s, JobContext& job, const SaveRequest& request, SaveSelection selection,
               bool deep, SaveSummary& summary) {
    SaveOptions options;
    options.destination = request.destination;
    options.output = request.output;
    if (deep) options.paramsForKey = deepParamsResolver(s);
    SaveJob save(s, job, options);
    auto counted = save.run(selection);
    if (!counted) return counted.error();
    summary.counters.add(*counted);
    summary.destinationFull = summary.destinationFull || save.destinationFull();
    return {};
}

// A Deep result may hold several file systems: one save run per file system, each folder read
// with the geometry of its own file system (its node's fsKey).
Status saveDeep(SearchState& s, JobContext& job, const SaveRequest& request, SaveSummary& summary) {
    ResultTree& tree = s.tree;
    const TreeItemId root = tree.rootItem();
    if (root == kNoTreeItem) return makeError(ErrorKind::InvalidArgument, kNothingSelected);
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    const std::vector<TreeItemId>& only = request.folders;
    const bool rootFiles = within(tree, root, only);
    std::vector<std::optional<std::uint32_t>> runs;
    if (s.selection.fsKind == FsKind::Ntfs) {
        runs.push_back(std::nullopt);
    } else {
        for (const auto& fs : readFileSystems(s.stores.get(StoreId::FileSystems)))
            runs.push_back(fs.fsKey());
    }
    ParamsKeeper keep(s);
    for (const auto& fsKey : runs) {
        if (job.stopRequested() || summary.destinationFull) break;
        tree.setChecked(root, false);
        if (fsKey && !selectDeepFileSystem(s, *fsKey)) continue;
        for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
             it = tree.preorderNext(it)) {
            const RecoveredNode* node = tree.nodeOf(it);
            if (!node || !within(tree, it, only) || tree.checkState(it) == CheckState::Checked)
                continue;
            // PXT_Miscellaneous holds the folders of every FAT file system, each saved in its
            // own run; on NTFS it also holds the orphaned files themselves.
            if (node->selfCluster == kMiscellaneousCluster && s.selection.fsKind != FsKind::Ntfs)
                continue;
            if (fsKey && node->fsKey != *fsKey) continue;
            tree.setChecked(it, true);
        }
        ListContext ctx{s, *reader};
        std::vector<ListRow> files;
        if (rootFiles && tree.checkState(root) != CheckState::Checked) files = listFiles(ctx, root);
        for (auto& f : files) f.checked = true;
        SaveSelection selection = selectionFromChecks(tree, root, std::move(files));
        if (selection.empty()) continue;
        Status st = runOnce(s, job, request, std::move(selection), true, summary);
        tree.setChecked(root, false);
        if (!st) return st;
    }
    tree.setChecked(root, false);
    return {};
}

Status saveBasic(SearchState& s, JobContext& job, const SaveRequest& request,
                 SaveSummary& summary) {
    ResultTree& tree = s.tree;
    if (request.folders.empty() && request.files.empty()) {
        tree.setChecked(tree.ensureRootItem(), true);
    } else {
        for (TreeItemId item : request.folders) tree.setChecked(item, true);
    }
    SaveSelection selection = selectionFromChecks(tree, kNoTreeItem, request.files);
    Status st;
    if (!selection.empty()) st = runOnce(s, job, request, std::move(selection), false, summary);
    if (TreeItemId root = tree.rootItem(); root != kNoTreeItem) tree.setChecked(root, false);
    return st;
}

}  // namespace

Result<SaveSummary> saveSelection(SearchState& s, const SaveRequest& request, JobContext& job) {
    if (Status st = ChooseDestination(request.destination); !st) return st.error();
    SaveSummary summary;
    summary.destination = request.destination;
    Status st =
        isDeep(s) ? saveDeep(s, job, request, summary) : saveBasic(s, job, request, summary);
    if (!st) return st.error();
    const SaveCounters& c = summary.counters;
    if (c.selectedFiles == 0 && c.selectedFolders == 0 && c.invalid == 0)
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
    return lines;
}

std::string saveOutcomeLine(const SaveSummary& summary) {
    if (summary.destinationFull) return kDestinationFull;
    if (summary.stopped) return kSaveStopped;
    if (summary.counters.failed > 0) return kSaveIncomplete;
    return kSavedSuccessfully;
}

}  // namespace pellorin
