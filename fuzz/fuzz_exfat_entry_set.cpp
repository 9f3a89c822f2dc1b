// SPDX-License-Identifier: GPL-3.0-or-later
// The input is the bytes of an exFAT directory (any length) followed, from byte 512 on, by a
// boot sector candidate: the entry-set parser, the raw-sector signature test and the boot
// sector checks must end without a fault whatever the bytes say. The same bytes as a heap of
// 512-byte clusters without a FAT: the search for the clusters of a folder whose chain is
// gone must end without a fault, within the length asked, whatever its clusters hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fs/exfat_directory.h"
#include "fs/exfat_entry_set.h"
#include "fs/exfat_volume.h"
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    const ByteSpan bytes(data, size);
    (void)parseExfatDirectory(bytes, true);
    for (std::size_t off = 0; off < size && off < 4096; off += kExfatEntrySize) {
        if (looksLikeExfatEntrySet(bytes, off)) (void)parseExfatEntrySet(bytes, off);
        (void)parseExfatEntrySet(bytes, off);
    }
    std::vector<std::uint8_t> boot(data, data + std::min<std::size_t>(size, 512));
    boot.resize(512, 0);
    (void)parseExfatBootSector(boot);
    (void)exfatBootChecksum(bytes);

    SectorReader reader(std::make_unique<fuzz::BytesSource>(data, size));
    FsParams p;
    p.kind = FsKind::Exfat;
    p.spc = 1;
    p.totalSectors = reader.totalSectors() + 2;
    for (std::uint32_t first : {2u, 3u}) {
        const std::uint64_t length = 512ull * (1 + size % 7);
        const ExfatDirectoryBytes d = readExfatDirectory(reader, p, {first, length, false});
        if (d.clusters.size() > 1 + size % 7) std::abort();
    }
    return 0;
}
