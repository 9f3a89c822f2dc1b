// SPDX-License-Identifier: GPL-3.0-or-later
// The input is one NTFS file record (padded or cut to 1024 bytes) followed by any bytes: the
// fix-up, the attribute walk, names, attribute lists, data runs and file data must end without
// a fault whatever the record says.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/ntfs_file.h"
#include "fs/ntfs_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    std::vector<std::uint8_t> record(data, data + std::min<std::size_t>(size, 1024));
    record.resize(1024, 0);
    NtfsParams params;
    params.spc = 8;
    params.cluster0Start = 0;
    params.partitionEnd = 1 << 20;
    // The parsers must cope with records whether or not the fix-up passed.
    std::vector<std::uint8_t> fixed = record;
    (void)FixupRecord(fixed);
    for (const auto* r : {&record, &fixed}) {
        (void)bestName({*r});
        (void)ExpandAttributeList(*r, 40);
        (void)fileDataFromRecords({*r}, params);
        (void)forEachAttribute(*r, [&](const AttributeRef& a) {
            if (a.nonResident)
                (void)DecodeDataRuns(*r, a.offset, params.clusterCount());
            else
                (void)residentValue(*r, a);
            return true;
        });
    }
    if (size > 1024) {
        std::vector<std::uint8_t> list(data + 1024, data + size);
        (void)parseAttributeList(list);
        (void)parseFileName(list);
    }
    return 0;
}
