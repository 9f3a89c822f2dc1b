// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/allocation_map.h"

#include <algorithm>

#include "fs/exfat_directory.h"
#include "fs/exfat_volume.h"
#include "fs/fat_reader.h"
#include "fs/ntfs_file.h"
#include "fs/ntfs_volume.h"
#include "fs/volume_locator.h"

namespace pellorin {
namespace {

// Allocation records larger than this are not read (a FAT32 FAT of 2^28 entries is 1 GiB).
constexpr std::uint64_t kMaxAllocationBytes = 64ull << 20;
constexpr std::uint8_t kExfatBitmapEntry = 0x81;
constexpr std::size_t kExfatEntryBytes = 32;
constexpr std::size_t kExfatBitmapFirstCluster = 20, kExfatBitmapLength = 24;
// The file record of $Bitmap.
constexpr std::uint64_t kNtfsBitmapRecord = 6;

void setBit(std::vector<std::uint8_t>& bits, std::uint64_t k) {
    bits[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(1u << (k % 8));
}

bool readBytes(SectorReader& reader, std::uint64_t sector, std::uint64_t bytes,
               std::vector<std::uint8_t>& out) {
    if (bytes > kMaxAllocationBytes) return false;
    const std::uint64_t sectors = (bytes + kSectorSize - 1) / kSectorSize;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(sectors * kSectorSize));
    if (!reader.readFull(sector, MutableByteSpan(out.data() + at, out.size() - at))) return false;
    out.resize(at + static_cast<std::size_t>(bytes));
    return true;
}

std::optional<AllocatedVolume> readFat(SectorReader& reader, const LocatedVolume& v,
                                       bool withClusters) {
    auto params = ValidateFat(reader, FatVolume{v.kind, v.start, v.sectors});
    if (!params) return std::nullopt;
    std::vector<std::uint8_t> fat;
    if (withClusters &&
        !readBytes(reader, params->firstFat, std::uint64_t{params->spf} * kSectorSize, fat))
        return std::nullopt;
    AllocatedVolume a = fatAllocation(ByteSpan(fat.data(), fat.size()), *params);
    if (a.end <= a.start) a.end = v.start + v.sectors;
    return a;
}

std::optional<AllocatedVolume> readExfat(SectorReader& reader, const LocatedVolume& v,
                                         bool withClusters) {
    auto info = ValidateExfat(reader, v.start, v.sectors);
    if (!info) return std::nullopt;
    const FsParams& params = info->params;
    if (!withClusters) {
        AllocatedVolume a = exfatAllocation({}, params);
        if (a.end <= a.start) a.end = v.start + v.sectors;
        return a;
    }
    auto root =
        readExfatDirectory(reader, params, ExfatAllocation{info->boot.rootCluster, 0, false});
    auto entry = findExfatBitmapEntry(ByteSpan(root.bytes.data(), root.bytes.size()));
    if (!entry || entry->length > kMaxAllocationBytes) return std::nullopt;
    const auto clusters =
        exfatClusters(reader, params, ExfatAllocation{entry->firstCluster, entry->length, false});
    std::vector<std::uint8_t> bitmap;
    const std::uint64_t clusterBytes = std::uint64_t{params.spc} * kSectorSize;
    for (std::uint32_t c : clusters) {
        if (bitmap.size() >= entry->length) break;
        const std::uint64_t take =
            std::min<std::uint64_t>(clusterBytes, entry->length - bitmap.size());
        if (!readBytes(reader, params.clusterSector(c), take, bitmap)) return std::nullopt;
    }
    if (bitmap.size() < entry->length) return std::nullopt;
    AllocatedVolume a = exfatAllocation(ByteSpan(bitmap.data(), bitmap.size()), params);
    if (a.end <= a.start) a.end = v.start + v.sectors;
    return a;
}

std::optional<AllocatedVolume> readNtfs(SectorReader& reader, const LocatedVolume& v,
                                        bool withClusters) {
    auto params = ValidateNtfs(reader, v.start, v.start + v.sectors);
    if (!params) return std::nullopt;
    if (!withClusters) return ntfsAllocation({}, *params);
    const std::uint64_t sector =
        RecordSector(params->fragments, kNtfsBitmapRecord, params->recordSectors);
    if (sector == 0) return std::nullopt;
    auto data = readNtfsFileData(reader, *params, sector);
    if (!data || data->size > kMaxAllocationBytes) return std::nullopt;
    std::vector<std::uint8_t> bitmap;
    if (data->resident) {
        bitmap = data->residentBytes;
    } else {
        for (const auto& e : data->extents) {
            if (!e.compressed.empty()) return std::nullopt;
            if (e.zeros) {
                bitmap.resize(bitmap.size() +
                              static_cast<std::size_t>(std::min(e.bytes, kMaxAllocationBytes)));
            } else if (!readBytes(reader, e.sector, e.bytes, bitmap)) {
                return std::nullopt;
            }
            if (bitmap.size() > kMaxAllocationBytes) return std::nullopt;
        }
    }
    return ntfsAllocation(ByteSpan(bitmap.data(), bitmap.size()), *params);
}

}  // namespace

void AllocationMap::add(AllocatedVolume volume) {
    if (volume.end > volume.start && volume.clusterSectors > 0)
        volumes_.push_back(std::move(volume));
}

const AllocatedVolume* AllocationMap::volumeOf(std::uint64_t sector) const {
    for (const auto& v : volumes_)
        if (sector >= v.start && sector < v.end) return &v;
    return nullptr;
}

bool AllocationMap::inUse(std::uint64_t sector) const {
    const AllocatedVolume* v = volumeOf(sector);
    if (!v) return false;
    if (sector < v->heapStart) return true;
    const std::uint64_t k = (sector - v->heapStart) / v->clusterSectors;
    if (k >= v->clusters || k / 8 >= v->bits.size()) return false;
    return (v->bits[static_cast<std::size_t>(k / 8)] >> (k % 8)) & 1u;
}

std::uint64_t AllocationMap::clusterBytesAt(std::uint64_t sector) const {
    const AllocatedVolume* v = volumeOf(sector);
    return v ? std::uint64_t{v->clusterSectors} * kSectorSize : 0;
}

AllocatedVolume fatAllocation(ByteSpan fat, const FsParams& params) {
    AllocatedVolume a;
    a.start = params.partitionStart;
    a.end = params.totalSectors ? params.partitionStart + params.totalSectors : 0;
    a.heapStart = params.clusterSector(2);
    a.clusterSectors = params.spc;
    const unsigned bits = fatEntryBits(params);
    // Clusters whose entries lie past the bytes given are not described (and so count as free).
    const std::uint64_t entries = bits ? std::uint64_t{fat.size()} * 8 / bits : 0;
    a.clusters = std::min<std::uint64_t>(clusterCount(params), entries > 2 ? entries - 2 : 0);
    a.bits.assign(static_cast<std::size_t>((a.clusters + 7) / 8), 0);
    for (std::uint64_t k = 0; k < a.clusters; ++k) {
        const std::uint64_t n = k + 2;  // clusters 0 and 1 hold the media byte and flags
        std::optional<std::uint32_t> entry;
        if (bits == 12) {
            if (auto w = tryLe16(fat, static_cast<std::size_t>(n * 3 / 2)))
                entry = n % 2 ? *w >> 4 : *w & 0x0FFFu;
        } else if (bits == 16) {
            if (auto w = tryLe16(fat, static_cast<std::size_t>(n * 2))) entry = *w;
        } else if (bits == 32) {
            if (auto w = tryLe32(fat, static_cast<std::size_t>(n * 4))) entry = *w & 0x0FFFFFFFu;
        }
        if (!entry || *entry != 0) setBit(a.bits, k);
    }
    return a;
}

AllocatedVolume exfatAllocation(ByteSpan bitmap, const FsParams& params) {
    AllocatedVolume a;
    a.start = params.partitionStart;
    a.end = params.totalSectors ? params.partitionStart + params.totalSectors : 0;
    a.heapStart = params.clusterSector(2);
    a.clusterSectors = params.spc;
    a.clusters = std::min<std::uint64_t>(clusterCount(params), std::uint64_t{bitmap.size()} * 8);
    a.bits.assign(bitmap.begin(),
                  bitmap.begin() + static_cast<std::ptrdiff_t>((a.clusters + 7) / 8));
    return a;
}

AllocatedVolume ntfsAllocation(ByteSpan bitmap, const NtfsParams& params) {
    AllocatedVolume a;
    a.start = params.cluster0Start;
    a.end = params.partitionEnd;
    a.heapStart = params.cluster0Start;
    a.clusterSectors = params.spc;
    a.clusters = std::min<std::uint64_t>(params.clusterCount(), std::uint64_t{bitmap.size()} * 8);
    a.bits.assign(bitmap.begin(),
                  bitmap.begin() + static_cast<std::ptrdiff_t>((a.clusters + 7) / 8));
    return a;
}

std::optional<ExfatBitmapEntry> findExfatBitmapEntry(ByteSpan dir) {
    for (std::size_t at = 0; fitsIn(dir.size(), at, kExfatEntryBytes); at += kExfatEntryBytes) {
        if (dir[at] == 0x00) break;  // end of directory
        if (dir[at] != kExfatBitmapEntry) continue;
        // Bit 0 of the flags names the second bitmap of a TexFAT volume; the first is wanted.
        if (dir[at + 1] & 1u) continue;
        return ExfatBitmapEntry{le32(dir, at + kExfatBitmapFirstCluster),
                                le64(dir, at + kExfatBitmapLength)};
    }
    return std::nullopt;
}

AllocationMap readAllocationMap(SectorReader& reader, bool withClusters) {
    AllocationMap map;
    for (const auto& v : locateVolumes(reader)) {
        if (!v.kind) continue;
        std::optional<AllocatedVolume> a;
        if (isFatKind(v.kind))
            a = readFat(reader, v, withClusters);
        else if (*v.kind == FsKind::Exfat)
            a = readExfat(reader, v, withClusters);
        else if (*v.kind == FsKind::Ntfs)
            a = readNtfs(reader, v, withClusters);
        if (a) map.add(std::move(*a));
    }
    return map;
}

}  // namespace pellorin
