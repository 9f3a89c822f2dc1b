// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_found_list.h"

#include "deep/deep_fat_tree.h"
#include "deep/deep_records.h"
#include "disk/format_size.h"
#include "io/sector_source.h"
#include "support/text.h"

namespace pellorin {

// Built once on the first call and returned by reference; foundFileSystemRows pushes its cells in
// this same order, so the indices foundFileSystemLines reads (1 for the kind, 2 to 4 for start,
// end and size, 6 for SPC, 10 for Cluster0Start, 11 for firstFAT) depend on it.
const std::vector<std::string>& foundFileSystemColumns() {
    static const std::vector<std::string> columns{"Found File System",
                                                  "File System Name",
                                                  "Start Sector",
                                                  "End Sector",
                                                  "Size",
                                                  "SPF",
                                                  "SPC",
                                                  "RootSec",
                                                  "RootStartSec",
                                                  "ReserveSecStart",
                                                  "Cluster0Start",
                                                  "firstFAT",
                                                  "secondFAT",
                                                  "Total Sectors",
                                                  "partType"};
    return columns;
}

std::vector<std::vector<std::string>> foundFileSystemRows(const WorkingStore& store) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 0; r < store.rowCount(); ++r) {
        const DeepFileSystem fs = fileSystemFromRow(store, r);
        // For NTFS rows the start is Cluster0Start rather than deepFsParams' partitionStart, which
        // for NTFS would fall on the boot sector or, without one, on the MFT position kept in
        // firstFat.
        const FsParams p = deepFsParams(fs);
        const std::uint64_t start =
            fs.partType == FsKind::Ntfs ? fs.cluster0Start : p.partitionStart;
        // The end is the stored "End Sector" as is. A row whose end is not past its start gets 0
        // sectors rather than a wrapped count.
        const std::uint64_t end = fs.endSector;
        const std::uint64_t sectors = end > start ? end - start : 0;
        // The geometry columns are copied from the store's cells as text, without reformatting.
        const auto& cells = store.row(r);
        rows.push_back({std::to_string(r + 1), fsKindText(fs.partType), std::to_string(start),
                        std::to_string(end), FormatSize(sectors * kSectorSize), cells[fscol::kSpf],
                        cells[fscol::kSpc], cells[fscol::kRootSectors], cells[fscol::kRootStart],
                        cells[fscol::kReserveSectors], cells[fscol::kCluster0Start],
                        cells[fscol::kFirstFat], cells[fscol::kSecondFat],
                        cells[fscol::kTotalSectors], cells[fscol::kPartType]});
    }
    return rows;
}

std::vector<std::string> foundFileSystemLines(const WorkingStore& fileSystems) {
    std::vector<std::string> lines;
    for (const auto& row : foundFileSystemRows(fileSystems)) {
        // The kind is parsed back from its display text. A text that parseFsKind rejects gives an
        // empty optional, which is not NTFS, so such a row with firstFAT "0" is flagged as well.
        const std::optional<FsKind> kind = parseFsKind(row[1]);
        const bool noFat = row[11] == "0" && kind != FsKind::Ntfs;
        // %-5s pads the kind so the columns line up; trim strips surrounding blanks from the
        // formatted size.
        lines.push_back(format("#%s %-5s start %s  end %s  (%s)  SPC %s  Cluster0Start %s%s",
                               row[0].c_str(), fsKindName(kind).c_str(), row[2].c_str(),
                               row[3].c_str(), trim(row[4]).c_str(), row[6].c_str(),
                               row[10].c_str(), noFat ? "  (FAT not found)" : ""));
    }
    return lines;
}

}  // namespace pellorin
