// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/basic_search.h"

#include "session/session.h"

#include <array>

#include "fs/volume_locator.h"

namespace pellorin {

Result<BasicSearchOutcome> runBasicSearch(Session& s, JobContext& job) {
    s.setMode(SearchMode::Basic);
    s.access.resetScanCounters();
    s.medium.startSearch();
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    // A volume's listing may name only the family ("FAT" for FAT12/16, as blkid says) or
    // nothing at all: the boot sector at the start of the range says which kind it is.
    if (!findFileSystemKind(s.selection.fsKind)) {
        std::array<std::uint8_t, kSectorSize> boot{};
        if (reader->readFull(s.selection.range.start, boot))
            if (auto found = bootSectorKind(boot)) s.selection.fsKind = found;
    }
    const FileSystemKind* kind = findFileSystemKind(s.selection.fsKind);
    if (!kind || !kind->basicSearch) {
        const std::string named =
            !s.selection.fsKind ? std::string("no FAT, exFAT or NTFS file system")
                                : "its file system is '" + fsKindName(s.selection.fsKind) + "'";
        // A whole disk picked whose table names no partition: its lost partitions may still
        // be found.
        const std::string wholeDisk =
            s.selection.range.start == 0 && !s.selection.fsKind
                ? "\n\nThe selected disk has no partition Pellorin can read from its table. "
                  "\"Search More Partitions\" looks for partitions whose entries are lost; "
                  "each one found can then be searched."
                : "";
        return makeError(
            ErrorKind::Unsupported,
            "Basic Search reads FAT12, FAT16, FAT32, exFAT and NTFS partitions; the selected "
            "one has " +
                named + "." + wholeDisk +
                "\n\nTry Deep Search to find a lost file system "
                "there, or Photo Search to find your photos by their contents.");
    }
    s.tree.clear();
    s.fsParams = FsParams{};
    s.fsParams.kind = s.selection.fsKind;

    if (s.selection.range.end == 0 || s.selection.range.end > reader->totalSectors())
        s.selection.range.end = reader->totalSectors();
    BasicSearchOutcome out;
    // A structure that slips past the checks ends the search with an error report, keeping
    // what was found.
    runGuardedStep(job, steps::kReadingDirectory,
                   [&] { out = kind->basicSearch(s, job, *reader); });
    // From now on reads past the scanned area are refused.
    s.access.rangeLimitBytes = s.selection.range.end * kSectorSize;
    ++s.access.basicScanCount;
    out.empty = s.tree.empty();
    out.unreadableSectors = s.medium.unreadable.sectorCount();
    out.mediumGone = s.medium.gone;
    logUnreadableSectors(job.errorLog(), s.selection.drivePath, s.medium.unreadable);
    return out;
}

}  // namespace pellorin
