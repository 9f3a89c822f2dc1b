// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_fat_tree.h"

#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "fs/fat_directory.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

std::string timeOfDayWord() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec);
}

std::vector<std::string> miscellaneousRow() {
    std::vector<std::string> row(12);
    row[dircol::kName] = kMiscellaneousName;
    row[dircol::kSelf] = std::to_string(kMiscellaneousCluster);
    row[dircol::kTime] = timeOfDayWord();
    row[dircol::kAttr] = "16";
    row[dircol::kType] = "FOLDER";
    return row;
}

// Names the top-level folders of one file system from its root directory. The "Root" item has
// no node, so the fsKey is given here rather than taken from it.
void nameFromRootDirectory(SectorReader& reader, const FsParams& p, std::uint32_t fsKey,
                           ResultTree& tree, TreeItemId root) {
    const std::vector<std::uint64_t> sectors = directorySectors(reader, p, 0);
    if (sectors.empty()) return;
    std::vector<std::uint8_t> bytes(sectors.size() * kSectorSize);
    for (std::size_t i = 0; i < sectors.size(); ++i)
        (void)reader.read(sectors[i], MutableByteSpan(bytes).subspan(i * kSectorSize, kSectorSize));
    const PreviousSectorFn previous = [&](std::uint64_t wanted, MutableByteSpan out) {
        for (std::size_t i = 1; i < sectors.size(); ++i) {
            if (sectors[i] != wanted + 1) continue;
            auto src = ByteSpan(bytes).subspan((i - 1) * kSectorSize, kSectorSize);
            std::copy(src.begin(), src.end(), out.begin());
            return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < sectors.size(); ++i)
        ReadDirectorySector(ByteSpan(bytes).subspan(i * kSectorSize, kSectorSize), sectors[i], p,
                            fsKey, tree, root, previous);
}

class DeepFatPlacement {
  public:
    DeepFatPlacement(SearchState& s, JobContext& job, SectorReader& reader)
        : s_(s), job_(job), reader_(reader), dirList_(s.stores.get(StoreId::DirList)) {}

    void placeFileSystem(const DeepFileSystem& fs, std::uint32_t number, WorkingStore& dirStore);

  private:
    void filter(const DeepFileSystem& fs, std::uint32_t number, WorkingStore& dirStore);
    void place(const DeepFileSystem& fs);
    TreeItemId insert(TreeItemId parent, std::size_t row, std::uint32_t fsKey);

    SearchState& s_;
    JobContext& job_;
    SectorReader& reader_;
    WorkingStore& dirList_;
    std::uint64_t dirCounter_ = 0;
    // Directories already placed, per file system: cluster numbers repeat across file systems,
    // so the tree's cluster map alone cannot tell them apart.
    std::set<std::pair<std::uint32_t, std::uint32_t>> placed_;
};

void DeepFatPlacement::filter(const DeepFileSystem& fs, std::uint32_t number,
                              WorkingStore& dirStore) {
    dirList_.clear();
    dirList_.appendRow(miscellaneousRow());
    auto [first, last] =
        dirStore.equalRangeNumeric(deepdircol::kFileSystem, static_cast<std::int32_t>(number));
    for (std::size_t r = first; r < last; ++r) {
        std::vector<std::string> row(12);
        row[dircol::kName] = dirStore.cell(r, deepdircol::kName);
        if (row[dircol::kName].empty()) row[dircol::kName] = "DIR" + std::to_string(++dirCounter_);
        row[dircol::kSector] = dirStore.cell(r, deepdircol::kSector);
        row[dircol::kSelf] = dirStore.cell(r, deepdircol::kSelfCluster);
        row[dircol::kParent] = dirStore.cell(r, deepdircol::kParentCluster);
        row[dircol::kDate] = dirStore.cell(r, deepdircol::kDate);
        row[dircol::kTime] = dirStore.cell(r, deepdircol::kTime);
        row[dircol::kSize] = "0";
        row[dircol::kAttr] = "16";
        row[dircol::kType] = "FOLDER";
        row[dircol::kCluster0Start] = std::to_string(fs.cluster0Start);
        dirList_.appendRow(std::move(row));
    }
}

TreeItemId DeepFatPlacement::insert(TreeItemId parent, std::size_t r, std::uint32_t fsKey) {
    const auto self = static_cast<std::uint32_t>(dirList_.number(r, dircol::kSelf));
    if (!placed_.emplace(fsKey, self).second) return kNoTreeItem;
    s_.tree.setSkipClusterMap(true);
    const TreeItemId id = s_.tree.insertResultItem(
        parent, dirList_.cell(r, dircol::kName), self, fsKey, dirList_.number(r, dircol::kDate),
        dirList_.number(r, dircol::kTime), dirList_.cell(r, dircol::kDeleted) == "1" ? 1 : 0);
    s_.tree.setSkipClusterMap(false);
    return id;
}

void DeepFatPlacement::place(const DeepFileSystem& fs) {
    ResultTree& tree = s_.tree;
    const std::uint32_t fsKey = fs.fsKey();
    const TreeItemId root = tree.ensureRootItem();
    // Row 0 of every file system's list: its own PXT_Miscellaneous, keyed by the file system,
    // so its orphans are listed and saved with their own geometry.
    const TreeItemId misc = tree.miscellaneousFolder(fsKey, 0, dirList_.number(0, dircol::kTime));
    dirList_.deleteRow(0);
    dirList_.sortNumeric(dircol::kParent);

    std::vector<bool> done(dirList_.rowCount(), false);
    std::vector<TreeItemId> queue;  // this file system's items, breadth-first
    auto placeChildren = [&](TreeItemId parentItem, std::int32_t parentCluster) {
        auto [first, last] = dirList_.equalRangeNumeric(dircol::kParent, parentCluster);
        for (std::size_t r = first; r < last; ++r) {
            if (done[r]) continue;
            done[r] = true;
            if (TreeItemId id = insert(parentItem, r, fsKey); id != kNoTreeItem)
                queue.push_back(id);
        }
    };
    placeChildren(root, 0);
    for (std::size_t q = 0; q < queue.size(); ++q) {
        if (q % 256 == 0) job_.progress(q, queue.size());
        const RecoveredNode* node = tree.nodeOf(queue[q]);
        if (!node || node->selfCluster > 0x7FFFFFFFu) continue;
        placeChildren(queue[q], static_cast<std::int32_t>(node->selfCluster));
    }
    // Parents never found, loops included, hang under PXT_Miscellaneous.
    for (std::size_t r = 0; r < dirList_.rowCount(); ++r) {
        if (done[r]) continue;
        done[r] = true;
        if (TreeItemId id = insert(misc, r, fsKey); id != kNoTreeItem) queue.push_back(id);
    }
    dirList_.clear();

    // Names from the parents' entries, as opening each folder would show them. This runs after
    // a Stop too: it reads only the directories already found.
    job_.status(kDeepAnalyzingFsStatus);
    const FsParams& p = s_.fsParams;
    for (TreeItemId item : queue) {
        if (!tree.childrenOf(item).empty()) nameChildDirectories(reader_, p, tree, item);
        if (RecoveredNode* node = tree.nodeOf(item)) node->flag = 1;
    }
    nameFromRootDirectory(reader_, p, fsKey, tree, root);
}

void DeepFatPlacement::placeFileSystem(const DeepFileSystem& fs, std::uint32_t number,
                                       WorkingStore& dirStore) {
    s_.fsParams = deepFsParams(fs);
    job_.status(kDeepFilterStatus);
    filter(fs, number, dirStore);
    job_.status(kDeepArrangingStatus);
    place(fs);
}

}  // namespace

FsParams deepFsParams(const DeepFileSystem& fs) {
    FsParams p;
    p.kind = fs.partType;
    p.spf = fs.spf;
    p.spc = fs.spc;
    p.rootSectors = fs.rootSectors;
    p.rootStart = fs.rootStart;
    p.reserveSectors = fs.reserveSectors;
    p.cluster0Start = fs.cluster0Start;
    p.firstFat = fs.firstFat;
    p.secondFat = fs.secondFat;
    // The file system starts at its boot sector, or where its FAT area begins when the boot
    // sector is lost; it ends at "End Sector".
    p.partitionStart =
        fs.sector != 0 ? fs.sector : (fs.firstFat != 0 ? fs.firstFat : fs.cluster0Start);
    // An exFAT volume's FAT lies its boot region's FAT offset past the boot sector, which is
    // where the volume starts, sector 0 of an unpartitioned card included.
    if (fs.sector == 0 && fs.partType == FsKind::Exfat && fs.firstFat != 0 &&
        fs.reserveSectors != 0 && fs.firstFat >= fs.reserveSectors)
        p.partitionStart = fs.firstFat - fs.reserveSectors;
    const std::uint64_t end = fs.endSector != 0 ? fs.endSector : fs.totalSectors;
    p.totalSectors = end > p.partitionStart ? end - p.partitionStart : 0;
    return p;
}

bool selectDeepFileSystem(SearchState& session, std::uint32_t fsKey) {
    const WorkingStore& store = session.stores.get(StoreId::FileSystems);
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        const DeepFileSystem fs = fileSystemFromRow(store, r);
        if (fs.fsKey() != fsKey) continue;
        session.fsParams = deepFsParams(fs);
        return true;
    }
    return false;
}

std::function<const FsParams*(std::uint32_t)> deepParamsResolver(const SearchState& session) {
    auto byKey = std::make_shared<std::map<std::uint32_t, FsParams>>();
    for (const auto& fs : readFileSystems(session.stores.get(StoreId::FileSystems)))
        if (fs.partType != FsKind::Ntfs) byKey->emplace(fs.fsKey(), deepFsParams(fs));
    return [byKey](std::uint32_t fsKey) -> const FsParams* {
        auto it = byKey->find(fsKey);
        return it == byKey->end() ? nullptr : &it->second;
    };
}

void buildDeepFatTree(SearchState& session, JobContext& job, SectorReader& reader) {
    WorkingStore& dirStore = session.stores.get(StoreId::DeepDir);
    dirStore.sortNumeric(deepdircol::kFileSystem);
    const auto fileSystems = readFileSystems(session.stores.get(StoreId::FileSystems));
    DeepFatPlacement placement(session, job, reader);
    if (job.stopRequested()) job.status("It may take a while, Please wait...");
    for (std::size_t k = 0; k < fileSystems.size(); ++k) {
        placement.placeFileSystem(fileSystems[k], static_cast<std::uint32_t>(k + 1), dirStore);
    }
    if (TreeItemId root = session.tree.rootItem(); root != kNoTreeItem)
        session.tree.sortChildrenByName(root);
    // The first file system stays selected for listing its root directory.
    if (!fileSystems.empty()) session.fsParams = deepFsParams(fileSystems.front());
}

}  // namespace pellorin
