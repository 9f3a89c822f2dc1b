// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The walk over every record of every MFT fragment that the lost-directory search is built
// on: directory and file records, in use or deleted, with their best name.

#include <cstdint>
#include <functional>
#include <optional>

#include "disk/bad_sector_map.h"
#include "disk/sector_access.h"
#include "fs/ntfs_record.h"
#include "results/ntfs_params.h"
#include "support/job.h"

namespace pellorin {

struct MftRecordFound {
    std::uint64_t recordNumber = 0;
    std::uint64_t sector = 0;    // the record's first sector
    std::uint8_t flags = 0;      // 0 deleted file, 1 file, 2 deleted directory, 3 directory
    std::uint16_t sequence = 0;  // the record's sequence number (0x10)
    bool encrypted = false;      // EFS: see recordMarksEncrypted
    FileNameInfo name;           // the best name over the record and its extension records

    bool isDirectory() const { return (flags & kRecordDirectory) != 0; }
    bool isDeleted() const { return (flags & kRecordInUse) == 0; }
};

struct MftScanStats {
    std::uint64_t records = 0;     // record slots visited
    std::uint64_t named = 0;       // records handed to the visitor
    std::uint64_t torn = 0;        // skipped: a sector did not carry the update sequence number
    std::uint64_t unreadable = 0;  // skipped: could not be read
    bool stopped = false;
};

// Visits every base record (not extension records) that begins "FILE", passes the fix-up and
// has a name. Polls Stop per record and reports progress in sectors of the MFT. Reads go
// through the medium-removed rules (disk/medium_removed.h): a bad sector costs only the records
// it holds and is recorded in `medium`; a medium that no longer answers at all is put to the
// user (Cancel Searching ends the scan, Retry and Continue... reopens the drive path through
// `opener`).
MftScanStats scanMftRecords(SectorReader& reader, const NtfsParams& params, JobContext& job,
                            const std::function<void(const MftRecordFound&)>& visit,
                            SourceOpener* opener = nullptr, MediumState* medium = nullptr);

}  // namespace pellorin
