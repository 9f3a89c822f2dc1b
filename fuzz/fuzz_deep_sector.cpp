// SPDX-License-Identifier: GPL-3.0-or-later
// The input is a run of sectors as the Deep Search meets them: every sector goes through the
// per-sector tests (FAT boot sector, directory cluster start, NTFS file record, index block)
// and must be accepted or refused without a fault whatever it holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deep/deep_ntfs_index.h"
#include "deep/deep_signatures.h"
#include "disk/boot_sector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    // A short tail is a sector too: the tests must not read past what they are given.
    for (std::size_t off = 0; off < size; off += 512) {
        const std::size_t n = std::min<std::size_t>(512, size - off);
        const std::vector<std::uint8_t> sector(data + off, data + off + n);
        // Sector numbers near the top of the range catch wrapping sums.
        for (std::uint64_t at : {std::uint64_t{off / 512}, ~std::uint64_t{0} - off / 512}) {
            if (auto fs = parseDeepBootSector(sector, at)) {
                if (!isLegalFatSectorsPerCluster(fs->spc)) __builtin_trap();
            }
        }
        (void)parseDirectoryClusterStart(sector);
        (void)isDeepFileRecordStart(sector);
        if (isIndexBlockStart(sector)) (void)indexBlockBytes(sector);
    }
    return 0;
}
