// SPDX-License-Identifier: GPL-3.0-or-later
// The Basic Search over an exFAT volume. exFAT directories have no "." and ".." entries, so the
// tree is walked from the root: every entry set of a directory, deleted ones included, that
// describes a directory is placed under it. The cluster heap is then scanned for clusters that
// begin with an entry set whose checksum holds and that no walked directory owns: directories
// whose parent is gone, placed under PXT_Miscellaneous with their own subtrees.

#include <algorithm>
#include <ctime>
#include <deque>
#include <unordered_set>

#include "disk/medium_removed.h"
#include "fs/exfat_directory.h"
#include "fs/exfat_kind.h"
#include "fs/exfat_volume.h"
#include "fs/fat_reader.h"
#include "fs/fs_kinds.h"
#include "results/search_state.h"

namespace pellorin {

namespace {

// From this cluster size on, one sector per cluster is read instead of whole chunks.
constexpr std::uint32_t kSparseReadMinSpc = 16;

std::uint64_t timeOfDayWord() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return static_cast<std::uint64_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec);
}

class ExfatScan {
  public:
    ExfatScan(SearchState& s, JobContext& job, SectorReader& reader, const FsParams& p)
        : s_(s), job_(job), reader_(reader), p_(p), medium_(job, &s.opener(), &s.medium) {}

    // Walks the directories below `item` (whose directory lies at `alloc`) breadth-first.
    void walk(TreeItemId item, const ExfatAllocation& alloc);
    void scanHeap();
    std::uint64_t found() const { return found_; }

  private:
    bool isDirectoryCluster(std::uint64_t c) const { return dirClusters_.count(c) != 0; }

    SearchState& s_;
    JobContext& job_;
    SectorReader& reader_;
    const FsParams& p_;
    std::unordered_set<std::uint64_t> dirClusters_;
    std::uint64_t found_ = 0;
    TreeItemId misc_ = kNoTreeItem;
    MediumReadPolicy medium_;
};

void ExfatScan::walk(TreeItemId start, const ExfatAllocation& startAlloc) {
    ResultTree& tree = s_.tree;
    std::deque<std::pair<TreeItemId, ExfatAllocation>> queue{{start, startAlloc}};
    while (!queue.empty() && !job_.stopRequested()) {
        auto [item, alloc] = queue.front();
        queue.pop_front();
        const ExfatDirectoryBytes d = readExfatDirectory(reader_, p_, alloc, job_.stopToken());
        for (std::uint32_t c : d.clusters) dirClusters_.insert(c);
        for (const ExfatEntrySet& set : parseExfatDirectory(d.bytes).sets) {
            if (!set.isDirectory() || set.name.empty()) continue;
            // An empty directory may own no cluster; a number outside the heap is damage.
            if (set.firstCluster < 2 || set.firstCluster > clusterCount(p_) + 1) continue;
            // A cluster already placed is a directory met before (a live set and a stale
            // deleted one naming the same cluster, or a loop): it is not walked twice.
            if (tree.findByCluster(set.firstCluster) != kNoTreeItem) continue;
            const TreeItemId child =
                tree.insertResultItem(item, set.name, set.firstCluster, 0, set.modified.dateWord(),
                                      set.modified.timeWord(), set.deleted ? 1 : 0);
            if (child == kNoTreeItem) continue;
            ++found_;
            queue.push_back({child, {set.firstCluster, set.dataLength, set.noFatChain}});
        }
    }
}

void ExfatScan::scanHeap() {
    const std::uint64_t count = clusterCount(p_);
    if (count == 0 || p_.spc == 0) return;
    const std::uint64_t firstSector = p_.clusterSector(2);
    const std::uint64_t endSector = p_.clusterSector(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count + 2, 0xFFFFFFFFull)));
    const std::uint32_t spc = p_.spc;
    const bool sparse = spc >= kSparseReadMinSpc;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    std::vector<std::uint32_t> orphans;
    std::uint64_t cluster = 2;
    std::uint64_t previousOrphan = 0;
    auto examine = [&](ByteSpan sector) {
        if (!looksLikeExfatEntrySet(sector, 0)) return;
        auto set = parseExfatEntrySet(sector, 0);
        // A set that ends inside the sector must carry its checksum; a longer one is taken on
        // its signature.
        if (!set || (set->complete && !set->checksumOk)) return;
        if (isDirectoryCluster(cluster)) return;
        // The cluster after a directory cluster is that directory going on.
        if (previousOrphan + 1 != cluster) orphans.push_back(static_cast<std::uint32_t>(cluster));
        previousOrphan = cluster;
    };
    for (std::uint64_t sector = firstSector; sector < endSector && !job_.stopRequested();) {
        job_.progress(sector, endSector);
        std::size_t got = 0;
        if (sparse) {
            const auto read =
                medium_.read(reader_, sector, MutableByteSpan(chunk).first(kSectorSize), endSector);
            got = read.bytes;
            if (read.cancelled || got < kSectorSize) break;
            examine(ByteSpan(chunk).first(kSectorSize));
            sector += spc;
            ++cluster;
            continue;
        }
        const std::uint64_t n = std::min<std::uint64_t>(kChunkSectors, endSector - sector);
        const auto read = medium_.read(
            reader_, sector,
            MutableByteSpan(chunk).first(static_cast<std::size_t>(n) * kSectorSize), endSector);
        got = read.bytes;
        if (read.cancelled || got == 0) break;
        const std::uint64_t readSectors = got / kSectorSize;
        std::uint64_t off = 0;
        for (; off < readSectors; off += spc, ++cluster)
            examine(
                ByteSpan(chunk).subspan(static_cast<std::size_t>(off) * kSectorSize, kSectorSize));
        sector += off;
        if (readSectors < n) break;
    }
    ResultTree& tree = s_.tree;
    for (std::uint32_t c : orphans) {
        if (job_.stopRequested()) break;
        // A subtree walked from an earlier orphan may have claimed it.
        if (isDirectoryCluster(c) || tree.findByCluster(c) != kNoTreeItem) continue;
        if (misc_ == kNoTreeItem) misc_ = tree.findByCluster(kMiscellaneousCluster);
        ++found_;
        const TreeItemId item =
            tree.insertResultItem(misc_, "DIR" + std::to_string(found_), c, 0, 0, 0, 0);
        if (item != kNoTreeItem) walk(item, {c, 0, false});
    }
}

}  // namespace

BasicSearchOutcome exfatBasicSearch(SearchState& s, JobContext& job, SectorReader& reader) {
    BasicSearchOutcome out;
    s.stores.clearForNewScan();
    s.stores.get(StoreId::DirNameList).clear();
    std::uint64_t sectors = s.selection.range.sectorCount();
    auto volume = ValidateExfat(reader, s.selection.range.start, sectors);
    if (!volume) return out;
    out.paramsFound = true;
    s.fsParams = volume->params;
    if (!volume->checksumOk)
        job.status("The exFAT boot region's checksum does not match; reading it all the same.");

    job.status(kSearchingLostDirectories);
    ResultTree& tree = s.tree;
    const TreeItemId root = tree.ensureRootItem();
    tree.insertResultItem(root, kMiscellaneousName, kMiscellaneousCluster, 0, 0, timeOfDayWord(),
                          0);
    ExfatScan scan(s, job, reader, s.fsParams);
    scan.walk(root, {static_cast<std::uint32_t>(s.fsParams.rootStart), 0, false});
    scan.scanHeap();
    out.stopped = job.stopRequested();
    if (out.stopped) job.status(kItMayTakeAWhile);
    job.status(kStoringDirectoryInformation);
    for (RecoveredNode& node : s.nodes.nodes()) node.flag = 1;
    tree.sortChildrenByName(root);
    out.directoriesFound = scan.found();
    out.empty = tree.empty();
    return out;
}

}  // namespace pellorin
