// SPDX-License-Identifier: GPL-3.0-or-later
// The input is one NTFS index block ("INDX") as the Deep Search reads it: its size from the
// first sector, the fix-up, the entry walk and the rows kept from the entries must end without
// a fault whatever the block says.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "deep/deep_ntfs_index.h"
#include "fs/ntfs_record.h"
#include "results/working_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    std::vector<std::uint8_t> block(data, data + std::min(size, kMaxIndexBlockBytes));
    if (block.size() >= 512) {
        if (auto bytes = indexBlockBytes(ByteSpan(block).first(512))) {
            if (*bytes == 0 || *bytes > kMaxIndexBlockBytes) __builtin_trap();
            block.resize(*bytes, 0);
        }
    }
    WorkingStores stores;
    WorkingStore& ntfsDeep = stores.get(StoreId::NtfsDeep);
    // The entries are read whether or not the fix-up held: the walk must not trust it.
    std::vector<std::uint8_t> fixed = block;
    (void)FixupRecord(fixed);
    for (const auto* b : {&block, &fixed}) {
        for (const IndexEntryInfo& e : parseIndexEntries(*b)) {
            (void)addIndexFileRow(ntfsDeep, e, 1000, 1ull << 30);
            (void)addIndexFileRow(ntfsDeep, e, 1000, 0);
        }
    }
    return 0;
}
