#include "fs/basic_search.h"

#include "support/session.h"

namespace pellorin {

Result<BasicSearchOutcome> runBasicSearch(Session& s, JobContext& job) {
    const FileSystemKind* kind = findFileSystemKind(s.selection.fsKind);
    if (!kind || !kind->basicSearch)
        return makeError(ErrorKind::Unsupported,
                         "Basic Search reads FAT16, FAT32 and NTFS partitions, not '" +
                             fsKindText(s.selection.fsKind) + "'");
    s.setMode(SearchMode::Basic);
    s.access.resetScanCounters();
    auto reader = s.openSelected();
    if (!reader) return reader.error();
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
    return out;
}

}  // namespace pellorin
