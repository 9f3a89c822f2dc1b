#include "deep_output.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "disk/sector_access.h"
#include "fs/deep_fat_tree.h"
#include "fs/deep_ntfs.h"
#include "fs/deep_records.h"
#include "json.h"
#include "save/save_decisions.h"
#include "save/save_engine.h"
#include "support/session.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

std::string below(const std::string& treePath) {
    const std::string prefix = std::string(kRootItemName) + "/";
    if (treePath == kRootItemName) return "";
    return treePath.rfind(prefix, 0) == 0 ? treePath.substr(prefix.size()) : treePath;
}
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}
}  // namespace

bool DeepOutput::restrictTo(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        const TreeItemId item = s_.tree.findByPath(p);
        if (item == kNoTreeItem) {
            io_.err << "pellorin deep: no folder '" << p << "' in the recovered tree\n";
            return false;
        }
        only_.push_back(item);
    }
    return true;
}

bool DeepOutput::selected(TreeItemId item) const {
    if (only_.empty()) return true;
    for (TreeItemId at = item; at != kNoTreeItem; at = s_.tree.parentOf(at))
        if (std::find(only_.begin(), only_.end(), at) != only_.end()) return true;
    return false;
}

void DeepOutput::forEachFolder(const std::function<void(TreeItemId, const std::string&)>& fn) {
    for (TreeItemId it = s_.tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = s_.tree.preorderNext(it))
        if (selected(it)) fn(it, below(s_.tree.pathOf(it)));
}

std::vector<DeepEntry> DeepOutput::entries() {
    std::vector<DeepEntry> out;
    auto reader = s_.openSelected();
    if (!reader) return out;
    const bool ntfs = s_.selection.fsText == "NTFS";
    const auto fileSystems = readFileSystems(s_.stores.get(StoreId::FileSystems));
    const auto resolver = deepParamsResolver(s_);
    forEachFolder([&](TreeItemId item, const std::string& path) {
        const RecoveredNode* node = s_.tree.nodeOf(item);
        if (node) {
            DeepEntry folder;
            folder.path = path;
            folder.isFolder = true;
            folder.deleted = node->deleted != 0;
            out.push_back(std::move(folder));
        }
        ListContext ctx{s_, *reader, {}, resolver};
        auto addRows = [&](std::vector<ListRow> rows) {
            for (auto& row : rows) {
                DeepEntry e;
                e.path = join(path, row.name);
                e.size = row.size;
                e.deleted = row.deleted;
                e.row = std::move(row);
                out.push_back(std::move(e));
            }
        };
        if (ntfs) {
            addRows(listFiles(ctx, item));
        } else if (node) {
            addRows(listFiles(ctx, item));
        } else {
            // "Root" shows the root directory of every file system found.
            for (const auto& fs : fileSystems)
                if (fs.partType != "NTFS" && selectDeepFileSystem(s_, fs.fsKey()))
                    addRows(listFiles(ctx, item));
        }
    });
    return out;
}

void DeepOutput::listText() {
    for (const auto& e : entries()) {
        if (e.isFolder)
            io_.out << "D " << e.path << "/" << (e.deleted ? "  (deleted)" : "") << "\n";
        else
            io_.out << "F " << e.path << "  " << e.size << (e.deleted ? "  (deleted)" : "")
                    << (e.row.encrypted ? "  (encrypted)" : "") << "\n";
    }
}

void DeepOutput::listJson() {
    io_.out << "[";
    bool first = true;
    for (const auto& e : entries()) {
        io_.out << (first ? "" : ", ") << "{\"path\": " << jsonQuote(e.path) << ", \"type\": \""
                << (e.isFolder ? "folder" : "file") << "\", \"size\": " << e.size
                << ", \"deleted\": " << (e.deleted ? "true" : "false") << "}";
        first = false;
    }
    io_.out << "]";
}

int DeepOutput::save(const std::string& dest, JobContext& job, TerminalReporter& reporter,
                     bool json) {
    if (Status st = ChooseDestination(dest); !st) {
        io_.err << "pellorin deep: " << st.error().message << "\n";
        return kExitFailure;
    }
    auto reader = s_.openSelected();
    if (!reader) {
        io_.err << "pellorin deep: " << reader.error().message << "\n";
        return kExitFailure;
    }
    ResultTree& tree = s_.tree;
    const TreeItemId root = tree.rootItem();
    if (root == kNoTreeItem) {
        io_.err << "pellorin deep: " << kNothingSelected << "\n";
        return kExitFailure;
    }
    const bool ntfs = s_.selection.fsText == "NTFS";
    const bool rootFiles = only_.empty() || selected(root);

    // One save run per file system: folders are read with their own file system's geometry.
    std::vector<std::optional<std::uint32_t>> runs;
    if (ntfs) {
        runs.push_back(std::nullopt);
    } else {
        for (const auto& fs : readFileSystems(s_.stores.get(StoreId::FileSystems)))
            runs.push_back(fs.fsKey());
    }
    SaveCounters total;
    bool full = false;
    for (const auto& fsKey : runs) {
        if (job.stopRequested() || full) break;
        tree.setChecked(root, false);
        if (fsKey && !selectDeepFileSystem(s_, *fsKey)) continue;
        for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
             it = tree.preorderNext(it)) {
            const RecoveredNode* node = tree.nodeOf(it);
            if (!node || !selected(it) || tree.checkState(it) == CheckState::Checked) continue;
            // PXT_Miscellaneous holds the folders of every FAT file system, each saved in its
            // own run; on NTFS it also holds the orphaned files themselves.
            if (node->selfCluster == kMiscellaneousCluster && !ntfs) continue;
            if (fsKey && node->fsKey != *fsKey) continue;
            tree.setChecked(it, true);
        }
        ListContext ctx{s_, *reader};
        std::vector<ListRow> files;
        if (rootFiles && tree.checkState(root) != CheckState::Checked) files = listFiles(ctx, root);
        for (auto& f : files) f.checked = true;
        SaveSelection selection = selectionFromChecks(tree, root, std::move(files));
        if (selection.empty()) continue;
        SaveOptions options;
        options.destination = dest;
        options.paramsForKey = deepParamsResolver(s_);
        SaveJob saveJob(s_, job, options);
        reporter.setUnit("bytes", 1);
        auto counted = saveJob.run(selection);
        reporter.finish();
        if (!counted) {
            io_.err << "pellorin deep: " << counted.error().message << "\n";
            return kExitFailure;
        }
        total.selectedFiles += counted->selectedFiles;
        total.selectedFolders += counted->selectedFolders;
        total.filesSaved += counted->filesSaved;
        total.foldersMade += counted->foldersMade;
        total.invalid += counted->invalid;
        total.bytesWritten += counted->bytesWritten;
        full = saveJob.destinationFull();
    }
    tree.setChecked(root, false);
    if (total.selectedFiles == 0 && total.selectedFolders == 0) {
        io_.err << "pellorin deep: " << kNothingSelected << "\n";
        return kExitFailure;
    }
    if (json) {
        io_.out << "{\"destination\": " << jsonQuote(dest)
                << ", \"filesSaved\": " << total.filesSaved
                << ", \"selectedFiles\": " << total.selectedFiles
                << ", \"foldersMade\": " << total.foldersMade << ", \"invalid\": " << total.invalid
                << ", \"bytesWritten\": " << total.bytesWritten
                << ", \"destinationFull\": " << (full ? "true" : "false") << "}\n";
    } else {
        io_.out << format("Total Files Recovered : %llu / %llu\n",
                          static_cast<unsigned long long>(
                              std::min(total.filesSaved, total.selectedFiles)),
                          static_cast<unsigned long long>(total.selectedFiles))
                << format("Total Folders Recovered : %llu / %llu\n",
                          static_cast<unsigned long long>(total.foldersMade),
                          static_cast<unsigned long long>(total.selectedFolders))
                << format("Invalid (not saved) Entries : %llu\n",
                          static_cast<unsigned long long>(total.invalid));
    }
    if (full) return kExitFailure;
    if (!job.stopRequested()) io_.err << kSavedSuccessfully << " (" << dest << ")\n";
    return kExitOk;
}

}  // namespace pellorin::cli
