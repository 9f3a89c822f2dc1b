#include "deep_output.h"

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "disk/sector_access.h"
#include "fs/deep_fat_tree.h"
#include "fs/deep_ntfs.h"
#include "fs/deep_records.h"
#include "json.h"
#include "support/session.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {
constexpr std::uint32_t kNtfsRoot = 5;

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
    const auto byFolder = ntfs ? deepNtfsFilesByFolder(s_.stores.get(StoreId::NtfsDeep))
                               : decltype(deepNtfsFilesByFolder(s_.stores.get(StoreId::NtfsDeep))){};
    // NTFS files whose parent record is no folder of the tree list under PXT_Miscellaneous.
    std::unordered_set<std::uint32_t> folderRecords{kNtfsRoot};
    for (const auto& n : s_.nodes.nodes()) folderRecords.insert(n.selfCluster);
    const auto fileSystems = readFileSystems(s_.stores.get(StoreId::FileSystems));

    auto addNtfsFiles = [&](std::uint32_t record, const std::string& path) {
        auto it = byFolder.find(record);
        if (it == byFolder.end()) return;
        for (const auto& f : it->second) {
            DeepEntry e;
            e.path = join(path, f.name.empty() ? format("FILE_%llu", static_cast<unsigned long long>(f.sector)) : f.name);
            e.size = f.size;
            e.recordSector = f.fromIndex ? 0 : f.sector;
            out.push_back(std::move(e));
        }
    };
    forEachFolder([&](TreeItemId item, const std::string& path) {
        const RecoveredNode* node = s_.tree.nodeOf(item);
        if (node) {
            DeepEntry folder;
            folder.path = path;
            folder.isFolder = true;
            folder.deleted = node->deleted != 0;
            out.push_back(std::move(folder));
        }
        if (ntfs) {
            if (!node) {
                addNtfsFiles(kNtfsRoot, path);
            } else if (node->selfCluster == kMiscellaneousCluster) {
                for (const auto& [record, files] : byFolder)
                    if (!folderRecords.count(record)) addNtfsFiles(record, path);
            } else {
                addNtfsFiles(node->selfCluster, path);
            }
            return;
        }
        ListContext ctx{s_, *reader};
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
        if (node) {
            if (!selectDeepFileSystem(s_, node->fsKey)) return;
            addRows(listFiles(ctx, item));
        } else {
            // "Root" shows the root directory of every file system found.
            for (const auto& fs : fileSystems) {
                if (!selectDeepFileSystem(s_, fs.fsKey())) continue;
                addRows(listFiles(ctx, item));
            }
        }
    });
    return out;
}

void DeepOutput::listText() {
    for (const auto& e : entries()) {
        if (e.isFolder)
            io_.out << "D " << e.path << "/" << (e.deleted ? "  (deleted)" : "") << "\n";
        else
            io_.out << "F " << e.path << "  " << e.size << (e.deleted ? "  (deleted)" : "") << "\n";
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

int DeepOutput::save(const std::string& dest, JobContext& job, TerminalReporter& reporter) {
    (void)dest, (void)job, (void)reporter;
    io_.err << "pellorin deep: saving is not available in this build\n";
    return kExitFailure;
}

}  // namespace pellorin::cli
