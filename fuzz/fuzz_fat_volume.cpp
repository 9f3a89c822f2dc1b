// SPDX-License-Identifier: GPL-3.0-or-later
// The input is a small FAT volume: sector 0 its boot sector, the rest its FATs, root and data.
// The kind test, both FAT readers' boot-sector checks, the rebuild from directory clusters, the
// chain walk and the directory-entry decoder (long names across sector boundaries included)
// must end without a fault whatever the bytes say; so must the allocation map and the names
// carving reads from a live volume.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "fs/allocation_map.h"
#include "fs/entry_names.h"
#include "fs/fat_directory.h"
#include "fs/fat_reader.h"
#include "fs/volume_locator.h"
#include "fuzz_source.h"

namespace {

using namespace pellorin;

// Every entry of every sector, with the sector before it as the long-name predecessor.
void decodeAllEntries(SectorReader& reader, bool fat32) {
    const std::uint64_t sectors = reader.totalSectors();
    const PreviousSectorFn previous = [&](std::uint64_t sector, MutableByteSpan out) {
        if (sector == 0 || !reader.readFull(sector - 1, out)) return std::optional<std::uint64_t>();
        return std::optional<std::uint64_t>(sector - 1);
    };
    std::array<std::uint8_t, kSectorSize> sector{};
    for (std::uint64_t s = 0; s < sectors; ++s) {
        if (!reader.readFull(s, sector)) break;
        (void)IsDirectoryStart(sector);
        for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
            for (EntryCheck check : {EntryCheck::VariantA, EntryCheck::VariantB})
                (void)DecodeEntry(sector, i, s, (i & 1) != 0, fat32, check, sectors * kSectorSize,
                                  previous);
            (void)FindLongName(sector, i * kDirEntrySize, s, previous);
        }
    }
}

void walk(SectorReader& reader, const FsParams& p) {
    (void)clusterCount(p);
    (void)fatSectorLimit(p);
    const auto root = static_cast<std::uint32_t>(p.isFat32() ? p.rootStart : 0);
    for (std::uint32_t start : {root, 2u, 3u}) {
        (void)EnumerateChain(reader, p, start);
        (void)directorySectors(reader, p, start);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SectorReader reader(std::make_unique<fuzz::BytesSource>(data, size));
    if (reader.totalSectors() == 0) return 0;
    std::array<std::uint8_t, kSectorSize> boot{};
    if (reader.readFull(0, boot)) (void)bootSectorKind(boot);
    (void)locateVolumes(reader);

    for (FsKind kind : {FsKind::Fat16, FsKind::Fat32}) {
        const FatVolume volume{kind, 0, reader.totalSectors()};
        if (auto p = ValidateFat(reader, volume)) walk(reader, *p);
        if (auto p = RebuildFatParams(reader, volume)) walk(reader, *p);
        decodeAllEntries(reader, kind == FsKind::Fat32);
    }
    // What carving learns from a live volume: its allocation and its entries' first clusters.
    const AllocationMap map = readAllocationMap(reader);
    for (std::uint64_t s = 0; s < reader.totalSectors(); ++s) (void)map.inUse(s);
    (void)readFirstClusterNames(reader);
    return 0;
}
