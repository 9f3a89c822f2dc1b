// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_session.h"

#include <algorithm>

#include "fs/ntfs_volume.h"
#include "log/log_file.h"
#include "log/log_fs_check.h"
#include "log/log_texts.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Deep maps to the Deep code; every other mode, Basic or not, is logged as Basic.
std::uint32_t logMode(SearchMode mode) {
    return mode == SearchMode::Deep ? kLogModeDeep : kLogModeBasic;
}

// The log keeps the FAT sector numbers other than Cluster0Start in 32 bits. They lie within a
// few million sectors of Cluster0Start, which is kept whole, so the high half is recovered from
// it; partitions beyond 2 TiB then load with the sectors they were scanned with.
std::uint64_t widenNear(std::uint32_t low, std::uint64_t reference) {
    // The difference of the low halves, read as signed 32 bits, is the distance from the
    // reference, valid within 2^31 sectors either side. For example, reference 0x1_0000_0010 and
    // low 0xFFFFFFF0 give 0xFFFFFFE0, that is -32, and so 0x0_FFFF_FFF0, just below the 32-bit
    // boundary the reference lies above.
    const auto delta = static_cast<std::int32_t>(low - static_cast<std::uint32_t>(reference));
    return reference + static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
}

LogFsParams logFsValues(const FsParams& fs, const NtfsParams& ntfs) {
    LogFsParams p;
    p.spf = fs.spf;
    // For NTFS the NTFS cluster size is preferred, but a zero there falls back to the generic one.
    // Cluster0Start comes from the NTFS parameters for any NTFS volume, whatever its value.
    p.spc = fs.isNtfs() && ntfs.spc != 0 ? ntfs.spc : fs.spc;
    p.rootSectors = fs.rootSectors;
    // These three are cut to their low 32 bits here; loggedFsParams rebuilds them with widenNear
    // against the whole cluster0Start.
    p.rootStart = static_cast<std::uint32_t>(fs.rootStart);
    p.reserveSectors = fs.reserveSectors;
    p.cluster0Start = fs.isNtfs() ? ntfs.cluster0Start : fs.cluster0Start;
    p.firstFat = static_cast<std::uint32_t>(fs.firstFat);
    p.secondFat = static_cast<std::uint32_t>(fs.secondFat);
    p.mftStart = ntfs.mftStart;
    p.mftMirrorStart = ntfs.mftMirrorStart;
    p.sectorsPerMftRecord = ntfs.recordSectors;
    p.sectorsPerIndexRecord = ntfs.indexRecordSectors;
    return p;
}

// Each row is copied as its first `cells` cells, the fixed cell count the caller gives for that
// store, in the store's row order.
LogRows storeRows(const WorkingStore& store, std::size_t cells) {
    LogRows rows;
    rows.reserve(store.rowCount());
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        std::vector<std::string> row;
        row.reserve(cells);
        for (std::size_t c = 0; c < cells; ++c) row.push_back(store.cell(r, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

void fillStore(WorkingStore& store, const LogRows& rows) {
    // Appends to what the store already holds; restoreSession clears every store before calling
    // this.
    for (const auto& row : rows) store.appendRow(row);
}

LogNodeRecord recordOf(const RecoveredNode& n) {
    LogNodeRecord r;
    r.name = n.name;
    r.selfCluster = n.selfCluster;
    r.fsKey = n.fsKey;
    r.date = n.date;
    r.time = n.time;
    r.deleted = static_cast<std::uint32_t>(n.deleted);
    // Each half is first taken as uint32 so a negative value keeps its bit pattern and does not
    // sign-extend into the high half: extra1 -1 and extra2 2 pack as 0x2_FFFFFFFF. restoreSession
    // splits them back the same way.
    r.extra = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.extra1)) |
              (static_cast<std::uint64_t>(static_cast<std::uint32_t>(n.extra2)) << 32);
    return r;
}

// The tree in pre-order with depths, walked with an explicit stack so that neither deep nor
// wide trees cost more than one visit per item.
std::vector<LogTreeItem> treeItems(const ResultTree& tree) {
    std::vector<LogTreeItem> out;
    // Each entry carries the item and the index in out of its parent, so the parent's depth is at
    // hand when the item is popped.
    std::vector<std::pair<TreeItemId, std::size_t>> stack;  // item, index of its parent in out
    const auto& top = tree.topLevel();
    // Pushed in reverse so the first top-level item is popped first, keeping the model's order:
    // top level A, B with C under A gives A (depth 0), C (parent 0, depth 1), B (depth 0).
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, kLogNoParent);
    while (!stack.empty()) {
        auto [id, parent] = stack.back();
        stack.pop_back();
        LogTreeItem item;
        item.parent = parent;
        // A parent is always emitted before its children, so out[parent] is already filled here.
        item.depth = parent == kLogNoParent ? 0 : out[parent].depth + 1;
        item.text = tree.textOf(id);
        if (const RecoveredNode* node = tree.nodeOf(id)) {
            item.record = recordOf(*node);
        } else {
            // An item with no recovered node keeps a default record and is marked as having none.
            item.hasNode = false;
        }
        // The index is taken before the push so the children pushed next can name it as their
        // parent.
        const std::size_t self = out.size();
        out.push_back(std::move(item));
        const auto& kids = tree.childrenOf(id);
        for (auto k = kids.rbegin(); k != kids.rend(); ++k) stack.emplace_back(*k, self);
    }
    // The first item stands for the root: restoreSession maps index 0 to the model's root item
    // instead of inserting it.
    if (!out.empty()) out[0].record.name = std::string(kLogRootRecordName);
    return out;
}

// Takes the result by value so callers move it in, and returns it with the outcome and text set.
LogLoadResult ended(LogLoadResult r, LogLoadOutcome outcome, std::string_view message) {
    r.outcome = outcome;
    r.message = std::string(message);
    return r;
}

}  // namespace

std::string diskIdentityText(const std::string& model, const std::string& serial, int number) {
    // The outer trim drops the joining space when model or serial is blank: model " X " with no
    // serial and number 3 gives "X|3".
    return trim(trim(model) + " " + trim(serial)) + "|" + std::to_string(number);
}

RecoveryLog recoveryLogFromSession(const SearchState& s, const LogSourceInfo& source,
                                   bool ntfsDeepSorted) {
    RecoveryLog log;
    const std::uint32_t mode = logMode(s.mode());
    log.header.sourceKind = source.sourceKind;
    log.header.marker = std::string(kLogMarker);
    log.header.caption = source.caption;
    // Uses the scanned file system's kind when the scan set one, else the kind the user selected.
    log.header.mode = logModeFor(mode, s.fsParams.kind ? s.fsParams.kind : s.selection.fsKind);

    const SectorRange& range = s.selection.range;
    // The logical form names the volume and its size; any other form names the disk by its
    // identity and number.
    log.medium.form = chooseMediumForm(source.wholeDiskPicked, source.sourceKind, mode);
    if (log.medium.form == LogMediumForm::Logical) {
        log.medium.identity = source.volumeName;
        log.medium.sectorCount =
            source.volumeSectors != 0 ? source.volumeSectors : range.sectorCount();
    } else {
        log.medium.identity = source.diskIdentity;
        log.medium.diskNumber = source.diskNumber;
    }

    ScanTarget& t = log.target;
    t.diskNumber = source.diskNumber;
    t.partitionNumber = source.partitionNumber;
    t.fsText = fsKindText(s.selection.fsKind);
    t.searchName = searchModeName(mode == kLogModeDeep ? SearchMode::Deep : SearchMode::Basic);
    t.startSector = range.start;
    t.endSector = range.end;
    // Reading ends at the range end, clipped to the selection's total size when that is known:
    // range end 2,000,000 with 1,953,525 total sectors gives 1,953,525.
    t.readLimitSector =
        s.selection.totalSectors != 0 ? std::min(range.end, s.selection.totalSectors) : range.end;
    t.sectorCount = range.sectorCount();
    t.sizeBytes = t.sectorCount * kSectorSize;

    log.fsParams = logFsValues(s.fsParams, s.ntfsParams);
    // The active parameters start out equal to the scanned ones.
    log.active.values = log.fsParams;
    log.active.fsText = fsKindText(s.fsParams.kind ? s.fsParams.kind : s.selection.fsKind);

    // Each store goes in only when the header's kind has its section, and the drive partitions
    // only in a Deep log of that kind.
    if (log.hasFileSystemSection())
        log.fileSystems = storeRows(s.stores.get(StoreId::FileSystems), kLogFileSystemCells);
    // The node count is the total the loader reports progress against.
    log.nodeCount = s.nodes.size();
    log.tree = treeItems(s.tree);
    if (log.hasNtfsSections()) {
        log.ntfsDeep = storeRows(s.stores.get(StoreId::NtfsDeep), kLogNtfsDeepCells);
        log.ntfsDeepSorted = ntfsDeepSorted;
        if (log.isDeep())
            log.drivePartitions =
                storeRows(s.stores.get(StoreId::DrivePartitions), kLogDrivePartitionCells);
    }
    return log;
}

std::string saveLogRefusal(bool hasResult, bool scanRunning) {
    // A running scan is reported ahead of a missing result.
    if (scanRunning) return std::string(logtext::kSaveWhileScanning);
    if (!hasResult) return std::string(logtext::kSaveNoResult);
    return {};
}

Status saveRecoveryLog(const SearchState& session, const LogSourceInfo& source,
                       const std::string& path, bool ntfsDeepSorted) {
    // The log path is checked against the selection's drive before anything is encoded; a failing
    // status is returned as it is.
    if (Status st = checkLogPathIsNotSource(path, session.selection.drivePath); !st) return st;
    return writeLogFile(path,
                        encodeRecoveryLog(recoveryLogFromSession(session, source, ntfsDeepSorted)));
}

FsParams loggedFsParams(const RecoveryLog& log) {
    const LogFsParams& v = log.active.values;
    FsParams fs;
    fs.kind = parseFsKind(log.active.fsText);
    fs.partitionStart = log.target.startSector;
    // Start and size come from the target, the rest from the active values.
    fs.totalSectors = log.target.sectorCount;
    fs.spf = v.spf;
    fs.spc = v.spc;
    fs.rootSectors = v.rootSectors;
    fs.reserveSectors = v.reserveSectors;
    fs.cluster0Start = v.cluster0Start;
    // Only FAT16's root start is widened; for other kinds the 32 logged bits are taken as they
    // are.
    fs.rootStart = fs.isFat16() ? widenNear(v.rootStart, v.cluster0Start) : v.rootStart;
    fs.firstFat = widenNear(v.firstFat, v.cluster0Start);
    fs.secondFat = widenNear(v.secondFat, v.cluster0Start);
    return fs;
}

NtfsParams loggedNtfsParams(const RecoveryLog& log) {
    const LogFsParams& v = log.active.values;
    NtfsParams ntfs;
    // Cluster size, cluster 0 and partition end are set only for an NTFS log; the MFT fields are
    // copied for any kind.
    if (parseFsKind(log.active.fsText) == FsKind::Ntfs) {
        ntfs.spc = v.spc;
        ntfs.cluster0Start = v.cluster0Start;
        ntfs.partitionEnd = log.target.endSector;
    }
    ntfs.mftStart = v.mftStart;
    ntfs.mftMirrorStart = v.mftMirrorStart;
    ntfs.recordSectors = v.sectorsPerMftRecord;
    ntfs.indexRecordSectors = v.sectorsPerIndexRecord;
    return ntfs;
}

void restoreSession(const RecoveryLog& log, const std::string& devicePath, SearchState& s,
                    JobContext* job) {
    // Cleared first because fillStore only appends and the tree inserts below add to what is
    // already there.
    s.tree.clear();
    s.stores.clearAll();
    s.nodes.clear();
    const bool deep = log.isDeep();
    s.setMode(deep ? SearchMode::Deep : SearchMode::Basic);

    const ScanTarget& t = log.target;
    s.selection.drivePath = devicePath;
    s.selection.diskNumber = t.diskNumber;
    s.selection.fsKind = parseFsKind(t.fsText);
    s.selection.range = {t.startSector, t.endSector};
    // The read bound is the logged read limit, not the medium's size, so reads stay within what
    // was scanned.
    s.selection.totalSectors = t.readLimitSector;

    s.fsParams = loggedFsParams(log);
    s.ntfsParams = loggedNtfsParams(log);

    fillStore(s.stores.get(StoreId::FileSystems), log.fileSystems);
    fillStore(s.stores.get(StoreId::NtfsDeep), log.ntfsDeep);
    fillStore(s.stores.get(StoreId::DrivePartitions), log.drivePartitions);

    // Items are placed as the log lists them: the map check would merge directories of
    // different file systems that share a cluster number, so it is off while loading, and the
    // map is filled afterwards with the first item of each cluster.
    ResultTree& tree = s.tree;
    // Maps a self cluster, as decimal text, to the tree item id held in column 1.
    WorkingStore& map = s.stores.get(StoreId::SelfCluTreeItem);
    tree.setSkipClusterMap(true);
    // Indexed like log.tree. Parents come before their children there, so ids[item.parent] is
    // already set when it is read.
    std::vector<TreeItemId> ids(log.tree.size(), kNoTreeItem);
    std::uint64_t placed = 0;
    for (std::size_t i = 0; i < log.tree.size(); ++i) {
        const LogTreeItem& item = log.tree[i];
        // Item 0 is the root written by treeItems: it is taken as the model's root item, is not
        // inserted, and is not counted as placed.
        if (i == 0) {
            ids[0] = tree.ensureRootItem();
            continue;
        }
        const LogNodeRecord& r = item.record;
        // Items above the top level have no place of their own in the model; they go under
        // "Root", as do the children of a refused item.
        const TreeItemId parent = item.parent == kLogNoParent ? kNoTreeItem : ids[item.parent];
        const TreeItemId id = tree.insertResultItem(
            parent, item.text, r.selfCluster, r.fsKey, r.date, r.time,
            static_cast<std::int32_t>(r.deleted), static_cast<std::int32_t>(r.extra & 0xFFFFFFFFu),
            static_cast<std::int32_t>(r.extra >> 32));
        ids[i] = id;
        // A refused item leaves kNoTreeItem in ids and is not counted; its children then find no
        // parent and go under Root.
        if (id == kNoTreeItem) continue;
        // The model may name the item differently from the log; the logged name wins.
        if (RecoveredNode* node = tree.nodeOf(id); node && node->name != r.name)
            node->name = r.name;
        const std::string key = std::to_string(r.selfCluster);
        // Only the first item seen for a cluster enters the map; later items with the same cluster
        // are left out of it.
        if (!map.findRow(key)) map.setNumber(map.appendRow(key), 1, id);
        // Progress is reported every 1024 placed items and when the count reaches the saved node
        // count; with 3000 nodes that is at 1024, 2048 and 3000. The minimum keeps the count
        // within the total when more items than nodes are placed.
        if (job && (++placed % 1024 == 0 || placed == log.nodeCount))
            job->progress(std::min<std::uint64_t>(placed, log.nodeCount), log.nodeCount);
    }
    // Turned back on so later inserts keep the map checked.
    tree.setSkipClusterMap(false);
    if (TreeItemId root = tree.rootItem(); root != kNoTreeItem) tree.setExpanded(root, true);

    // The loaded result behaves as a finished scan: reads past the scanned area are refused.
    s.access.rangeLimitBytes = t.readLimitSector * kSectorSize;
    // The load counts as one more finished scan of its mode.
    if (deep)
        ++s.access.deepScanCount;
    else
        ++s.access.basicScanCount;
}

LogLoadResult loadRecoveryLog(const std::string& path, SearchState& session,
                              const LogLoadOptions& options, JobContext& job) {
    LogLoadResult r;
    auto bytes = readLogFile(path);
    // The message is the one the file read failed with.
    if (!bytes) return ended(std::move(r), LogLoadOutcome::Unreadable, bytes.error().message);

    LogReader in(*bytes);
    try {
        r.log.header = readLogHeader(in);
    } catch (const LogFormatError&) {
        return ended(std::move(r), LogLoadOutcome::Invalid, logtext::kInvalid);
    }
    if (r.log.header.marker != kLogMarker)
        return ended(std::move(r), LogLoadOutcome::Invalid, logtext::kBadMarker);
    r.mode = logSearchMode(r.log.header.mode);
    // Any other mode is a file this program did not write: it is refused as corrupted.
    if (r.mode == 0) return ended(std::move(r), LogLoadOutcome::Invalid, logtext::kInvalid);
    // A question is asked only when an expected mode is set and differs. Yes ends with SwitchMode
    // and r.mode, so the caller reopens the other search, and nothing more of the file is read.
    if (options.expectedMode != 0 && r.mode != options.expectedMode) {
        const auto question =
            r.mode == kLogModeDeep ? logtext::kSwitchToDeep : logtext::kSwitchToBasic;
        const QuestionId id =
            r.mode == kLogModeDeep ? QuestionId::SwitchToDeepMode : QuestionId::SwitchToBasicMode;
        if (job.decisions().confirm({id, std::string(question)}))
            return ended(std::move(r), LogLoadOutcome::SwitchMode, "");
        return ended(std::move(r), LogLoadOutcome::Declined, "");
    }

    try {
        r.log.medium = readLogMedium(in);
    } catch (const LogFormatError&) {
        return ended(std::move(r), LogLoadOutcome::Invalid, logtext::kInvalid);
    }
    // The body is read before the medium is chosen: what it indexes tells the logged medium
    // apart from another one of the same name or size.
    job.status(std::string(logtext::kLoadingTree));
    try {
        readLogBody(in, r.log);
    } catch (const LogFormatError&) {
        return ended(std::move(r), LogLoadOutcome::Invalid, logtext::kInvalid);
    }
    // Captures r by reference, so it checks against the body read just above. A medium found to
    // hold a different file system is ruled out.
    const HoldsLogFn holdsLog = [&](const AttachedMedium& medium) {
        auto reader = SectorReader::open(session.opener(), medium.devicePath);
        // A medium that cannot be opened now is refused later, by the reads themselves.
        return !reader || checkLoggedFileSystem(*reader, r.log) != LoggedFsCheck::Different;
    };

    MediumCheck check;
    const bool takenAsNamed = options.userNamed.has_value();
    if (takenAsNamed) {
        // A named medium smaller than the logged read limit cannot hold the scanned area. It
        // counts as absent before its contents are checked.
        if (options.userNamed->sectors < r.log.target.readLimitSector)
            return ended(std::move(r), LogLoadOutcome::MediumAbsent, logtext::kMediaGone);
        if (!holdsLog(options.userNamed->medium))
            return ended(std::move(r), LogLoadOutcome::MediumDifferent, logtext::kMediumDiffers);
        check.medium = &options.userNamed->medium;
        check.outcome = MediumCheckOutcome::Accepted;
        // A named medium that holds the log's file system but is not the logged one is accepted
        // only after the moved-medium question; No ends the load as Declined.
        if (!isLoggedMedium(r.log.medium, *options.userNamed)) {
            check.moved = true;
            const MediumMatch named = namedMediumMatch(r.log.medium, *check.medium);
            if (!job.decisions().confirm({QuestionId::MediumMoved, named.question}))
                check.outcome = MediumCheckOutcome::Declined;
        }
    } else {
        // Without a named medium, the attached volumes and disks are searched for the logged one.
        // holdsLog tells it apart from others of the same name or size.
        check =
            checkMedium(r.log.medium, options.volumes, options.disks, job.decisions(), holdsLog);
    }
    r.mediumMoved = check.moved;
    if (check.outcome == MediumCheckOutcome::Absent)
        return ended(std::move(r), LogLoadOutcome::MediumAbsent, logtext::kMediaGone);
    if (check.outcome == MediumCheckOutcome::Different)
        return ended(std::move(r), LogLoadOutcome::MediumDifferent, logtext::kMediumDiffers);
    if (check.outcome == MediumCheckOutcome::Declined)
        return ended(std::move(r), LogLoadOutcome::Declined, "");
    // Every refused outcome has returned above; the medium found is the one the session reads from
    // now on.
    r.devicePath = check.medium->devicePath;

    // The tree, stores and parameters are replaced only after the medium is settled, so a load
    // that ends earlier leaves the session's result as it was.
    restoreSession(r.log, r.devicePath, session, &job);

    // The MFT's fragment table is not part of the log; it is read again from the medium so that
    // records beyond the first fragment are found.
    if (session.fsParams.isNtfs()) {
        // Opens the device restoreSession put in the selection; when it cannot be opened, the
        // logged NTFS parameters stay as they are.
        if (auto reader = session.openSelected()) {
            // A volume that validates replaces the logged parameters whole; otherwise only the MFT
            // fragments are filled into the logged ones.
            auto params = ValidateNtfs(*reader, r.log.target.startSector, r.log.target.endSector);
            if (params)
                session.ntfsParams = *params;
            else  // a Deep Search log of a volume whose boot sectors are gone
                fillMftFragments(*reader, session.ntfsParams);
        }
    }
    return ended(std::move(r), LogLoadOutcome::Loaded, logtext::kLoaded);
}

}  // namespace pellorin
