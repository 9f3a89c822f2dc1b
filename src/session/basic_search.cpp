#include "session/basic_search.h"

#include "session/session.h"

#include <array>

#include "fs/volume_locator.h"

namespace pellorin {

Result<BasicSearchOutcome> runBasicSearch(Session& s, JobContext& job) {
    s.setMode(SearchMode::Basic);
    s.access.resetScanCounters();
    auto reader = s.openSelected();
    if (!reader) return reader.error();
    // A volume's listing may name only the family ("FAT" for FAT12/16, as blkid says) or
    // nothing at all: the boot sector at the start of the range says which kind it is.
    if (!findFileSystemKind(s.selection.fsText) || s.selection.fsText.empty()) {
        std::array<std::uint8_t, kSectorSize> boot{};
        if (reader->readFull(s.selection.range.start, boot))
            if (std::string kind = bootSectorKind(boot); !kind.empty()) s.selection.fsText = kind;
    }
    const FileSystemKind* kind = findFileSystemKind(s.selection.fsText);
    if (!kind || !kind->basicSearch) {
        const std::string named = s.selection.fsText.empty() || s.selection.fsText == "Unknown"
                                      ? std::string("no FAT16, FAT32 or NTFS file system")
                                      : "its file system is '" + s.selection.fsText + "'";
        return makeError(ErrorKind::Unsupported,
                         "Basic Search reads FAT16, FAT32 and NTFS partitions; the selected "
                         "one has " +
                             named +
                             ".\n\nTry Deep Search to find a lost file system "
                             "there, or Photo Search to find your photos by their contents.");
    }
    s.tree.clear();
    s.fsParams = FsParams{};
    s.fsParams.kind = s.selection.fsText;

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
