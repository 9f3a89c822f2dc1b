// SPDX-License-Identifier: GPL-3.0-or-later
// The input is the bytes of an exFAT directory (any length) followed, from byte 512 on, by a
// boot sector candidate: the entry-set parser, the raw-sector signature test and the boot
// sector checks must end without a fault whatever the bytes say.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/exfat_entry_set.h"
#include "fs/exfat_volume.h"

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
    return 0;
}
