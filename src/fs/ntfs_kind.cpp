// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_kind.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "fs/dir_arrangement.h"
#include "fs/fs_kinds.h"
#include "fs/ntfs_file.h"
#include "fs/ntfs_volume.h"
#include "fs/recycle_bin.h"
#include "results/file_types.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Month abbreviations indexed by std::tm::tm_mon, where 0 is January; formatNtfsDate is their only
// user.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Records 0-15 hold the file system's own metadata ($MFT, $LogFile, $Bitmap, $Extend, ...);
// record 5 is the root directory.
constexpr std::uint64_t kFirstUserRecord = 16;

// Yields nullopt when the time is 0, when it falls before 1970, or when localtime_r fails. The
// integer division drops any fraction of a second. Example: 116444736000000000 is 11644473600
// seconds, so time_t is 0, which is the 1970 epoch in local time.
std::optional<std::tm> localTimeOf(std::uint64_t fileTime) {
    // 100 ns units since 1601-01-01 to seconds since 1970-01-01.
    constexpr std::uint64_t kEpochDelta = 11644473600ull;
    const std::uint64_t seconds = fileTime / 10000000ull;
    // The epoch difference is subtracted unsigned, so times before 1970 are refused here rather
    // than wrapped into a huge time_t.
    if (fileTime == 0 || seconds < kEpochDelta) return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(seconds - kEpochDelta);
    std::tm tm{};
    // localtime_r applies the host's time zone, so the same record can show a different day on
    // different machines.
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

// Keeps the dot: "photo.JPG" gives ".JPG" and "a.b.c" gives ".c". A name with no dot gives an
// empty string, and ".profile" gives the whole name.
std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Lists every "$R..." row of a recycle-bin folder once more under the name its "$I..." record
// gives, so a deleted photo is found by its own name and folder.
void addRecycledNames(ListContext& ctx, std::vector<ListRow>& out, std::size_t first) {
    // A "$I" record is a few hundred bytes; more is not one.
    constexpr std::uint64_t kMaxInfoBytes = 65536;
    // std::map holds one index per name, so if a "$I" name repeats, the first of its rows is the
    // one used.
    std::map<std::string, std::size_t> infoRows;
    for (std::size_t i = first; i < out.size(); ++i)
        if (out[i].name.rfind("$I", 0) == 0) infoRows.emplace(out[i].name, i);
    // The bound is fixed before the loop because push_back appends rows to out. Rows added by this
    // pass are therefore never matched again.
    const std::size_t end = out.size();
    for (std::size_t i = first; i < end; ++i) {
        // Rows whose paired "$I" name is not among this call's rows are skipped.
        auto it = infoRows.find(recycleInfoNameFor(out[i].name));
        if (it == infoRows.end()) continue;
        // The record that is read is the "$I" row's own MFT sector (its entrySector), not the "$R"
        // row's.
        auto data =
            readNtfsFileData(ctx.reader, ctx.session.ntfsParams, out[it->second].entrySector);
        if (!data || data->encrypted) continue;
        std::vector<std::uint8_t> bytes = data->residentBytes;
        // A non-resident "$I" value is read only from its first extent, and only when that extent
        // is plain data: neither a run of zeros nor compressed.
        if (!data->resident) {
            if (data->extents.empty() || data->extents.front().zeros ||
                !data->extents.front().compressed.empty())
                continue;
            // n is the smallest of the value's size, the first extent's length and the cap. The
            // buffer is rounded up to whole sectors for readFull, then trimmed back to n. With a
            // 512-byte kSectorSize, n = 546 reads 1024 bytes and keeps 546.
            const std::uint64_t n =
                std::min({data->size, data->extents.front().bytes, kMaxInfoBytes});
            bytes.assign(
                static_cast<std::size_t>((n + kSectorSize - 1) / kSectorSize * kSectorSize), 0);
            if (!ctx.reader.readFull(data->extents.front().sector, bytes)) continue;
            bytes.resize(static_cast<std::size_t>(n));
        }
        auto info = parseRecycleBinInfo(bytes);
        if (!info) continue;
        const std::string path = recycledRelativePath(info->originalPath);
        // An info record whose original path yields nothing adds no row.
        if (path.empty()) continue;
        // The new row is a copy of the "$R" row, so it keeps that row's size, dates, sector and
        // flags. Only name, short name, type and originalPath change. Its name is what follows the
        // last '/' in the path, or the whole path if it has no '/'.
        ListRow row = out[i];
        row.name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        row.sfn.clear();
        row.type = describeFileType(row.name, extensionOf(row.name));
        row.originalPath = path;
        out.push_back(std::move(row));
    }
}

}  // namespace

// The day has no leading zero and the year has four digits, e.g. "5-Mar-2021". The result is empty
// whenever localTimeOf refuses the time.
std::string formatNtfsDate(std::uint64_t fileTime) {
    auto tm = localTimeOf(fileTime);
    if (!tm) return {};
    return format("%d-%s-%d", tm->tm_mday, kMonths[tm->tm_mon], tm->tm_year + 1900);
}

// 24-hour fields padded to two digits, e.g. "09:05:07", built from the same local-time conversion
// as the date.
std::string formatNtfsTime(std::uint64_t fileTime) {
    auto tm = localTimeOf(fileTime);
    if (!tm) return {};
    return format("%02d:%02d:%02d", tm->tm_hour, tm->tm_min, tm->tm_sec);
}

// A decimal sum: 1 for in use, plus 256 for encrypted. In use and encrypted gives "257"; deleted
// and plain gives "0".
std::string ntfsFlagsCell(bool inUse, bool encrypted) {
    return std::to_string((inUse ? 1 : 0) + (encrypted ? 256 : 0));
}
// Only the exact strings "0" and "256" count as deleted. An empty or otherwise different cell
// reads as not deleted.
bool ntfsFlagsCellDeleted(const std::string& cell) {
    return cell == "0" || cell == "256";
}
// Only "256" and "257" count as encrypted; any other text does not.
bool ntfsFlagsCellEncrypted(const std::string& cell) {
    return cell == "256" || cell == "257";
}

// Parent 42 at sector 786456 gives "42|786456|". The trailing bar is what parseNtfsFileKey looks
// for to end the sector field. Because the parent leads the key, a numeric sort over the key
// groups the rows by folder.
std::string ntfsFileKey(std::uint64_t parentRecord, std::uint64_t recordSector) {
    return format("%lu|%llu|", static_cast<unsigned long>(parentRecord),
                  static_cast<unsigned long long>(recordSector));
}

// Accepts two non-empty runs of ASCII digits, each followed by '|'; nothing after the second bar
// is checked. "42|786456|" gives 42 and 786456. "|5|", "42||", "4a|5|" and "42|5" all return false
// and leave both outputs untouched.
bool parseNtfsFileKey(const std::string& key, std::uint64_t& parent, std::uint64_t& sector) {
    const auto bar = key.find('|');
    if (bar == 0 || bar == std::string::npos || bar + 1 >= key.size()) return false;
    const auto bar2 = key.find('|', bar + 1);
    if (bar2 == std::string::npos || bar2 == bar + 1) return false;
    // Every character before the second bar, except the first bar itself, must be a digit, so
    // parseDecimal is only handed digit strings.
    for (std::size_t i = 0; i < bar2; ++i)
        if (i != bar && (key[i] < '0' || key[i] > '9')) return false;
    parent = parseDecimal(std::string_view(key).substr(0, bar));
    sector = parseDecimal(std::string_view(key).substr(bar + 1, bar2 - bar - 1));
    return true;
}

// Walks the MFT once. Each user file becomes a row in the NTFS store. Each folder either goes
// straight into the tree, when its parent is already there, or waits in the Dir List for
// arrangeNtfsDirectories. After the walk, any reference whose parent record now belongs to a
// different folder is pointed at PXT_Miscellaneous.
NtfsSearchResult SearchLostNtfsDirectories(SearchState& s, JobContext& job, SectorReader& reader) {
    NtfsSearchResult result;
    ResultTree& tree = s.tree;
    WorkingStore& dirList = s.stores.get(StoreId::DirList);
    WorkingStore& files = s.stores.get(StoreId::NtfsDeep);
    TreeItemId root = kNoTreeItem;
    // The top item and PXT_Miscellaneous come before the first directory is placed.
    auto ensureTop = [&] {
        if (root != kNoTreeItem) return;
        root = tree.ensureRootItem();
        tree.insertResultItem(root, kMiscellaneousName, kMiscellaneousCluster, 0, 0, 0, 0);
    };
    // Consecutive records are often children of one folder: remember the last one placed.
    std::uint64_t lastRecord = ~std::uint64_t{0};
    TreeItemId lastItem = kNoTreeItem;
    // The metadata records and everything below $Extend are the file system's, not the user's.
    std::unordered_set<std::uint64_t> system;
    // The set starts as records 0 to 15 without the root and grows during the walk.
    for (std::uint64_t r = 0; r < kFirstUserRecord; ++r)
        if (r != kNtfsRootRecord) system.insert(r);
    // Every directory record's sequence number, and the references to check against them once
    // the whole MFT is read: a folder whose record was freed and reused by another folder
    // still has that number, but no longer its sequence number.
    struct DirectoryRecord {
        std::uint16_t sequence = 0;
        bool inUse = false;
    };
    std::unordered_map<std::uint64_t, DirectoryRecord> directories;
    struct ParentReference {
        std::size_t row = 0;
        std::uint64_t parent = 0;
        std::uint16_t sequence = 0;
    };
    std::vector<ParentReference> fileParents, dirParents;
    // True when the parent is not a known directory, since there is nothing to compare it with, or
    // when referenceStillNamesRecord accepts the pair of sequence numbers. During the walk only
    // directories read so far are known, which is why the check is run again afterwards.
    auto stillNamesParent = [&](std::uint64_t parent, std::uint16_t sequence) {
        auto it = directories.find(parent);
        return it == directories.end() ||
               referenceStillNamesRecord(sequence, it->second.sequence, it->second.inUse);
    };

    result.stats = scanMftRecords(
        reader, s.ntfsParams, job,
        [&](const MftRecordFound& rec) {
            // A system record, or any record whose parent is one, is dropped and added to the set.
            // Its own children are then dropped too, but only if they come later in the MFT.
            if (system.count(rec.recordNumber) || system.count(rec.name.parentRecord)) {
                system.insert(rec.recordNumber);
                return;
            }
            // Record numbers are kept as 32-bit node keys; the PXT_Miscellaneous key is taken.
            if (rec.recordNumber >= kMiscellaneousCluster) return;
            const std::uint64_t parent = rec.name.parentRecord;
            // Deleted directories are recorded as well, with inUse false, so that
            // referenceStillNamesRecord can apply its rule for records that are no longer in use.
            if (rec.isDirectory()) directories[rec.recordNumber] = {rec.sequence, !rec.isDeleted()};
            if (!rec.isDirectory()) {
                ++result.files;
                // The row index is taken before appendRow, so it is the index of the row about to
                // be added.
                fileParents.push_back({files.rowCount(), parent, rec.name.parentSequence});
                // Cells in order: key, name, size left empty until listing, raw creation time, two
                // empty cells, the flags cell, and one last empty cell.
                files.appendRow({ntfsFileKey(parent, rec.sector), rec.name.name, "",
                                 std::to_string(rec.name.creationTime), "", "",
                                 ntfsFlagsCell(!rec.isDeleted(), rec.encrypted), ""});
                return;
            }
            // The root is the tree's top item, and "." is the root's own name entry, so neither is
            // placed as a folder. Both still went into the directories map above.
            if (rec.name.name == "." || rec.recordNumber == kNtfsRootRecord) return;
            ++result.directories;
            const std::int32_t deleted = rec.isDeleted() ? 1 : 0;
            const auto self = static_cast<std::uint32_t>(rec.recordNumber);
            TreeItemId parentItem = kNoTreeItem;
            if (parent == kNtfsRootRecord) {
                ensureTop();
                parentItem = root;
            } else if (!stillNamesParent(parent, rec.name.parentSequence)) {
                parentItem = kNoTreeItem;  // its folder's record now holds another folder
            } else if (parent == lastRecord) {
                parentItem = lastItem;
            } else if (parent < kMiscellaneousCluster) {
                // findByCluster looks up a tree item by record number. A parent at or above the
                // reserved key cannot be in the tree, so it stays unresolved.
                parentItem = tree.findByCluster(static_cast<std::uint32_t>(parent));
            }
            if (parentItem != kNoTreeItem) {
                // Either way the record then returns; it reaches the Dir List only when no parent
                // item was found. The shortcut is updated only when the insert returned an item.
                const TreeItemId item = tree.insertResultItem(parentItem, rec.name.name, self, 0,
                                                              rec.name.creationTime, 0, deleted);
                if (item != kNoTreeItem) {
                    lastRecord = rec.recordNumber;
                    lastItem = item;
                }
                return;
            }
            // Folders whose parent is not in the tree yet, or whose parent record was reused, wait
            // here as 12-cell rows that store their numbers as decimal text.
            std::vector<std::string> row(12);
            row[dircol::kName] = rec.name.name;
            row[dircol::kSector] = std::to_string(rec.sector);
            row[dircol::kSelf] = std::to_string(rec.recordNumber);
            row[dircol::kParent] = std::to_string(parent);
            row[dircol::kDate] = std::to_string(rec.name.creationTime);
            row[dircol::kSize] = "0";
            row[dircol::kType] = "FOLDER";
            row[dircol::kDeleted] = deleted ? "1" : "0";
            dirParents.push_back({dirList.rowCount(), parent, rec.name.parentSequence});
            dirList.appendRow(std::move(row));
        },
        &s.opener(), &s.medium);
    // What was kept under a parent record that has since become another folder is an orphan:
    // it goes to PXT_Miscellaneous instead of into the unrelated new folder.
    const std::string orphan = std::to_string(kMiscellaneousCluster);
    // By now every directory's final sequence number is known. References made before their parent
    // record was read get their check here.
    for (const ParentReference& p : dirParents)
        if (!stillNamesParent(p.parent, p.sequence))
            dirList.setCell(p.row, dircol::kParent, orphan);
    std::uint64_t parent = 0, sector = 0;
    // Each redirected file keeps its sector; only the parent part of its key becomes the reserved
    // key. A key that does not parse is left unchanged.
    for (const ParentReference& p : fileParents)
        if (!stillNamesParent(p.parent, p.sequence) &&
            parseNtfsFileKey(files.cell(p.row, ntfscol::kKey), parent, sector))
            files.setCell(p.row, ntfscol::kKey, ntfsFileKey(kMiscellaneousCluster, sector));
    // Files in the root folder need "Root" even when no folder was found.
    if (result.files > 0 || !dirList.empty()) ensureTop();
    return result;
}

// Hands the Dir List to placeChildrenBreadthFirst in rounds. After each round, the tops of
// branches that are still waiting go under PXT_Miscellaneous, until no row is left. Then the Dir
// List is cleared and the NTFS store is sorted for ntfsListFiles.
void arrangeNtfsDirectories(SearchState& s, JobContext& job) {
    job.status(kStoringDirectoryInformation);
    ResultTree& tree = s.tree;
    WorkingStore& dirList = s.stores.get(StoreId::DirList);
    dirList.sortNumeric(dircol::kSelf);
    // The sort by parent comes last, so it sets the order placeChildrenBreadthFirst works through.
    dirList.sortNumeric(dircol::kParent);
    auto place = [&](TreeItemId parent, std::size_t r) {
        tree.insertResultItem(parent, dirList.cell(r, dircol::kName),
                              static_cast<std::uint32_t>(dirList.number(r, dircol::kSelf)), 0,
                              dirList.number(r, dircol::kDate), 0,
                              dirList.cell(r, dircol::kDeleted) == "1" ? 1 : 0);
    };
    // placed and left record progress across rounds. n is returned by placeChildrenBreadthFirst
    // and handed back to it on the next round.
    std::vector<bool> placed(dirList.rowCount(), false);
    std::size_t left = dirList.rowCount();
    const TreeItemId misc = tree.findByCluster(kMiscellaneousCluster);
    std::size_t n = 0;
    for (;;) {
        n = placeChildrenBreadthFirst(s, dirList, placed, left, n, job, place);
        // Without a PXT_Miscellaneous item the orphans have nowhere to go, so they are left
        // unplaced.
        if (left == 0 || misc == kNoTreeItem) break;
        // What is left never reached the top: its parent record is gone, reused, or part of
        // a loop. The tops of those orphaned branches go under PXT_Miscellaneous and their
        // subfolders stay inside them; a loop is broken at its first folder.
        std::unordered_set<std::uint64_t> unplaced;
        for (std::size_t r = 0; r < dirList.rowCount(); ++r)
            if (!placed[r]) unplaced.insert(dirList.number(r, dircol::kSelf));
        bool any = false;
        for (std::size_t r = 0; r < dirList.rowCount(); ++r) {
            // A waiting row whose parent is not waiting itself is the top of an orphaned branch.
            // Example: A's parent record is gone and B's parent is A. A goes under
            // PXT_Miscellaneous now, and the next round can then place B under A.
            if (placed[r] || unplaced.count(dirList.number(r, dircol::kParent))) continue;
            placed[r] = true;
            --left;
            any = true;
            place(misc, r);
        }
        // When every waiting row's parent is also waiting, the rows form or hang from a loop.
        // Placing just the first of them breaks it. Each pass places at least one row, so the
        // outer loop ends.
        if (!any) {
            for (std::size_t r = 0; r < dirList.rowCount(); ++r) {
                if (placed[r]) continue;
                placed[r] = true;
                --left;
                place(misc, r);
                break;
            }
        }
    }
    // The rows are no longer needed once every folder is a tree item.
    dirList.clear();
    // The listing finds a folder's files by binary search over the parent in the key.
    s.stores.get(StoreId::NtfsDeep).sortNumeric(ntfscol::kKey);
    for (auto& node : s.nodes.nodes()) node.flag = 1;
}

// Clears the stores for a new scan and validates NTFS over the selected range, stopping with only
// a notice if that fails. It then records the volume's parameters, runs the lost-directory search
// and the arrangement, and finally expands the root and sorts it by name.
BasicSearchOutcome ntfsBasicSearch(SearchState& s, JobContext& job, SectorReader& reader) {
    BasicSearchOutcome out;
    s.stores.clearForNewScan();
    std::uint64_t end = s.selection.range.end;
    // An end of 0, or one past the device, means the end of the device.
    if (end == 0 || end > reader.totalSectors()) end = reader.totalSectors();
    auto params = ValidateNtfs(reader, s.selection.range.start, end);
    if (!params) {
        job.notice("NTFS: " + params.error().message);
        return out;
    }
    out.paramsFound = true;
    s.ntfsParams = *params;
    s.fsParams.kind = FsKind::Ntfs;
    s.fsParams.spc = params->spc;
    s.fsParams.partitionStart = s.selection.range.start;
    s.fsParams.cluster0Start = params->cluster0Start;
    // Counted from cluster 0 to the partition's end, not from the partition's start.
    s.fsParams.totalSectors = params->partitionEnd - params->cluster0Start;

    job.status(kSearchingLostDirectories);
    const NtfsSearchResult found = SearchLostNtfsDirectories(s, job, reader);
    out.stopped = job.stopRequested();
    if (out.stopped) job.status(kItMayTakeAWhile);
    if (found.stats.torn > 0)
        job.notice(format("NTFS: skipped %llu torn MFT record(s)",
                          static_cast<unsigned long long>(found.stats.torn)));
    // A stopped search still arranges what it gathered.
    arrangeNtfsDirectories(s, job);
    // There is no root item when the search found neither files nor folders.
    const TreeItemId root = s.tree.rootItem();
    if (root != kNoTreeItem) {
        s.tree.setExpanded(root, true);
        s.tree.sortChildrenByName(root);
    }
    out.directoriesFound = found.directories;
    out.empty = s.tree.empty();
    return out;
}

// Lists one folder's file rows: the root when folder is null, and the orphaned files for
// PXT_Miscellaneous. The first listing reads each missing name and size from the MFT and writes it
// back into the store.
void ntfsListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                   std::vector<ListRow>& out) {
    SearchState& s = ctx.session;
    const NtfsParams& p = s.ntfsParams;
    WorkingStore& files = s.stores.get(StoreId::NtfsDeep);
    const std::uint32_t record = folder ? folder->selfCluster : kNtfsRootRecord;
    const bool orphans = record == kMiscellaneousCluster;
    // limit is in sectors: the byte limit divided by the sector size, or the whole device.
    const std::uint64_t limit = s.access.boundApplies() ? s.access.rangeLimitBytes / kSectorSize
                                                        : ctx.reader.totalSectors();

    auto addRow = [&](std::size_t r, std::uint64_t sector) {
        if (sector >= limit) return;  // past the scanned area
        std::string name = files.cell(r, ntfscol::kName);
        // An empty size cell means the record has not been read yet. Once the size is stored, even
        // as 0, later listings skip the disk.
        if (name.empty() || files.cell(r, ntfscol::kSize).empty()) {
            // Name and size are read when the folder is first listed.
            auto base = readFileRecord(ctx.reader, p, sector);
            if (!base) return;
            // The record number is needed to follow attribute-list extension records. A sector
            // outside every MFT fragment uses 0.
            auto number = recordNumberAt(p.fragments, sector, p.recordSectors);
            auto records =
                recordWithExtensions(ctx.reader, p, std::move(base.value()), number.value_or(0));
            if (name.empty()) {
                auto best = bestName(records);
                // A record with no usable name adds no row and caches nothing, so it is read again
                // on the next listing.
                if (!best) return;
                name = best->name;
                files.setCell(r, ntfscol::kName, name);
            }
            auto data = fileDataFromRecords(records, p);
            files.setNumber(r, ntfscol::kSize, data ? data->size : 0);
        }
        ListRow row;
        row.name = name;
        row.type = describeFileType(name, extensionOf(name));
        row.size = files.number(r, ntfscol::kSize);
        row.dateWord = files.number(r, ntfscol::kDate);
        row.date = formatNtfsDate(row.dateWord);
        row.time = formatNtfsTime(row.dateWord);
        // The listing keeps only the name's creation time; a save reads all of them.
        row.times.created = filetimeTimestamp(row.dateWord);
        row.treeItem = folderItem;
        row.fsKey = folder ? folder->fsKey : 0;
        row.deleted = ntfsFlagsCellDeleted(files.cell(r, ntfscol::kFlags));
        // Rows made from index entries keep other values there ("time" is "1" for them).
        row.encrypted =
            files.cell(r, 4) != "1" && ntfsFlagsCellEncrypted(files.cell(r, ntfscol::kFlags));
        row.kind = FsKind::Ntfs;
        // For NTFS rows this field carries the MFT record number, or 0 when the sector is outside
        // every fragment.
        row.firstCluster = recordNumberAt(p.fragments, sector, p.recordSectors).value_or(0);
        row.entrySector = sector;
        out.push_back(std::move(row));
    };

    std::uint64_t parent = 0, sector = 0;
    if (!orphans) {
        const std::size_t firstRow = out.size();
        // The range relies on the key sort done in arrangeNtfsDirectories. The parse check below
        // then keeps only rows whose parent equals the record exactly.
        auto [first, last] =
            files.equalRangeNumeric(ntfscol::kKey, static_cast<std::int32_t>(record));
        for (std::size_t r = first; r < last; ++r) {
            if (ctx.stop.stop_requested()) return;
            if (parseNtfsFileKey(files.cell(r, ntfscol::kKey), parent, sector) && parent == record)
                addRow(r, sector);
        }
        // The folder's tree path is upper-cased so that a recycle-bin folder matches in any case.
        // Only rows added by this call, from firstRow on, get recycled names.
        std::string path = folder ? s.tree.pathOf(folderItem) : std::string();
        for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (path.find("$RECYCLE.BIN") != std::string::npos) addRecycledNames(ctx, out, firstRow);
        return;
    }
    // PXT_Miscellaneous holds the files whose folder is not in the tree.
    for (std::size_t r = 0; r < files.rowCount(); ++r) {
        if (ctx.stop.stop_requested()) return;
        if (!parseNtfsFileKey(files.cell(r, ntfscol::kKey), parent, sector)) continue;
        if (parent == kNtfsRootRecord) continue;
        if (parent < kMiscellaneousCluster &&
            s.tree.findByCluster(static_cast<std::uint32_t>(parent)) != kNoTreeItem)
            continue;
        addRow(r, sector);
    }
}

// Reads the file's record again at the listed sector. An encrypted file gives an Unsupported
// error. Extents are copied field by field. The three times come from the data's times when
// present; otherwise the layout keeps its defaults.
Result<FileLayout> ntfsFileLayout(ListContext& ctx, const ListRow& file) {
    auto data = readNtfsFileData(ctx.reader, ctx.session.ntfsParams, file.entrySector);
    if (!data) return data.error();
    if (data->encrypted) return makeError(ErrorKind::Unsupported, kEncryptedNotRecoverable);
    FileLayout layout;
    layout.size = data->size;
    layout.resident = data->resident;
    layout.residentBytes = std::move(data->residentBytes);
    layout.extents.reserve(data->extents.size());
    for (const NtfsExtent& e : data->extents)
        layout.extents.push_back({e.sector, e.bytes, e.zeros, e.compressed, e.unitBytes});
    if (data->times) {
        layout.times.created = filetimeTimestamp(data->times->created);
        layout.times.modified = filetimeTimestamp(data->times->modified);
        layout.times.accessed = filetimeTimestamp(data->times->accessed);
    }
    return layout;
}

}  // namespace pellorin
