#include "deep/deep_found_list.h"

#include "deep/deep_fat_tree.h"
#include "deep/deep_records.h"
#include "disk/format_size.h"
#include "io/sector_source.h"

namespace pellorin {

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
        const FsParams p = deepFsParams(fs);
        const std::uint64_t start =
            fs.partType == FsKind::Ntfs ? fs.cluster0Start : p.partitionStart;
        const std::uint64_t end = fs.endSector;
        const std::uint64_t sectors = end > start ? end - start : 0;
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

}  // namespace pellorin
