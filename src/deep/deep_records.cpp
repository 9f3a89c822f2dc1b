// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_records.h"

namespace pellorin {

namespace {
// The stores hold numbers as decimal text, which this helper writes.
std::string dec(std::uint64_t v) {
    return std::to_string(v);
}
// Truncates the value. A stored value above 32 bits keeps only its low bits when read into a
// 32-bit field.
std::uint32_t low32(std::uint64_t v) {
    return static_cast<std::uint32_t>(v);
}
}  // namespace

// The cell order must match the bootcol indices 0 to 10, because fileSystemFromRow reads the cells
// back by those indices.
std::vector<std::string> bootSecCells(const DeepFileSystem& fs) {
    return {dec(fs.sector),
            dec(fs.spf),
            dec(fs.spc),
            dec(fs.rootSectors),
            dec(fs.rootStart),
            dec(fs.reserveSectors),
            dec(fs.cluster0Start),
            dec(fs.firstFat),
            dec(fs.secondFat),
            dec(fs.totalSectors),
            fsKindText(fs.partType)};
}

// The two extra cells land at fscol::kEndSector (11) and fscol::kReadFatZero (12).
std::vector<std::string> fileSystemCells(const DeepFileSystem& fs) {
    auto cells = bootSecCells(fs);
    cells.push_back(dec(fs.endSector));
    cells.push_back(fs.readFatZero ? "1" : "0");
    return cells;
}

// Column 6 (kFirstRun) is written empty. The cluster-0 cell stays blank while the directory has no
// file system assigned (fileSystem 0).
std::vector<std::string> deepDirCells(const DeepDirectory& dir) {
    return {dec(dir.sector),
            dec(dir.selfCluster),
            dec(dir.parentCluster),
            dec(dir.fileSystem),
            dec(dir.date),
            dec(dir.time),
            "",
            dir.fileSystem ? dec(dir.cluster0Start) : "",
            dir.name};
}

DeepFileSystem fileSystemFromRow(const WorkingStore& s, std::size_t r) {
    DeepFileSystem fs;
    fs.sector = s.number(r, bootcol::kSector);
    fs.spf = low32(s.number(r, bootcol::kSpf));
    fs.spc = low32(s.number(r, bootcol::kSpc));
    fs.rootSectors = low32(s.number(r, bootcol::kRootSectors));
    fs.rootStart = s.number(r, bootcol::kRootStart);
    fs.reserveSectors = low32(s.number(r, bootcol::kReserveSectors));
    fs.cluster0Start = s.number(r, bootcol::kCluster0Start);
    fs.firstFat = s.number(r, bootcol::kFirstFat);
    fs.secondFat = s.number(r, bootcol::kSecondFat);
    fs.totalSectors = s.number(r, bootcol::kTotalSectors);
    fs.partType = parseFsKind(s.cell(r, bootcol::kPartType));
    fs.endSector = s.number(r, fscol::kEndSector);
    // Only the exact text "1" sets the flag; any other cell reads as false.
    fs.readFatZero = s.cell(r, fscol::kReadFatZero) == "1";
    return fs;
}

DeepDirectory deepDirFromRow(const WorkingStore& s, std::size_t r) {
    DeepDirectory d;
    d.sector = s.number(r, deepdircol::kSector);
    d.selfCluster = low32(s.number(r, deepdircol::kSelfCluster));
    d.parentCluster = low32(s.number(r, deepdircol::kParentCluster));
    d.fileSystem = low32(s.number(r, deepdircol::kFileSystem));
    // The date and time cells are narrowed to their 16-bit FAT form.
    d.date = static_cast<std::uint16_t>(s.number(r, deepdircol::kDate));
    d.time = static_cast<std::uint16_t>(s.number(r, deepdircol::kTime));
    d.cluster0Start = s.number(r, deepdircol::kCluster0Start);
    d.name = s.cell(r, deepdircol::kName);
    return d;
}

// One record per row, in row order, so element i always corresponds to store row i.
std::vector<DeepFileSystem> readFileSystems(const WorkingStore& store) {
    std::vector<DeepFileSystem> out;
    out.reserve(store.rowCount());
    for (std::size_t r = 0; r < store.rowCount(); ++r) out.push_back(fileSystemFromRow(store, r));
    return out;
}

std::vector<DeepDirectory> readDeepDirs(const WorkingStore& store) {
    std::vector<DeepDirectory> out;
    out.reserve(store.rowCount());
    for (std::size_t r = 0; r < store.rowCount(); ++r) out.push_back(deepDirFromRow(store, r));
    return out;
}

}  // namespace pellorin
