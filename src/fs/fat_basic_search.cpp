// SPDX-License-Identifier: GPL-3.0-or-later
// The Basic Search over a FAT16/FAT32 partition: the root directory gives names, every cluster
// that begins with "." and ".." entries is a directory, and the directories are hung into the
// result tree by their parent clusters, orphans under PXT_Miscellaneous.

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>

#include "disk/medium_removed.h"
#include "fs/dir_arrangement.h"
#include "fs/fat_directory.h"
#include "fs/fs_kinds.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

using namespace fatoff;

// From this cluster size on, one sector per cluster is read instead of whole chunks.
constexpr std::uint32_t kSparseReadMinSpc = 16;

std::string timeOfDayWord() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return std::to_string(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec);
}

class FatScan {
  public:
    FatScan(SearchState& s, JobContext& job, SectorReader& reader, const FsParams& p)
        : s_(s),
          job_(job),
          reader_(reader),
          p_(p),
          dirList_(s.stores.get(StoreId::DirList)),
          dirNames_(s.stores.get(StoreId::DirNameList)),
          medium_(job, &s.opener(), &s.medium) {}

    void listRoot();
    void scan(std::uint64_t endSector);
    void arrange();
    std::uint64_t found() const { return found_; }

  private:
    void examine(ByteSpan sector, std::uint64_t sectorNumber, std::uint32_t cluster);
    // Unreadable sectors come back as zeros; a medium gone away is put to the user.
    MediumReadPolicy::Outcome readChunk(std::uint64_t sector, std::uint64_t end,
                                        MutableByteSpan buffer) {
        return medium_.read(reader_, sector, buffer, end);
    }
    // The cluster whose first sector is `sector`, if any.
    std::optional<std::uint32_t> clusterAt(std::uint64_t sector) const;

    SearchState& s_;
    JobContext& job_;
    SectorReader& reader_;
    const FsParams& p_;
    WorkingStore& dirList_;
    WorkingStore& dirNames_;
    // Deleted marks of the Dir Name List rows (the store has no column for them).
    std::vector<bool> rootDeleted_;
    std::uint64_t found_ = 0;
    MediumReadPolicy medium_;
};

void FatScan::listRoot() {
    const std::vector<std::uint64_t> sectors = directorySectors(reader_, p_, 0, job_.stopToken());
    std::vector<std::uint8_t> bytes(sectors.size() * kSectorSize);
    std::vector<bool> good(sectors.size(), false);
    for (std::size_t i = 0; i < sectors.size(); ++i)
        good[i] = reader_.readFull(sectors[i],
                                   MutableByteSpan(bytes).subspan(i * kSectorSize, kSectorSize));
    const PreviousSectorFn previous = [&](std::uint64_t number,
                                          MutableByteSpan out) -> std::optional<std::uint64_t> {
        for (std::size_t i = 1; i < sectors.size(); ++i) {
            if (sectors[i] == number && good[i - 1]) {
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>((i - 1) * kSectorSize),
                            kSectorSize, out.begin());
                return sectors[i - 1];
            }
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (job_.stopRequested()) return;
        // A root sector that cannot be read is skipped.
        if (!good[i]) continue;
        ByteSpan sector = ByteSpan(bytes).subspan(i * kSectorSize, kSectorSize);
        for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
            DecodedEntry d = DecodeEntry(sector, e, sectors[i], false, p_.isFat32(),
                                         EntryCheck::VariantB, 0, previous);
            if (d.outcome == DecodedEntry::Outcome::End) return;
            if (d.outcome != DecodedEntry::Outcome::Named) continue;
            dirNames_.appendRow({std::to_string(d.firstCluster), d.name, std::to_string(d.attr),
                                 "0", std::to_string(d.date), std::to_string(d.time),
                                 std::to_string(sectors[i])});
            rootDeleted_.push_back(d.deleted);
        }
    }
}

void FatScan::examine(ByteSpan sector, std::uint64_t sectorNumber, std::uint32_t cluster) {
    if (!IsDirectoryStart(sector)) return;
    const bool fat32 = p_.isFat32();
    // The "." entry names the cluster itself; a stale copy elsewhere does not match.
    if (entryCluster(sector, 0, fat32) != (fat32 ? cluster : (cluster & 0xFFFF))) return;
    const std::uint32_t parent = entryCluster(sector, 32, fat32);
    ++found_;
    std::string name = "DIR" + std::to_string(found_);
    std::string deleted = "0";
    // The last root entry of a directory for this cluster names it; a file entry whose
    // (stale) first cluster happens to match does not.
    const std::string key = std::to_string(cluster);
    std::optional<std::size_t> named;
    for (auto row = dirNames_.findRow(key); row; row = dirNames_.findRow(key, *row))
        if (parseDecimal(dirNames_.cell(*row, dirnamecol::kAttr)) & kAttrDirectory) named = row;
    if (named) {
        name = dirNames_.cell(*named, dirnamecol::kName);
        deleted = *named < rootDeleted_.size() && rootDeleted_[*named] ? "1" : "0";
    }
    const std::uint16_t date = le16(sector, kEntryDate), time = le16(sector, kEntryTime);
    if (parent == 0) {
        s_.tree.insertResultItem(s_.tree.ensureRootItem(), name, cluster, 0, date, time,
                                 deleted == "1" ? 1 : 0);
        return;
    }
    std::vector<std::string> row(12);
    row[dircol::kName] = name;
    row[dircol::kSector] = std::to_string(sectorNumber);
    row[dircol::kSelf] = std::to_string(cluster);
    row[dircol::kParent] = std::to_string(parent);
    row[dircol::kDate] = std::to_string(date);
    row[dircol::kTime] = std::to_string(time);
    row[dircol::kSize] = "0";
    row[dircol::kAttr] = std::to_string(sector[kEntryAttr]);
    row[dircol::kSysId] = p_.hasFixedRoot() ? "0" : "";
    row[dircol::kType] = "FOLDER";
    row[dircol::kDeleted] = deleted;
    dirList_.appendRow(std::move(row));
}

std::optional<std::uint32_t> FatScan::clusterAt(std::uint64_t sector) const {
    const std::uint64_t first = p_.clusterSector(2);
    if (sector < first || p_.spc == 0 || (sector - first) % p_.spc != 0) return std::nullopt;
    const std::uint64_t c = 2 + (sector - first) / p_.spc;
    if (c > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(c);
}

void FatScan::scan(std::uint64_t endSector) {
    std::uint64_t sector = p_.clusterSector(2);
    std::uint32_t cluster = 2;
    const std::uint32_t spc = p_.spc;
    const std::uint64_t total = endSector;
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const bool sparse = spc >= kSparseReadMinSpc;
    // Sectors examined per step: a chunk holds 512 / spc clusters (at least one).
    const std::uint64_t clustersPerChunk = std::max<std::uint64_t>(1, kChunkSectors / spc);
    const std::uint64_t maxCluster = clusterCount(p_) + 1;
    // An unreadable sector reads as zeros, which is no directory: the scan goes on past it.
    while (sector < endSector && (maxCluster < 2 || cluster <= maxCluster)) {
        if (job_.stopRequested()) return;
        job_.progress(sector, total);
        if (sparse) {
            // Only the first sector of each cluster matters: read those and nothing else.
            for (std::uint64_t k = 0; k < clustersPerChunk && sector < endSector; ++k) {
                const auto o =
                    readChunk(sector, endSector, MutableByteSpan(chunk).first(kSectorSize));
                if (o.cancelled || o.bytes < kSectorSize) return;
                examine(ByteSpan(chunk).first(kSectorSize), sector, cluster);
                sector += spc;
                ++cluster;
            }
            continue;
        }
        const std::uint64_t n = std::min<std::uint64_t>(kChunkSectors, endSector - sector);
        const auto o =
            readChunk(sector, endSector,
                      MutableByteSpan(chunk).first(static_cast<std::size_t>(n) * kSectorSize));
        if (o.cancelled || o.bytes == 0) return;
        const std::uint64_t readSectors = o.bytes / kSectorSize;
        std::uint64_t off = 0;
        for (; off + 1 <= readSectors; off += spc, ++cluster)
            examine(
                ByteSpan(chunk).subspan(static_cast<std::size_t>(off) * kSectorSize, kSectorSize),
                sector + off, cluster);
        sector += off;
        if (readSectors < n) return;
    }
    // Areas passed over after a run of failures are read again now, cluster starts only.
    medium_.revisitSkipped(reader_, kChunkSectors, [&](std::uint64_t at, ByteSpan bytes) {
        for (std::size_t i = 0; i + kSectorSize <= bytes.size(); i += kSectorSize)
            if (at + i / kSectorSize < endSector)
                if (auto c = clusterAt(at + i / kSectorSize))
                    examine(bytes.subspan(i, kSectorSize), at + i / kSectorSize, *c);
    });
}

void FatScan::arrange() {
    job_.status(kStoringDirectoryInformation);
    ResultTree& tree = s_.tree;
    // Root entries that are directories become folders under PXT_Miscellaneous unless their
    // cluster is already placed; file entries never become folders.
    for (std::size_t r = 0; r < dirNames_.rowCount(); ++r) {
        if (!(parseDecimal(dirNames_.cell(r, dirnamecol::kAttr)) & kAttrDirectory)) continue;
        std::vector<std::string> row(12);
        row[dircol::kName] = dirNames_.cell(r, dirnamecol::kName);
        row[dircol::kSector] = dirNames_.cell(r, dirnamecol::kSector);
        row[dircol::kSelf] = dirNames_.cell(r, dirnamecol::kSelf);
        row[dircol::kParent] = std::to_string(kMiscellaneousCluster);
        row[dircol::kDate] = dirNames_.cell(r, dirnamecol::kDate);
        row[dircol::kTime] = dirNames_.cell(r, dirnamecol::kTime);
        row[dircol::kSize] = "0";
        row[dircol::kAttr] = "16";
        row[dircol::kType] = "FOLDER";
        row[dircol::kDeleted] = r < rootDeleted_.size() && rootDeleted_[r] ? "1" : "0";
        dirList_.appendRow(std::move(row));
    }
    dirNames_.clear();
    rootDeleted_.clear();
    dirList_.sortNumeric(dircol::kParent);

    auto place = [&](TreeItemId parent, std::size_t r) {
        tree.insertResultItem(parent, dirList_.cell(r, dircol::kName),
                              static_cast<std::uint32_t>(dirList_.number(r, dircol::kSelf)), 0,
                              dirList_.number(r, dircol::kDate), dirList_.number(r, dircol::kTime),
                              dirList_.cell(r, dircol::kDeleted) == "1" ? 1 : 0);
    };
    const TreeItemId root = tree.ensureRootItem();
    auto [first0, last0] = dirList_.equalRangeNumeric(dircol::kParent, 0);
    for (std::size_t r = first0; r < last0; ++r) place(root, r);
    // Delete placed rows by marking; the store stays sorted for the binary searches.
    std::vector<bool> placed(dirList_.rowCount(), false);
    for (std::size_t r = first0; r < last0; ++r) placed[r] = true;
    std::size_t left = dirList_.rowCount() - (last0 - first0);

    placeChildrenBreadthFirst(s_, dirList_, placed, left, 0, job_, place);
    // What is left never reached the top: orphans, loops included.
    TreeItemId misc = tree.findByCluster(kMiscellaneousCluster);
    for (std::size_t r = 0; r < dirList_.rowCount(); ++r) {
        if (placed[r] || dirList_.number(r, dircol::kParent) == 0) continue;
        if (misc == kNoTreeItem) break;
        place(misc, r);
    }
    dirList_.clear();

    // Name the folders from their parents' entries (what opening each folder would show).
    // This runs after a Stop too: it reads only the directories already found.
    for (std::size_t n = 0; n < s_.nodes.size(); ++n) {
        const RecoveredNode node = s_.nodes.nodes()[n];
        if (!tree.childrenOf(node.treeItem).empty())
            nameChildDirectories(reader_, p_, tree, node.treeItem);
        s_.nodes.nodes()[n].flag = 1;
    }
    nameChildDirectories(reader_, p_, tree, root);
    tree.sortChildrenByName(root);
}

}  // namespace

BasicSearchOutcome fatBasicSearch(SearchState& s, JobContext& job, SectorReader& reader) {
    BasicSearchOutcome out;
    s.stores.clearForNewScan();
    s.stores.get(StoreId::DirNameList).clear();
    FatVolume v;
    v.kind = s.selection.fsKind;
    v.start = s.selection.range.start;
    v.sectors = s.selection.range.sectorCount();
    auto params = ValidateFat(reader, v);
    if (!params) {
        job.status("Calculating partition parameters...");
        params = RebuildFatParams(reader, v, &job);
        if (!params) {
            out.stopped = job.stopRequested();
            return out;
        }
    }
    out.paramsFound = true;
    s.fsParams = *params;

    WorkingStore& dirList = s.stores.get(StoreId::DirList);
    std::vector<std::string> misc(12);
    misc[dircol::kName] = kMiscellaneousName;
    misc[dircol::kSelf] = std::to_string(kMiscellaneousCluster);
    misc[dircol::kTime] = timeOfDayWord();
    misc[dircol::kAttr] = "16";
    misc[dircol::kType] = "FOLDER";
    dirList.insertRow(0, "");
    for (std::size_t c = 0; c < misc.size(); ++c) dirList.setCell(0, c, misc[c]);

    job.status(kSearchingLostDirectories);
    FatScan scan(s, job, reader, s.fsParams);
    std::uint64_t end = s.selection.range.end;
    if (end == 0 || end > reader.totalSectors()) end = reader.totalSectors();
    if (s.fsParams.totalSectors != 0)
        end = std::min(end, s.fsParams.partitionStart + s.fsParams.totalSectors);
    scan.listRoot();
    scan.scan(end);
    out.stopped = job.stopRequested();
    if (out.stopped) job.status(kItMayTakeAWhile);
    // A stopped search still arranges what it gathered.
    scan.arrange();
    out.directoriesFound = scan.found();
    out.empty = s.tree.empty();
    return out;
}

}  // namespace pellorin
