// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_exfat.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "deep/deep_records.h"
#include "deep/deep_scan.h"
#include "fs/exfat_directory.h"
#include "fs/fat_reader.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Bounds of the geometry vote: enough pairs to agree, few enough to stay quick.
constexpr std::size_t kMaxVoteReferences = 512, kMaxVoteStarts = 512;
// exFAT clusters span 1 to 65536 sectors of 512 bytes.
constexpr unsigned kMaxSpcShift = 16;

std::uint64_t timeOfDayWord() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return static_cast<std::uint64_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec);
}

// One volume to rebuild: its geometry, and what is known of its layout from a boot region.
struct ExfatCandidate {
    std::uint64_t bootSector = 0;  // 0 when inferred
    bool fromBoot = false;         // a boot region gave the geometry
    std::uint32_t spc = 0;
    std::uint64_t cluster0Start = 0;
    std::uint64_t end = 0;  // sector just past the volume
    std::uint32_t rootCluster = 0;
    std::uint64_t firstFat = 0, fatLength = 0, secondFat = 0, fatOffset = 0;
    std::uint32_t clusterCount = 0;
};

// The cluster geometry of a candidate, in the FAT-style fields that both the file-system row
// (DeepFileSystem) and the volume parameters (FsParams) carry under the same names.
template <class Geometry>
void setExfatGeometry(const ExfatCandidate& c, Geometry& g) {
    g.spc = c.spc;
    g.spf = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.fatLength, UINT32_MAX));
    g.rootStart = c.rootCluster;
    g.cluster0Start = c.cluster0Start;
    g.firstFat = c.firstFat;
    g.secondFat = c.secondFat;
}

DeepFileSystem toDeepFileSystem(const ExfatCandidate& c) {
    DeepFileSystem fs;
    fs.sector = c.bootSector;
    setExfatGeometry(c, fs);
    fs.reserveSectors =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(c.fatOffset, UINT32_MAX));
    fs.totalSectors = c.end;
    fs.endSector = c.end;
    fs.partType = kExfatKind;
    return fs;
}

// The volume parameters a candidate gives the listing and the directory reads.
FsParams paramsOf(const ExfatCandidate& c) {
    FsParams p;
    p.kind = kExfatKind;
    // A volume at sector 0 has its boot sector there too.
    p.partitionStart = c.fromBoot ? c.bootSector : c.cluster0Start;
    p.totalSectors = c.end > p.partitionStart ? c.end - p.partitionStart : 0;
    setExfatGeometry(c, p);
    return p;
}

// Owners of clusters: disjoint intervals of clusters, each owned by one directory's first
// cluster, found by a binary search.
class ClusterOwners {
  public:
    // A directory at `first` claims `count` clusters, all but those claimed before. Calls come
    // in ascending `first`, so what is claimed before and lies past `first` is one run.
    void claimSpan(std::uint64_t first, std::uint64_t count) {
        const std::uint64_t from = std::max(first, claimedEnd_);
        if (from >= first + count) return;
        pieces_.emplace(from, Piece{first + count, first});
        claimedEnd_ = first + count;
    }
    // One cluster not claimed before.
    void claimOne(std::uint64_t cluster, std::uint64_t by) {
        pieces_.emplace(cluster, Piece{cluster + 1, by});
    }
    std::optional<std::uint64_t> find(std::uint64_t cluster) const {
        auto it = pieces_.upper_bound(cluster);
        if (it == pieces_.begin()) return std::nullopt;
        --it;
        if (cluster >= it->second.end) return std::nullopt;
        return it->second.owner;
    }
    // The first clusters of the directories that own their own first cluster, ascending.
    std::vector<std::uint64_t> directories() const {
        std::vector<std::uint64_t> out;
        for (const auto& [from, piece] : pieces_)
            if (piece.owner >= from && piece.owner < piece.end) out.push_back(piece.owner);
        return out;
    }

  private:
    struct Piece {
        std::uint64_t end = 0;
        std::uint64_t owner = 0;
    };
    std::map<std::uint64_t, Piece> pieces_;
    std::uint64_t claimedEnd_ = 0;
};

// Places the directories of one volume. A directory is known by its first cluster: the one its
// entry set names, or, for a directory no found set names, the first of the clusters that hold
// its sets.
class ExfatDeepPlacement {
  public:
    ExfatDeepPlacement(SearchState& s, JobContext& job, SectorReader& reader,
                       const ExfatCandidate& c, std::span<const DeepExfatSet> sets)
        : s_(s), job_(job), reader_(reader), c_(c), params_(paramsOf(c)), sets_(sets) {}

    std::uint64_t place();

  private:
    // Cluster that holds a sector, or 0 outside the heap.
    std::uint64_t clusterOf(std::uint64_t sector) const {
        const std::uint64_t heap = c_.cluster0Start + 2ull * c_.spc;
        if (sector < heap || sector >= c_.end) return 0;
        return (sector - c_.cluster0Start) / c_.spc;
    }
    bool inHeap(std::uint64_t cluster) const {
        return cluster >= 2 && c_.cluster0Start + cluster * c_.spc < c_.end;
    }

    // Links the later clusters of the named folders whose FAT chain is gone, as the listing
    // reads them, so that those clusters are not taken for folders of their own. Entry sets
    // that the scan could not see whole (cut where the folder went on elsewhere) and that name
    // folders join `named`, kept in `found`.
    void linkLostClusters(std::map<std::uint64_t, const DeepExfatSet*>& named, ClusterOwners& owner,
                          std::deque<DeepExfatSet>& found);

    SearchState& s_;
    JobContext& job_;
    SectorReader& reader_;
    const ExfatCandidate& c_;
    const FsParams params_;
    std::span<const DeepExfatSet> sets_;
};

void ExfatDeepPlacement::linkLostClusters(std::map<std::uint64_t, const DeepExfatSet*>& named,
                                          ClusterOwners& owner, std::deque<DeepExfatSet>& found) {
    const std::uint64_t cb = std::uint64_t{c_.spc} * kSectorSize;
    std::vector<std::pair<std::uint64_t, const DeepExfatSet*>> todo(named.begin(), named.end());
    // Folders found in linked clusters may have lost clusters of their own: a bounded
    // worklist, each folder once.
    std::set<std::uint64_t> done;
    // Every folder of a large card may search past its data: one budget for the volume.
    std::uint64_t budget = 4 * kExfatLostClusterSearchBytes;
    for (std::size_t i = 0; i < todo.size() && !job_.stopRequested(); ++i) {
        const auto [first, d] = todo[i];
        if (!done.insert(first).second || d->set.noFatChain || d->set.dataLength <= cb) continue;
        if (owner.find(first) != first) continue;
        const ExfatDirectoryBytes dir = readExfatDirectory(
            reader_, params_,
            ExfatAllocation{static_cast<std::uint32_t>(first), d->set.dataLength, false},
            job_.stopToken(), &budget);
        if (dir.clusters.size() < 2) continue;
        for (std::size_t k = 1; k < dir.clusters.size(); ++k) {
            // Another folder's first cluster, or one already owned, is never taken over.
            const std::uint64_t c = dir.clusters[k];
            if (named.count(c) || owner.find(c)) break;
            owner.claimOne(c, first);
        }
        for (const ExfatEntrySet& set : parseExfatDirectory(dir.bytes).sets) {
            if (!set.isDirectory() || !set.complete || !set.checksumOk ||
                !inHeap(set.firstCluster) || named.count(set.firstCluster))
                continue;
            const std::uint64_t sector = dir.sectorOf(params_, set.offset);
            if (owner.find(clusterOf(sector)) != first) continue;
            found.push_back(DeepExfatSet{sector, set.offset % kSectorSize, set});
            named.emplace(set.firstCluster, &found.back());
            if (!owner.find(set.firstCluster)) owner.claimOne(set.firstCluster, set.firstCluster);
            todo.emplace_back(set.firstCluster, &found.back());
        }
    }
}

std::uint64_t ExfatDeepPlacement::place() {
    const std::uint64_t cb = std::uint64_t{c_.spc} * kSectorSize;
    // The entry set that names each directory (a live one before a deleted one).
    std::map<std::uint64_t, const DeepExfatSet*> named;
    for (const DeepExfatSet& d : sets_) {
        if (!d.set.isDirectory() || !inHeap(d.set.firstCluster) || clusterOf(d.sector) == 0)
            continue;
        auto [it, fresh] = named.emplace(d.set.firstCluster, &d);
        if (!fresh && it->second->set.deleted && !d.set.deleted) it->second = &d;
    }
    // Which directory owns each cluster: the span a named contiguous directory covers (an
    // earlier first cluster wins where spans overlap), else a run of clusters holding sets,
    // keyed by its first cluster. Spans are kept as intervals: a directory may claim 32 MiB.
    ClusterOwners owner;
    const std::uint64_t maxSpan = kExfatMaxDirectoryBytes / cb + 1;
    for (const auto& [first, d] : named) {
        const std::uint64_t n =
            d->set.noFatChain && d->set.dataLength != 0 ? (d->set.dataLength + cb - 1) / cb : 1;
        owner.claimSpan(first, std::min(n, maxSpan));
    }
    std::deque<DeepExfatSet> found;
    linkLostClusters(named, owner, found);
    std::set<std::uint64_t> setClusters;
    for (const DeepExfatSet& d : sets_)
        if (std::uint64_t k = clusterOf(d.sector); k != 0) setClusters.insert(k);
    for (std::uint64_t k : setClusters) {
        if (owner.find(k)) continue;
        // A cluster continues the directory before it only when that is the root directory
        // the boot region names, whose length no entry records. A named folder owns what its
        // span or the linking above gave it, as its listing reads it; any other cluster of
        // sets that no entry claims is a directory of its own: the next folder created often
        // takes the very next cluster.
        std::uint64_t by = k;
        if (const auto prev = owner.find(k - 1); prev && !named.count(k) && c_.rootCluster != 0 &&
                                                 *prev == c_.rootCluster && k - *prev < maxSpan)
            by = *prev;
        owner.claimOne(k, by);
    }
    const auto rootFound = c_.rootCluster != 0 ? owner.find(c_.rootCluster) : std::nullopt;
    const std::uint64_t rootOwner = rootFound ? *rootFound : 0;

    // Parent of each directory: the owner of the cluster that holds the set naming it.
    std::map<std::uint64_t, std::uint64_t> parentOf;
    std::map<std::uint64_t, std::vector<std::uint64_t>> children;
    const std::vector<std::uint64_t> directories = owner.directories();
    for (const auto& [first, d] : named) {
        if (owner.find(first) != first) continue;
        const auto o = owner.find(clusterOf(d->sector));
        if (!o || *o == first) continue;
        parentOf[first] = *o;
        children[*o].push_back(first);
    }

    ResultTree& tree = s_.tree;
    const auto fsKey = static_cast<std::uint32_t>(c_.cluster0Start);
    const TreeItemId root = tree.ensureRootItem();
    const TreeItemId misc = tree.miscellaneousFolder(fsKey, 0, timeOfDayWord());
    std::map<std::uint64_t, TreeItemId> itemOf;
    std::uint64_t unnamed = 0, placed = 0;
    auto insert = [&](TreeItemId parent, std::uint64_t first) {
        if (itemOf.count(first) || first > 0xFFFFFFFFull) return;
        std::string name;
        std::uint64_t date = 0, time = 0;
        std::int32_t deleted = 0;
        if (auto it = named.find(first); it != named.end()) {
            name = it->second->set.name;
            date = it->second->set.modified.dateWord();
            time = it->second->set.modified.timeWord();
            deleted = it->second->set.deleted ? 1 : 0;
        }
        if (name.empty()) name = "DIR" + std::to_string(++unnamed);
        // Cluster numbers repeat across volumes: the cluster map is not asked.
        tree.setSkipClusterMap(true);
        const TreeItemId id = tree.insertResultItem(parent, name, static_cast<std::uint32_t>(first),
                                                    fsKey, date, time, deleted);
        tree.setSkipClusterMap(false);
        if (id != kNoTreeItem) {
            itemOf[first] = id;
            ++placed;
        }
    };
    // Breadth-first from the root directory's children, then from every directory whose
    // parent was not found (under PXT_Miscellaneous); a loop never reached stays unplaced
    // until the last pass puts it under PXT_Miscellaneous too.
    std::deque<std::uint64_t> queue;
    auto walk = [&] {
        while (!queue.empty() && !job_.stopRequested()) {
            const std::uint64_t at = queue.front();
            queue.pop_front();
            auto it = children.find(at);
            if (it == children.end()) continue;
            for (std::uint64_t child : it->second) {
                if (itemOf.count(child)) continue;
                insert(at == rootOwner ? root : itemOf[at], child);
                if (itemOf.count(child)) queue.push_back(child);
            }
        }
    };
    if (rootOwner != 0) {
        queue.push_back(rootOwner);
        walk();
    }
    for (std::uint64_t first : directories) {
        if (first == rootOwner || itemOf.count(first) || parentOf.count(first)) continue;
        insert(misc, first);
        queue.push_back(first);
        walk();
    }
    for (std::uint64_t first : directories) {
        if (first == rootOwner || itemOf.count(first)) continue;
        insert(misc, first);
        queue.push_back(first);
        walk();
    }
    for (RecoveredNode& node : s_.nodes.nodes()) node.flag = 1;
    return placed;
}

// The FAT's first entry holds the media descriptor F8 FF FF FF: where it stands tells a lone
// boot sector of a main region from one of a backup region whose main region is wiped.
bool fatStartsAt(SectorReader& reader, std::uint64_t sector) {
    std::array<std::uint8_t, kSectorSize> fat{};
    return reader.readFull(sector, fat) && le32(fat, 0) == 0xFFFFFFF8;
}

std::vector<ExfatCandidate> candidatesFromBoots(SectorReader& reader,
                                                const std::vector<DeepExfatBoot>& boots,
                                                std::uint64_t mediumEnd) {
    // A flood of boot-sector copies gives one boot per sector: look-ups by sector, never a
    // scan of all boots per boot.
    std::unordered_multimap<std::uint64_t, const DeepExfatBoot*> bySector;
    bySector.reserve(boots.size());
    for (const DeepExfatBoot& b : boots) bySector.emplace(b.sector, &b);
    std::unordered_set<std::uint64_t> started;
    std::vector<ExfatCandidate> out;
    for (const DeepExfatBoot& b : boots) {
        // The backup region repeats the main one 12 sectors on: the same volume.
        std::uint64_t start = b.sector;
        if (b.sector >= kExfatBackupBootRegion) {
            auto [lo, hi] = bySector.equal_range(b.sector - kExfatBackupBootRegion);
            for (auto it = lo; it != hi; ++it)
                if (it->second->boot.heapOffset == b.boot.heapOffset &&
                    it->second->boot.volumeLength == b.boot.volumeLength)
                    start = it->first;
            if (start == b.sector && !fatStartsAt(reader, b.sector + b.boot.fatOffset) &&
                fatStartsAt(reader, b.sector - kExfatBackupBootRegion + b.boot.fatOffset))
                start = b.sector - kExfatBackupBootRegion;
        }
        if (!started.insert(start).second) continue;
        ExfatCandidate c;
        c.bootSector = start;
        c.fromBoot = true;
        c.spc = b.boot.sectorsPerCluster;
        c.cluster0Start = start + b.boot.heapOffset - 2ull * c.spc;
        c.end = std::min(start + b.boot.volumeLength, mediumEnd);
        c.rootCluster = b.boot.rootCluster;
        c.fatOffset = b.boot.fatOffset;
        c.firstFat = start + b.boot.fatOffset;
        c.fatLength = b.boot.fatLength;
        c.secondFat = b.boot.fatCount == 2 ? c.firstFat + c.fatLength : 0;
        c.clusterCount = b.boot.clusterCount;
        out.push_back(c);
    }
    return out;
}

}  // namespace

void ExfatSectorScanner::examine(ByteSpan chunk, std::uint64_t firstSector) {
    const std::size_t sectors = chunk.size() / kSectorSize;
    const ByteSpan whole = chunk.first(sectors * kSectorSize);
    for (std::size_t i = 0; i < sectors; ++i) {
        const ByteSpan sector = whole.subspan(i * kSectorSize, kSectorSize);
        if (sector[3] == 'E' && isExfatBootSector(sector))
            if (auto boot = parseExfatBootSector(sector))
                boots_.push_back({firstSector + i, *boot});
    }
    for (std::size_t off = 0; off + 2 * kExfatEntrySize <= whole.size(); off += kExfatEntrySize) {
        if ((whole[off] | kExfatInUse) != exfattype::kFile) continue;
        if (!looksLikeExfatEntrySet(whole, off)) continue;
        auto set = parseExfatEntrySet(whole, off);
        // Only a set whose checksum holds: stray 0x85 bytes in file data are not entries.
        if (!set || !set->complete || !set->checksumOk) continue;
        DeepExfatSet d;
        d.sector = firstSector + off / kSectorSize;
        d.offsetInSector = off % kSectorSize;
        d.set = std::move(*set);
        off += (d.set.entryCount - 1) * kExfatEntrySize;
        sets_.push_back(std::move(d));
    }
}

std::optional<ExfatGeometry> inferExfatGeometry(const std::vector<DeepExfatSet>& sets) {
    std::vector<std::uint64_t> references, starts;
    for (const DeepExfatSet& d : sets) {
        if (d.set.isDirectory() && d.set.firstCluster >= 2 &&
            references.size() < kMaxVoteReferences)
            references.push_back(d.set.firstCluster);
        // A subdirectory's first cluster begins with its first entry set.
        if (d.offsetInSector == 0 && starts.size() < kMaxVoteStarts) starts.push_back(d.sector);
    }
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> votes;
    for (std::uint64_t f : references)
        for (std::uint64_t s : starts)
            for (unsigned shift = 0; shift <= kMaxSpcShift; ++shift) {
                const std::uint64_t spc = 1ull << shift;
                if (f * spc > s) break;
                ++votes[{static_cast<std::uint32_t>(spc), s - f * spc}];
            }
    std::optional<ExfatGeometry> best;
    for (const auto& [key, n] : votes)
        if (n >= 2 && (!best || n > best->votes)) best = ExfatGeometry{key.first, key.second, n};
    return best;
}

ExfatDeepCounts runExfatDeepSearch(SearchState& s, JobContext& job, SectorReader& reader) {
    ExfatDeepCounts counts;
    const SectorRange range = s.selection.range;
    job.status(kDeepScanningStatus);
    job.notice(format(kDeepScannedOfTotal, static_cast<unsigned long long>(range.end)));
    ExfatSectorScanner scanner;
    scanDeepRange(job, reader, range,
                  [&](ByteSpan chunk, std::uint64_t first) { scanner.examine(chunk, first); });
    counts.bootSectors = scanner.boots().size();
    counts.entrySets = scanner.sets().size();

    std::vector<ExfatCandidate> candidates =
        candidatesFromBoots(reader, scanner.boots(), range.end);
    if (candidates.empty()) {
        if (auto g = inferExfatGeometry(scanner.sets())) {
            ExfatCandidate c;
            c.spc = g->spc;
            c.cluster0Start = g->cluster0Start;
            c.end = range.end;
            candidates.push_back(c);
        }
    }
    // Sets in sector order, so each volume finds its own by two binary searches (reads of
    // skipped sectors come back at the end of the scan).
    std::vector<DeepExfatSet> sets = scanner.takeSets();
    std::stable_sort(sets.begin(), sets.end(), [](const DeepExfatSet& a, const DeepExfatSet& b) {
        return a.sector < b.sector;
    });
    auto bySector = [](const DeepExfatSet& d, std::uint64_t sector) { return d.sector < sector; };
    WorkingStore& fsStore = s.stores.get(StoreId::FileSystems);
    std::unordered_set<std::uint64_t> seenKeys;
    for (const ExfatCandidate& c : candidates) {
        if (job.stopRequested()) job.status("It may take a while, Please wait...");
        // Two volumes with the same low 32 bits of cluster 0 would share one key.
        const std::uint64_t key = static_cast<std::uint32_t>(c.cluster0Start);
        if (!seenKeys.insert(key).second) continue;
        const auto first =
            std::lower_bound(sets.begin(), sets.end(), c.cluster0Start + 2ull * c.spc, bySector);
        const auto last = std::lower_bound(first, sets.end(), c.end, bySector);
        if (first >= last) continue;
        const std::span<const DeepExfatSet> mine(first, last);
        fsStore.appendRow(fileSystemCells(toDeepFileSystem(c)));
        ++counts.fileSystems;
        job.status("Arranging recoverd data");
        counts.directories += ExfatDeepPlacement(s, job, reader, c, mine).place();
        if (counts.fileSystems == 1) s.fsParams = paramsOf(c);
    }
    if (TreeItemId root = s.tree.rootItem(); root != kNoTreeItem) s.tree.sortChildrenByName(root);
    return counts;
}

}  // namespace pellorin
