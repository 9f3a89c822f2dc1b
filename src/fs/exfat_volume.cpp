// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/exfat_volume.h"

#include <vector>

#include "disk/boot_sector.h"
#include "support/text.h"

namespace pellorin {

namespace {

// These are the exFAT field offsets in the boot sector, as given by bootoff.
constexpr std::size_t kVolumeLength = bootoff::kExfatVolumeLength,
                      kFatOffset = bootoff::kExfatFatOffset, kFatLength = bootoff::kExfatFatLength,
                      kHeapOffset = bootoff::kExfatHeapOffset,
                      kClusterCount = bootoff::kExfatClusterCount,
                      kRootCluster = bootoff::kExfatRootCluster, kSerial = bootoff::kExfatSerial,
                      kVolumeFlags = bootoff::kExfatVolumeFlags,
                      kBytesPerSectorShift = bootoff::kExfatBytesPerSectorShift,
                      kSectorsPerClusterShift = bootoff::kExfatSectorsPerClusterShift,
                      kNumberOfFats = bootoff::kExfatFatCount,
                      kPercentInUse = bootoff::kExfatPercentInUse;
// Bytes 11-63 (where FAT keeps its BIOS parameter block) must be zero on exFAT.
constexpr std::size_t kMustBeZero = 11, kMustBeZeroLength = 53;
// The format allows clusters up to 32 MiB (shift sum at most 25).
constexpr unsigned kMaxClusterShift = 25;

}  // namespace

bool isExfatBootSector(ByteSpan s) {
    // The OEM name must be "EXFAT" padded with three spaces.
    return hasBootSignature(s) && bytesEqual(s, bootoff::kOemId, "EXFAT   ");
}

Result<ExfatBootSector> parseExfatBootSector(ByteSpan s) {
    auto bad = [](const char* why) {
        return makeError(ErrorKind::Corrupt, std::string("exFAT boot sector: ") + why);
    };
    if (!isExfatBootSector(s)) return bad("no \"EXFAT\" name or no 0x55AA signature");
    // Every byte from 11 to 63 must be zero.
    for (std::size_t i = 0; i < kMustBeZeroLength; ++i)
        if (s[kMustBeZero + i] != 0) return bad("the BIOS parameter block area is not zero");
    const unsigned bytesShift = u8(s, kBytesPerSectorShift);
    const unsigned clusterShift = u8(s, kSectorsPerClusterShift);
    // The shift is the log2 of the sector size, so 9-12 means 512-4096 bytes.
    if (bytesShift < 9 || bytesShift > 12) return bad("sector size outside 512-4096 bytes");
    // For example, 4096-byte sectors (shift 12) with a cluster shift of 13 make 2^25 bytes, which
    // is still allowed.
    if (bytesShift + clusterShift > kMaxClusterShift) return bad("cluster larger than 32 MiB");
    // Fields count the volume's own sectors; the reader counts 512-byte ones.
    const unsigned scale = bytesShift - 9;
    ExfatBootSector b;
    b.volumeLength = le64(s, kVolumeLength);
    const std::uint64_t fatOffset = le32(s, kFatOffset), fatLength = le32(s, kFatLength),
                        heapOffset = le32(s, kHeapOffset);
    b.clusterCount = le32(s, kClusterCount);
    b.rootCluster = le32(s, kRootCluster);
    b.serial = le32(s, kSerial);
    b.fatCount = u8(s, kNumberOfFats);
    // Leaves room for the shift by `scale` (at most 3) further down.
    if (b.volumeLength > (UINT64_MAX >> 4)) return bad("volume length out of range");
    if (b.fatCount != 1 && b.fatCount != 2) return bad("FAT count is neither 1 nor 2");
    // The two boot regions fill sectors 0-23, so the FAT cannot start before sector 24.
    if (fatOffset < 24 || fatLength == 0) return bad("FAT lies inside the boot regions");
    if (heapOffset < fatOffset + fatLength * b.fatCount)
        return bad("cluster heap overlaps the FAT");
    // Clusters are numbered from 2. In the FAT length check that follows, 1000 clusters need (1000
    // + 2) * 4 = 4008 bytes, which fits in 8 sectors of 512 bytes.
    if (b.clusterCount == 0 || b.clusterCount > 0xFFFFFFF5u)
        return bad("cluster count out of range");
    // The FAT must have an entry for every cluster (4 bytes each, two reserved).
    if ((std::uint64_t{b.clusterCount} + 2) * 4 > (fatLength << bytesShift))
        return bad("FAT too short for the cluster count");
    // Computed in the volume's own sectors, since the cluster shift counts sectors per cluster.
    const std::uint64_t heapEnd = heapOffset + (std::uint64_t{b.clusterCount} << clusterShift);
    if (heapEnd > b.volumeLength) return bad("cluster heap runs past the volume");
    // Valid cluster numbers run from 2 to clusterCount + 1.
    if (b.rootCluster < 2 || b.rootCluster > b.clusterCount + 1)
        return bad("root directory cluster outside the heap");
    // Fields are converted to 512-byte units only after all checks. For 4096-byte sectors the
    // scale is 3, so each volume sector becomes 8 reader sectors.
    b.volumeLength <<= scale;
    b.fatOffset = fatOffset << scale;
    b.fatLength = fatLength << scale;
    b.heapOffset = heapOffset << scale;
    b.sectorsPerCluster = 1u << (clusterShift + scale);
    return b;
}

// A 32-bit rotate-right-by-one sum. The skipped indices count from the start of `region`, so only
// bytes of the boot sector itself are left out.
std::uint32_t exfatBootChecksum(ByteSpan region) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < region.size(); ++i) {
        if (i == kVolumeFlags || i == kVolumeFlags + 1 || i == kPercentInUse) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

FsParams exfatParams(const ExfatBootSector& b, std::uint64_t start) {
    FsParams p;
    p.kind = kExfatKind;
    p.partitionStart = start;
    p.totalSectors = b.volumeLength;
    p.spc = b.sectorsPerCluster;
    p.spf = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.fatLength, UINT32_MAX));
    p.reserveSectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.fatOffset, UINT32_MAX));
    p.rootSectors = 0;
    // exFAT has no fixed root area, so rootSectors is 0 and rootStart carries the root directory's
    // cluster.
    p.rootStart = b.rootCluster;
    p.firstFat = start + b.fatOffset;
    // The second FAT follows the first directly; the value is 0 when there is only one FAT.
    p.secondFat = b.fatCount == 2 ? p.firstFat + b.fatLength : 0;
    // The heap begins with cluster 2, so two clusters are subtracted. For a start of 2048, a heap
    // offset of 4096 and 64 sectors per cluster, cluster 0 lies at 6016 and cluster 2 at 6144.
    p.cluster0Start = start + b.heapOffset - 2ull * b.sectorsPerCluster;
    return p;
}

Result<ExfatVolumeInfo> ValidateExfat(SectorReader& reader, std::uint64_t start,
                                      std::uint64_t sectors) {
    std::optional<ExfatVolumeInfo> fallback;
    Error last = makeError(ErrorKind::Corrupt, "no exFAT boot region");
    // The main region at offset 0 is tried first, then the backup at 12.
    for (std::uint64_t region : {std::uint64_t{0}, kExfatBackupBootRegion}) {
        std::vector<std::uint8_t> bytes(kExfatBootRegionSectors * kSectorSize);
        // A read failure records an I/O error and moves on to the next region.
        if (!reader.readFull(start + region, bytes)) {
            last =
                makeError(ErrorKind::Io, format("cannot read the exFAT boot region at sector %llu",
                                                static_cast<unsigned long long>(start + region)));
            continue;
        }
        auto boot = parseExfatBootSector(ByteSpan(bytes).first(kSectorSize));
        if (!boot) {
            last = boot.error();
            continue;
        }
        const std::uint64_t claimed = boot->volumeLength;
        // `claimed` keeps the boot sector's own length after it is cut to the partition.
        if (sectors != 0 && boot->volumeLength > sectors) {
            // A volume longer than its partition: read only what the partition holds.
            boot->volumeLength = sectors;
        }
        ExfatVolumeInfo info;
        info.boot = *boot;
        info.params = exfatParams(*boot, start);
        // totalSectors holds the cut length; bootSectors records the longer length the boot sector
        // claimed.
        if (claimed > info.params.totalSectors) info.params.bootSectors = claimed;
        info.usedBackup = region != 0;
        // The checksum sector repeats the 32-bit checksum of the eleven sectors before it.
        const std::uint32_t sum =
            exfatBootChecksum(ByteSpan(bytes).first(kExfatChecksumSector * kSectorSize));
        // The stored value is compared with the first four bytes of the checksum sector.
        info.checksumOk = le32(bytes, kExfatChecksumSector * kSectorSize) == sum;
        // The first region whose checksum matches is returned. Otherwise the first region that
        // parsed, preferring the main one, is kept as the fallback.
        if (info.checksumOk) return info;
        if (!fallback) fallback = info;
    }
    if (fallback) return *fallback;
    // When neither region parsed, the error returned is the one from the last region tried.
    return last;
}

}  // namespace pellorin
