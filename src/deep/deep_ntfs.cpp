// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_ntfs.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "deep/deep_ntfs_index.h"
#include "deep/deep_records.h"
#include "deep/deep_scan.h"
#include "deep/deep_signatures.h"
#include "fs/ntfs_file.h"
#include "fs/ntfs_kind.h"
#include "fs/ntfs_volume.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Records are copied, read and parsed in units of this size; parseDeepFileRecord rejects any
// shorter buffer.
constexpr std::size_t kRecordBytes = 1024;
// NTFS 3.1 records carry their own number at 0x2C; their update sequence array starts at 0x30.
constexpr std::size_t kRecNumber = 0x2C;
// parseDeepFileRecord sets recordNumber only when the header's update sequence offset is at least
// this value; otherwise the record stays unnumbered.
constexpr std::size_t kRecNumberedUsaOffset = 0x30;
constexpr std::uint32_t kMftRecord = 0;
constexpr std::uint32_t kMftMirrorRecord = 1;
// Record 5 is the root directory. buildTree seeds its queue with it and never inserts it as an
// item of its own.
constexpr std::uint32_t kRootDirectoryRecord = 5;

// Needs both the boot signature and the eight-byte OEM id "NTFS" padded with four spaces.
bool isNtfsBootSector(ByteSpan s) {
    return hasBootSignature(s) && bytesEqual(s, bootoff::kOemId, "NTFS    ");
}

// One candidate for a directory. fromRecord tells a candidate from an MFT record apart from one
// from an index entry, and addDirectory's precedence depends on it.
struct DirInfo {
    std::string name;
    std::uint32_t parent = 0;
    std::uint64_t time = 0;
    bool deleted = false;
    bool fromRecord = false;
    std::uint16_t parentSequence = 0;  // of the parent reference; 0 when not known
};

// A directory record's sequence number and whether it is in use, to tell whether a parent
// reference still names the folder that now holds its record number.
struct RecordState {
    std::uint16_t sequence = 0;
    bool inUse = false;
};

// Where the volume lay: from an NTFS boot sector (the first, or the backup in the volume's last
// sector) whose MFT position matches a copy of record 0 the scan found; failing that, from the
// two copies of record 0 (MFT and mirror) and the first clusters of $MFT and $MFTMirr.
class VolumeClues {
  public:
    // Keeps at most 16 boot sector copies; later ones are dropped, which bounds the memory used.
    void bootSector(ByteSpan s, std::uint64_t sector) {
        if (boots_.size() < 16)
            boots_.push_back({sector, std::vector<std::uint8_t>(s.begin(), s.end())});
    }
    // Only records with both a number and a first data LCN count. The sectors of up to 16 copies
    // of record 0 are kept, and the first LCN seen for $MFT and for $MFTMirr.
    void record(const DeepFileRecord& r) {
        if (!r.recordNumber || !r.firstLcn) return;
        if (*r.recordNumber == kMftRecord) {
            if (record0Sectors_.size() < 16) record0Sectors_.push_back(r.sector);
            if (!mftLcn_) mftLcn_ = r.firstLcn;
        } else if (*r.recordNumber == kMftMirrorRecord && !mirrorLcn_) {
            mirrorLcn_ = r.firstLcn;
        }
    }

    // Each boot copy is tried at two starts: its own sector (a primary boot sector) and its sector
    // minus the total sector count (a backup at the volume's end). For example, a copy at 1002047
    // with total 999999 gives start 2048. A parse whose MFT or mirror start matches a seen record
    // 0 wins at once. Otherwise the first parse is used, and failing that the MFT copies are used
    // with bootAt 0.
    std::optional<NtfsParams> infer(std::uint64_t mediumEnd, std::uint64_t& bootAt) const {
        std::optional<NtfsParams> firstParsed;
        for (const auto& b : boots_) {
            const std::uint64_t total = le64(b.bytes, bootoff::kNtfsTotalSectors);
            for (std::uint64_t start :
                 {b.sector, b.sector >= total ? b.sector - total : b.sector}) {
                auto p = parseNtfsBootSector(b.bytes, start, mediumEnd);
                if (!p) continue;
                if (!firstParsed) {
                    firstParsed = p;
                    bootAt = b.sector;
                }
                if (sawRecord0At(p->mftStart) || sawRecord0At(p->mftMirrorStart)) {
                    bootAt = b.sector;
                    return p;
                }
            }
        }
        if (firstParsed) return firstParsed;
        bootAt = 0;
        return fromMftCopies(mediumEnd);
    }

  private:
    bool sawRecord0At(std::uint64_t s) const {
        return std::find(record0Sectors_.begin(), record0Sectors_.end(), s) !=
               record0Sectors_.end();
    }
    // Needs two record-0 copies at sectors a < b and two different first LCNs. The sectors between
    // the copies divided by the clusters between them give SPC. For example, LCNs 4 and 100 with a
    // = 2080 and b = 2848 give 768 / 96 = 8. The MFT is the copy with the lower LCN, so cluster 0
    // lies at 2080 - 4*8 = 2048. The end is the medium's end, since no boot sector gives the size.
    std::optional<NtfsParams> fromMftCopies(std::uint64_t mediumEnd) const {
        if (record0Sectors_.size() < 2 || !mftLcn_ || !mirrorLcn_ || *mftLcn_ == *mirrorLcn_)
            return std::nullopt;
        const std::uint64_t a = record0Sectors_[0], b = record0Sectors_[1];
        if (b <= a) return std::nullopt;
        const std::uint64_t lcnGap =
            *mirrorLcn_ > *mftLcn_ ? *mirrorLcn_ - *mftLcn_ : *mftLcn_ - *mirrorLcn_;
        if ((b - a) % lcnGap != 0 || !isLegalNtfsSectorsPerCluster((b - a) / lcnGap))
            return std::nullopt;
        NtfsParams p;
        p.spc = static_cast<std::uint32_t>((b - a) / lcnGap);
        const std::uint64_t mftAt = *mirrorLcn_ > *mftLcn_ ? a : b;
        // Rejects an MFT position that would put cluster 0 before sector 0.
        if (mftAt < *mftLcn_ * p.spc) return std::nullopt;
        p.cluster0Start = mftAt - *mftLcn_ * p.spc;
        p.partitionEnd = mediumEnd;
        p.mftStart = mftAt;
        return p;
    }

    struct Boot {
        std::uint64_t sector;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Boot> boots_;
    std::vector<std::uint64_t> record0Sectors_;
    std::optional<std::uint64_t> mftLcn_, mirrorLcn_;
};

// runNtfsDeepSearch calls the public steps in a fixed order. recordVolume sets ntfsParams, which
// resolveDeferred needs. numberFromIndexes uses partitionBytes_ and the fileNumbers_ that
// takeRecord filled. buildTree needs every directory candidate already in dirs_.
class NtfsDeepSearch {
  public:
    NtfsDeepSearch(SearchState& s, JobContext& job, SectorReader& reader)
        : s_(s),
          job_(job),
          reader_(reader),
          ntfsDeep_(s.stores.get(StoreId::NtfsDeep)),
          indexRefs_(s.stores.get(StoreId::NtfsIndexRefs)) {}

    void scan();
    void numberFromIndexes();
    void recordVolume();
    void resolveDeferred();
    void buildTree();
    NtfsDeepCounts counts;

  private:
    void examine(ByteSpan chunk, std::uint64_t first);
    void takeRecord(DeepFileRecord r);
    void addDirectory(std::uint32_t number, DirInfo info);

    SearchState& s_;
    JobContext& job_;
    SectorReader& reader_;
    WorkingStore& ntfsDeep_;
    WorkingStore& indexRefs_;
    VolumeClues clues_;
    std::map<std::uint32_t, DirInfo> dirs_;          // by record number
    std::vector<DirInfo> unnumberedDirs_;            // directory records without a number
    std::unordered_set<std::uint32_t> fileNumbers_;  // file records already kept
    // Passed to addIndexFileRow. It is the reader's size unless a volume was inferred, then the
    // span from cluster 0 to the partition end.
    std::uint64_t partitionBytes_ = 0;
    // Records whose name lies in an extension record: named once the MFT can be followed.
    std::vector<DeepFileRecord> deferred_;
    // Per record number, the sequence and in-use state of a directory record. A live copy
    // overwrites what is there; a deleted copy only fills an empty slot.
    std::map<std::uint32_t, RecordState> directoryRecords_;
    struct FileParent {
        std::size_t row;
        std::uint32_t parent;
        std::uint16_t sequence;
    };
    // For each named file record: its row in the NTFS store and its parent reference, so buildTree
    // can re-key files whose parent record now holds another folder.
    std::vector<FileParent> fileParents_;
    // A parent number never seen as a directory record counts as still named, since nothing
    // contradicts the reference.
    bool stillNamesParent(std::uint32_t parent, std::uint16_t sequence) const {
        auto it = directoryRecords_.find(parent);
        return it == directoryRecords_.end() ||
               referenceStillNamesRecord(sequence, it->second.sequence, it->second.inUse);
    }
};

// Each sector is tested as a file record start, then as an index block start, then as an NTFS boot
// sector; the first test that matches decides.
void NtfsDeepSearch::examine(ByteSpan chunk, std::uint64_t first) {
    const std::size_t sectors = chunk.size() / kSectorSize;
    std::vector<std::uint8_t> record(kRecordBytes);
    for (std::size_t i = 0; i < sectors; ++i) {
        const ByteSpan sector = chunk.subspan(i * kSectorSize, kSectorSize);
        const std::uint64_t at = first + i;
        // When the whole record lies in the chunk it is copied from there; otherwise it is read
        // from the disk at its sector, and a failed read skips it.
        if (isDeepFileRecordStart(sector)) {
            // A record that straddles the end of this read is read again whole.
            if ((i + 2) * kSectorSize <= chunk.size()) {
                std::copy_n(chunk.begin() + static_cast<std::ptrdiff_t>(i * kSectorSize),
                            kRecordBytes, record.begin());
            } else if (!reader_.readFull(at, record)) {
                continue;
            }
            if (auto r = parseDeepFileRecord(record, at)) takeRecord(std::move(*r));
        } else if (isIndexBlockStart(sector)) {
            ++counts.indexBlocks;
            // Cells: the sector, an empty MFT reference that numberFromIndexes fills in, the
            // block's own VCN from header offset 0x10, and "1".
            indexRefs_.appendRow({std::to_string(at), "", std::to_string(le64(sector, 0x10)), "1"});
        } else if (isNtfsBootSector(sector)) {
            clues_.bootSector(sector, at);
        }
    }
}

// Extension records only feed the volume clues. Unnamed records with an attribute list wait for
// resolveDeferred, up to 2^20 of them; past that cap they go on at once without a name.
void NtfsDeepSearch::takeRecord(DeepFileRecord r) {
    clues_.record(r);
    if (r.extension) return;  // named through its base record
    if (!r.name && r.hasAttributeList && deferred_.size() < (1u << 20)) {
        deferred_.push_back(std::move(r));
        return;
    }
    if (r.isDirectory()) {
        // Unnamed directories and "." entries are dropped.
        if (!r.name || r.name->name == ".") return;
        ++counts.directoryRecords;
        DirInfo info{r.name->name, r.parentRecord(),      r.name->creationTime, r.isDeleted(),
                     true,         r.name->parentSequence};
        // A directory without a record number still becomes a candidate, through unnumberedDirs_,
        // but has no entry here.
        if (r.recordNumber && (!directoryRecords_.count(*r.recordNumber) || !r.isDeleted()))
            directoryRecords_[*r.recordNumber] = {r.sequence, !r.isDeleted()};
        if (r.recordNumber)
            addDirectory(*r.recordNumber, std::move(info));
        else
            unnumberedDirs_.push_back(std::move(info));
        return;
    }
    // The MFT mirror repeats the first records: keep one row per record number.
    if (r.recordNumber && !fileNumbers_.insert(*r.recordNumber).second) return;
    // Reached once per record number; records without a number are never de-duplicated.
    ++counts.fileRecords;
    const std::uint32_t parent = r.parentRecord();
    // The row index is taken before the append, so it is the index of the row added just below.
    if (r.name) fileParents_.push_back({ntfsDeep_.rowCount(), parent, r.name->parentSequence});
    // The key column holds "parent|sector|", which buildTree's re-keying and the final numeric
    // sort rely on.
    ntfsDeep_.appendRow({ntfsDeepKey(parent, r.sector), r.name ? r.name->name : "",
                         std::to_string(r.size),
                         r.name ? std::to_string(r.name->creationTime) : "0", "",
                         std::to_string(parent), ntfsFlagsCell(!r.isDeleted(), r.encrypted),
                         r.recordNumber ? std::to_string(*r.recordNumber) : ""});
}

// The first candidate for a number is kept as is. For example, an index entry "PROGRA~1" is
// replaced by a record named "Program Files" because a record beats an index entry. A second index
// entry replaces the first only when the stored name has '~' and the new one does not.
void NtfsDeepSearch::addDirectory(std::uint32_t number, DirInfo info) {
    auto [it, inserted] = dirs_.emplace(number, info);
    if (inserted) return;
    DirInfo& have = it->second;
    // A record beats an index entry; a long name beats a DOS alias; a live copy beats a deleted.
    const bool aliasOnly =
        have.name.find('~') != std::string::npos && info.name.find('~') == std::string::npos;
    if ((info.fromRecord && !have.fromRecord) ||
        (info.fromRecord == have.fromRecord && aliasOnly) ||
        (info.fromRecord && have.deleted && !info.deleted))
        have = std::move(info);
}

// Scans the selection's range, passing each chunk read to examine with the chunk's first sector
// number.
void NtfsDeepSearch::scan() {
    job_.phase(JobPhase::SectorScan, kDeepNtfsScanningStatus);
    const std::uint64_t end = s_.selection.range.end;
    job_.scanEnd(end, format(kDeepScannedOfTotal, static_cast<unsigned long long>(end)));
    scanDeepRange(
        job_, reader_, s_.selection.range,
        [&](ByteSpan chunk, std::uint64_t first) { examine(chunk, first); }, &s_.opener(),
        &s_.medium);
}

// With no inferable volume, only partitionBytes_ is set, and no "File System" row is added.
void NtfsDeepSearch::recordVolume() {
    std::uint64_t bootAt = 0;
    auto p = clues_.infer(reader_.totalSectors(), bootAt);
    partitionBytes_ = reader_.sizeBytes();
    if (!p) return;
    partitionBytes_ = (p->partitionEnd - p->cluster0Start) * kSectorSize;
    // Listing and saving find records through the MFT's fragments, read from its record 0.
    fillMftFragments(reader_, *p);
    // The row stores the MFT start in firstFat and the mirror start in secondFat; deepNtfsParams
    // reads them back from those columns.
    s_.ntfsParams = *p;
    DeepFileSystem fs;
    fs.sector = bootAt;
    fs.spc = p->spc;
    fs.cluster0Start = p->cluster0Start;
    fs.totalSectors = p->partitionEnd;
    fs.endSector = p->partitionEnd;
    fs.firstFat = p->mftStart;  // the MFT stands where a FAT file system has its FAT
    fs.secondFat = p->mftMirrorStart;
    fs.partType = FsKind::Ntfs;
    s_.stores.get(StoreId::FileSystems).appendRow(fileSystemCells(fs));
}

// Moving the list out and clearing it leaves deferred_ empty and defined. Clearing
// hasAttributeList keeps takeRecord from deferring the same records again.
void NtfsDeepSearch::resolveDeferred() {
    const NtfsParams& p = s_.ntfsParams;
    auto pending = std::move(deferred_);
    deferred_.clear();
    // Like the index pass below, this reads only what the scan found, so it runs after a Stop.
    for (auto& r : pending) {
        // Without a volume (SPC 0) the records go on unnamed: takeRecord drops such directories
        // and keeps files with an empty name.
        if (p.spc != 0) {
            if (auto base = readFileRecord(reader_, p, r.sector)) {
                auto records =
                    recordWithExtensions(reader_, p, std::move(*base), r.recordNumber.value_or(0));
                r.name = bestName(records);
                if (auto data = fileDataFromRecords(records, p)) r.size = data->size;
            }
        }
        r.hasAttributeList = false;
        takeRecord(std::move(r));
    }
}

// Each block's header sector is read first to learn the block size. The whole block is then read
// and must pass its fixup before its entries count.
void NtfsDeepSearch::numberFromIndexes() {
    job_.status(kDeepAssigningMftStatus);
    std::vector<std::uint8_t> block;
    const std::size_t n = indexRefs_.rowCount();
    for (std::size_t r = 0; r < n; ++r) {
        if (r % 256 == 0) job_.progress(r, n);
        const std::uint64_t sector = indexRefs_.number(r, indexrefcol::kSector);
        std::array<std::uint8_t, kSectorSize> header{};
        if (!reader_.readFull(sector, header)) continue;
        auto bytes = indexBlockBytes(header);
        if (!bytes) continue;  // larger than any index block: skipped, never overrun
        block.assign(*bytes, 0);
        if (!reader_.readFull(sector, block) || !FixupRecord(block).ok()) continue;
        const auto entries = parseIndexEntries(block);
        // The first entry's parent record is stored as the block's MFT reference, since one index
        // block belongs to one directory.
        if (!entries.empty())
            indexRefs_.setNumber(r, indexrefcol::kMftReference, entries.front().parentRecord);
        for (const auto& e : entries) {
            // Folder entries become directory candidates with fromRecord false and parent sequence
            // 0; invalid names and "." are skipped.
            if (e.isFolder) {
                if (e.name != "." && isValidIndexName(utf8ToUtf16(e.name)))
                    addDirectory(e.recordNumber,
                                 {e.name, e.parentRecord, e.creationTime, false, false, 0});
                continue;
            }
            // A file whose record was found is already a row that can be saved.
            if (fileNumbers_.count(e.recordNumber)) continue;
            addIndexFileRow(ntfsDeep_, e, sector, partitionBytes_);
        }
    }
    // A directory record without its own number takes the one its parent's index gives the
    // same name; without that it cannot be linked and goes under PXT_Miscellaneous.
    std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> named;
    // Only index-derived candidates are looked up, keyed by parent record and name.
    if (!unnumberedDirs_.empty())
        for (const auto& [num, d] : dirs_)
            if (!d.fromRecord) named[{d.parent, d.name}] = num;
    // Unmatched directories get numbers counting down from just below kMiscellaneousCluster, one
    // per directory.
    std::uint32_t loose = kMiscellaneousCluster - 1;
    for (auto& info : unnumberedDirs_) {
        auto it = named.find({info.parent, info.name});
        addDirectory(it != named.end() ? it->second : loose--, std::move(info));
    }
}

// Every NTFS item uses fsKey 0. The miscellaneous folder is inserted first under the root.
void NtfsDeepSearch::buildTree() {
    job_.status(kDeepAddMftStatus);
    ResultTree& tree = s_.tree;
    if (dirs_.empty() && ntfsDeep_.empty()) return;
    const std::uint32_t fsKey = 0;
    const TreeItemId root = tree.ensureRootItem();
    const TreeItemId misc =
        tree.insertResultItem(root, kMiscellaneousName, kMiscellaneousCluster, fsKey, 0, 0, 0);
    std::multimap<std::uint32_t, std::uint32_t> children;  // parent -> child record
    // A folder or file whose parent record now holds another folder is an orphan.
    for (const auto& [num, d] : dirs_)
        if (!d.fromRecord || stillNamesParent(d.parent, d.parentSequence))
            children.emplace(d.parent, num);
    // A file whose parent reference is stale gets its key rewritten to parent
    // kMiscellaneousCluster, keeping its sector, so the listing shows it in the miscellaneous
    // folder.
    std::uint64_t keyParent = 0, keySector = 0;
    for (const FileParent& f : fileParents_)
        if (!stillNamesParent(f.parent, f.sequence) &&
            parseNtfsFileKey(ntfsDeep_.cell(f.row, ntfsdeepcol::kSector), keyParent, keySector))
            ntfsDeep_.setCell(f.row, ntfsdeepcol::kSector,
                              ntfsDeepKey(kMiscellaneousCluster, keySector));

    std::unordered_set<std::uint32_t> placed;
    std::vector<std::pair<TreeItemId, std::uint32_t>> queue{{root, kRootDirectoryRecord}};
    // The placed set stops both duplicates and loops. Every number reaching dirs_.at comes from
    // dirs_ itself, either directly or as a child value.
    auto placeUnder = [&](TreeItemId parentItem, std::uint32_t num) {
        if (num == kRootDirectoryRecord || !placed.insert(num).second) return;
        const DirInfo& d = dirs_.at(num);
        TreeItemId id =
            tree.insertResultItem(parentItem, d.name, num, fsKey, d.time, 0, d.deleted ? 1 : 0);
        if (id != kNoTreeItem) queue.emplace_back(id, num);
    };
    // Breadth-first from the root: each queued item gets its child directories appended to the
    // queue.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        auto [item, num] = queue[q];
        auto range = children.equal_range(num);
        for (auto it = range.first; it != range.second; ++it) placeUnder(item, it->second);
    }
    // Directories whose parent never turned up, loops included. Each orphan brings its subtree.
    for (const auto& [num, d] : dirs_) {
        if (placed.count(num) || num == kRootDirectoryRecord) continue;
        const std::size_t from = queue.size();
        placeUnder(misc, num);
        for (std::size_t q = from; q < queue.size(); ++q) {
            auto [item, n] = queue[q];
            auto range = children.equal_range(n);
            for (auto it = range.first; it != range.second; ++it) placeUnder(item, it->second);
        }
    }
    tree.sortChildrenByName(root);
    // The folder listing finds a folder's files by binary search on the parent in the key.
    ntfsDeep_.sortNumeric(ntfsdeepcol::kSector);
}

}  // namespace

// The fixup writes into the buffer, so the caller's bytes change. A nonzero base reference marks
// an extension record. The name comes from the first namespace in kNamespaceOrder that has one.
// The attribute walk stops at the first attribute list.
std::optional<DeepFileRecord> parseDeepFileRecord(MutableByteSpan record, std::uint64_t sector) {
    if (record.size() < kRecordBytes || !isFileRecord(record)) return std::nullopt;
    if (!FixupRecord(record).ok()) return std::nullopt;
    const ByteSpan view(record.data(), record.size());
    DeepFileRecord r;
    r.sector = sector;
    r.flags = u8(view, kRecFlags);
    r.sequence = le16(view, kRecSequence);
    r.encrypted = recordMarksEncrypted(view);
    r.extension = le64(view, kRecBaseReference) != 0;
    if (le16(view, kRecUsaOffset) >= kRecNumberedUsaOffset) r.recordNumber = le32(view, kRecNumber);
    for (std::uint8_t ns : kNamespaceOrder) {
        if ((r.name = findFileName(view, ns))) break;
    }
    (void)forEachAttribute(view, [&](const AttributeRef& a) {
        if (a.type == kAttrAttributeList) r.hasAttributeList = true;
        return !r.hasAttributeList;
    });
    if (auto data = findUnnamedData(view)) {
        // For non-resident data the size is the real size, and the first LCN comes from the first
        // run only when that run is not sparse.
        if (data->nonResident) {
            if (auto info = nonResidentInfo(view, *data)) r.size = info->realSize;
            if (auto runs = DecodeDataRuns(view, data->offset, ~std::uint64_t{0} >> 8);
                runs && !runs->empty() && !runs->front().sparse)
                r.firstLcn = runs->front().lcn;
        } else if (auto value = residentValue(view, *data)) {
            r.size = value->size();
        }
    }
    return r;
}

// For example, ntfsDeepKey(5, 123456) gives "5|123456|".
std::string ntfsDeepKey(std::uint32_t parentRecord, std::uint64_t sector) {
    return format("%lu|%llu|", static_cast<unsigned long>(parentRecord),
                  static_cast<unsigned long long>(sector));
}

// Takes the first NTFS row with a nonzero SPC; the MFT and mirror positions come back from
// firstFat and secondFat.
std::optional<NtfsParams> deepNtfsParams(const SearchState& session) {
    const WorkingStore& store = session.stores.get(StoreId::FileSystems);
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        const DeepFileSystem fs = fileSystemFromRow(store, r);
        if (fs.partType != FsKind::Ntfs || fs.spc == 0) continue;
        NtfsParams p;
        p.spc = fs.spc;
        p.cluster0Start = fs.cluster0Start;
        p.partitionEnd = fs.endSector;
        p.mftStart = fs.firstFat;
        p.mftMirrorStart = fs.secondFat;
        return p;
    }
    return std::nullopt;
}

// Steps run in this order even after a Stop; the later steps read only what the scan kept.
NtfsDeepCounts runNtfsDeepSearch(SearchState& session, JobContext& job, SectorReader& reader) {
    NtfsDeepSearch search(session, job, reader);
    search.scan();
    search.recordVolume();
    search.resolveDeferred();
    search.numberFromIndexes();
    search.buildTree();
    return search.counts;
}

}  // namespace pellorin
