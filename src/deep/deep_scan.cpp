// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_scan.h"

#include <vector>

#include "deep/deep_records.h"
#include "deep/deep_signatures.h"
#include "disk/medium_removed.h"
#include "support/text.h"

namespace pellorin {

// The scanner keeps references to the three stores, so the store set must outlive it.
FatSectorScanner::FatSectorScanner(WorkingStores& stores)
    : bootStore_(stores.get(StoreId::BootSectors)),
      dirStore_(stores.get(StoreId::DeepDir)),
      dirNames_(stores.get(StoreId::DirNameList)) {}

void FatSectorScanner::examine(ByteSpan chunk, std::uint64_t firstSector) {
    // Integer division drops a trailing partial sector.
    const std::size_t sectors = chunk.size() / kSectorSize;
    for (std::size_t i = 0; i < sectors; ++i) {
        const ByteSpan sector = chunk.subspan(i * kSectorSize, kSectorSize);
        const std::uint64_t at = firstSector + i;
        if (auto boot = parseDeepBootSector(sector, at)) {
            bootStore_.appendRow(bootSecCells(*boot));
            ++boots_;
        }
        if (auto start = parseDirectoryClusterStart(sector)) {
            DeepDirectory dir;
            dir.sector = at;
            dir.selfCluster = start->selfCluster;
            dir.parentCluster = start->parentCluster;
            dir.date = start->date;
            dir.time = start->time;
            // A name learned earlier from the parent's entry; the last one found wins.
            const std::string self = std::to_string(dir.selfCluster);
            // The name list is looked up by the self cluster as decimal text. The matched row is
            // deleted, so each learned name is given to at most one directory cluster.
            if (auto named = dirNames_.findLastRow(self)) {
                dir.name = dirNames_.cell(*named, dirnamecol::kName);
                dirNames_.deleteRow(*named);
            }
            dirStore_.appendRow(deepDirCells(dir));
            ++dirs_;
        }
    }
}

bool scanDeepRange(JobContext& job, SectorReader& reader, const SectorRange& range,
                   const std::function<void(ByteSpan, std::uint64_t)>& examine,
                   SourceOpener* opener, MediumState* medium) {
    const std::uint64_t total = range.sectorCount();
    job.progress(0, total);
    MediumReadPolicy policy(job, opener, medium);
    // One 512 KiB buffer (1024 × 512 bytes) is reused for every read.
    std::vector<std::uint8_t> buffer(std::size_t{kDeepReadSectors} * kSectorSize);
    for (std::uint64_t s = range.start; s < range.end;) {
        if (job.stopRequested()) return false;
        // Example: a range of 2500 sectors is read as 1024, 1024 and then 452 sectors.
        const auto count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kDeepReadSectors, range.end - s));
        const MutableByteSpan unit(buffer.data(), std::size_t{count} * kSectorSize);
        const auto got = policy.read(reader, s, unit, range.end);
        if (got.cancelled) return false;
        // Unreadable sectors are zeros, which no test takes for a structure.
        if (got.bytes > 0) examine(ByteSpan(unit.data(), got.bytes), s);
        // The position advances by the whole unit, even when the read returned fewer bytes, so
        // progress always moves forward.
        s += count;
        job.progress(s - range.start, total);
    }
    // After the main pass, the areas skipped after failures are read and examined. The result of
    // that revisit becomes the result of the scan.
    return policy.revisitSkipped(reader, kDeepReadSectors, [&](std::uint64_t at, ByteSpan bytes) {
        if (!bytes.empty()) examine(bytes, at);
    });
}

bool runFatSectorScan(JobContext& job, SectorReader& reader, const SectorRange& range,
                      WorkingStores& stores, SourceOpener* opener, MediumState* medium) {
    job.phase(JobPhase::SectorScan, kDeepScanningStatus);
    // The status shows the range's end sector as the total.
    job.scanEnd(range.end, format(kDeepScannedOfTotal, static_cast<unsigned long long>(range.end)));
    // The scanner's counts exist only for this call; they are not returned.
    FatSectorScanner scanner(stores);
    return scanDeepRange(
        job, reader, range,
        [&](ByteSpan chunk, std::uint64_t first) { scanner.examine(chunk, first); }, opener,
        medium);
}

}  // namespace pellorin
