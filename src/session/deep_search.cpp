// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/deep_search.h"

#include "deep/deep_exfat.h"
#include "deep/deep_fat.h"
#include "deep/deep_fat_tree.h"
#include "deep/deep_ntfs.h"
#include "deep/deep_scan.h"
#include "session/session.h"

namespace pellorin {

// Any set kind passes except FsKind::Count; an empty optional fails.
bool isDeepFsType(std::optional<FsKind> t) {
    return t.has_value() && *t != FsKind::Count;
}

Result<DeepSearchOutcome> runDeepSearch(Session& s, JobContext& job, std::optional<FsKind> fsType) {
    // The type is checked before the session is touched, so a bad type leaves the previous result
    // in place.
    if (!isDeepFsType(fsType)) return makeError(ErrorKind::InvalidArgument, kSelectFsTypePrompt);
    s.setMode(SearchMode::Deep);
    s.access.resetScanCounters();
    s.medium.startSearch();
    auto reader = s.openSelected();
    if (!reader) return reader.error();

    s.tree.clear();
    s.stores.clearAll();
    s.fsParams = FsParams{};
    s.fsParams.kind = fsType;
    s.selection.fsKind = fsType;
    SectorRange& range = s.selection.range;
    // The range is clamped to the medium: an end of 0 or past the last sector becomes the total.
    // If start then lies past end, it is pulled back to an empty range. For example, with 1000
    // sectors, {1200, 0} becomes {1000, 1000}.
    if (range.end == 0 || range.end > reader->totalSectors()) range.end = reader->totalSectors();
    if (range.start > range.end) range.start = range.end;

    DeepSearchOutcome out;
    if (fsType == FsKind::Ntfs) {
        NtfsDeepCounts counts = runNtfsDeepSearch(s, job, *reader);
        out.directories = counts.directoryRecords;
        out.fileRecords = counts.fileRecords;
        out.indexBlocks = counts.indexBlocks;
    } else if (fsType == kExfatKind) {
        const ExfatDeepCounts counts = runExfatDeepSearch(s, job, *reader);
        out.bootSectors = counts.bootSectors;
        out.directories = counts.directories;
        out.fileSystems = counts.fileSystems;
    } else {
        // On the FAT path, the sector scan fills s.stores first. The counts and the file-system
        // analysis read those stores, and buildDeepFatTree runs last, after both.
        runFatSectorScan(job, *reader, range, s.stores, &s.opener(), &s.medium);
        out.bootSectors = s.stores.get(StoreId::BootSectors).rowCount();
        out.directories = s.stores.get(StoreId::DeepDir).rowCount();
        out.fileSystems =
            analyseFatFindings(job, *reader, s.stores, *fsType, reader->totalSectors());
        buildDeepFatTree(s, job, *reader);
    }
    // A stopped search still reaches here and returns its counts and tree, not an error.
    out.stopped = job.stopRequested();
    // From now on reads past the scanned area are refused, as after a Basic Search.
    s.access.rangeLimitBytes = range.end * kSectorSize;
    ++s.access.deepScanCount;
    out.empty = s.tree.empty() || s.nodes.empty();
    out.unreadableSectors = s.medium.unreadable.sectorCount();
    out.mediumGone = s.medium.gone;
    logUnreadableSectors(job.errorLog(), s.selection.drivePath, s.medium.unreadable);
    return out;
}

}  // namespace pellorin
