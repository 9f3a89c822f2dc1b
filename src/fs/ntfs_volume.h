// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Accepting an NTFS partition: the boot sector (or its backup in the partition's last sector),
// the MFT and its mirror, and the MFT's fragment table built from the MFT's own $DATA runs.

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/sector_access.h"
#include "fs/ntfs_record.h"
#include "results/ntfs_params.h"
#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

// The fields of one boot sector (disk/boot_sector.h) that pass the cluster-size and
// record-size rules; nothing otherwise. Clusters may be as large as 2 MiB.
// `partitionStart`/`partitionEnd` are absolute sectors on the drive path.
std::optional<NtfsParams> parseNtfsBootSector(ByteSpan sector, std::uint64_t partitionStart,
                                              std::uint64_t partitionEnd);

// Reads the boot sector of the partition [start, end) (the backup in its last sector when the
// first is unusable), checks that the MFT or its mirror begins with a file record and fills the
// fragment table. Fails with a message that names what is wrong.
Result<NtfsParams> ValidateNtfs(SectorReader& reader, std::uint64_t partitionStart,
                                std::uint64_t partitionEnd);

// Fragments of the MFT from its record 0 (fixed up), following the entries of its
// $ATTRIBUTE_LIST into extension records through `readRecord` (record number -> fixed-up
// record bytes).
using RecordFetcher = std::function<Result<std::vector<std::uint8_t>>(std::uint64_t)>;
Result<std::vector<MftFragment>> mftFragmentsFromRecord(ByteSpan record0, const NtfsParams& params,
                                                        const std::vector<AttributeListEntry>& list,
                                                        const RecordFetcher& readRecord);

// The entries of the record's $ATTRIBUTE_LIST, read from its clusters when it is not resident
// (a file of very many runs moves its list out of the record). Empty when it has none.
Result<std::vector<AttributeListEntry>> readAttributeList(SectorReader& reader,
                                                          const NtfsParams& params,
                                                          ByteSpan record);

// Fills `params.fragments` from MFT record 0 at `params.mftStart` (its runs and the extension
// records its attribute list names); without a readable record 0, the MFT is taken as one
// piece from its start to the volume's end, as a fresh volume has it.
void fillMftFragments(SectorReader& reader, NtfsParams& params);

// Sector of MFT record `recordNumber` through the fragment table; 0 beyond the last fragment.
std::uint64_t RecordSector(const std::vector<MftFragment>& fragments, std::uint64_t recordNumber,
                           std::uint32_t recordSectors = 2);

// The record number of the record at `sector`, the inverse of RecordSector; nothing when the
// sector is not the start of a record inside the fragments.
std::optional<std::uint64_t> recordNumberAt(const std::vector<MftFragment>& fragments,
                                            std::uint64_t sector, std::uint32_t recordSectors = 2);

// Reads the record at `sector` and applies the fix-up. Corrupt when it is not a file record or
// is torn, Io when it cannot be read.
Result<std::vector<std::uint8_t>> readFileRecord(SectorReader& reader, const NtfsParams& params,
                                                 std::uint64_t sector);

}  // namespace pellorin
