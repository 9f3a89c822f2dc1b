// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_mft_scan.h"

#include <algorithm>
#include <vector>

#include "disk/medium_removed.h"

#include "fs/ntfs_file.h"
#include "fs/ntfs_volume.h"

namespace pellorin {

namespace {

// The MFT is read in runs of records this large; the read policy narrows a failed batch down
// to its unreadable sectors, so one bad sector costs one record, not the batch.
constexpr std::uint64_t kBatchBytes = 256 * 1024;

}  // namespace

MftScanStats scanMftRecords(SectorReader& reader, const NtfsParams& params, JobContext& job,
                            const std::function<void(const MftRecordFound&)>& visit,
                            SourceOpener* opener, MediumState* medium) {
    MftScanStats stats;
    const std::uint32_t recSectors = params.recordSectors;
    const std::size_t recBytes = params.recordBytes();
    if (recSectors == 0) return stats;
    const std::uint64_t total = params.mftSectors();
    const std::uint64_t batchRecords = std::max<std::uint64_t>(1, kBatchBytes / recBytes);
    std::vector<std::uint8_t> batch(batchRecords * recBytes);
    std::vector<std::uint8_t> record(recBytes);
    std::uint64_t done = 0;
    std::uint64_t recordNumber = 0;
    MediumReadPolicy policy(job, opener, medium);
    const BadSectorMap& zeroed = policy.zeroFilled();

    auto handle = [&](std::uint64_t sector) {
        ++stats.records;
        const std::uint64_t number = recordNumber++;
        if (!isFileRecord(record)) return;
        if (!FixupRecord(record)) {
            ++stats.torn;
            return;
        }
        // Extension records carry attributes of another record; they are read through it.
        if (mftRecordNumber(le64(record, kRecBaseReference)) != 0) return;
        MftRecordFound found;
        found.recordNumber = number;
        found.sector = sector;
        found.flags = u8(record, kRecFlags);
        found.sequence = le16(record, kRecSequence);
        found.encrypted = recordMarksEncrypted(record);
        std::optional<FileNameInfo> name;
        if (!findAttributeList(record)) {
            for (std::uint8_t ns : kNamespaceOrder)
                if ((name = findFileName(record, ns))) break;
        } else {
            name = bestName(recordWithExtensions(reader, params, record, number));
        }
        if (!name) return;
        found.name = std::move(*name);
        ++stats.named;
        visit(found);
    };

    for (const auto& fragment : params.fragments) {
        // A fragment's sectors are counted in whole records; a partial record at its end is
        // not a record.
        const std::uint64_t records = fragment.sectors / recSectors;
        for (std::uint64_t r = 0; r < records;) {
            if (job.stopRequested()) {
                stats.stopped = true;
                return stats;
            }
            const std::uint64_t n = std::min(batchRecords, records - r);
            const std::uint64_t first = fragment.startSector + r * recSectors;
            job.progress(done, total);
            MutableByteSpan span(batch.data(), n * recBytes);
            const auto got = policy.read(reader, first, span);
            if (got.cancelled || job.stopRequested()) {
                stats.stopped = true;
                return stats;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                if (job.stopRequested()) {
                    stats.stopped = true;
                    return stats;
                }
                const std::uint64_t sector = first + i * recSectors;
                // A record with a sector that could not be read is not a record.
                if (got.damaged() && zeroed.countIn(sector, recSectors) > 0) {
                    ++stats.records;
                    ++stats.unreadable;
                    ++recordNumber;
                    continue;
                }
                std::copy_n(batch.begin() + static_cast<std::ptrdiff_t>(i * recBytes), recBytes,
                            record.begin());
                handle(sector);
            }
            r += n;
            done += n * recSectors;
        }
        // Sectors of a partial record at the fragment's end still advance the record count.
        recordNumber = (done + (fragment.sectors % recSectors)) / recSectors;
        done += fragment.sectors % recSectors;
    }
    job.progress(total, total);
    return stats;
}

}  // namespace pellorin
