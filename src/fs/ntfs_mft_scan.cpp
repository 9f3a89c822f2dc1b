#include "fs/ntfs_mft_scan.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "fs/ntfs_file.h"
#include "fs/ntfs_volume.h"

namespace pellorin {

namespace {

// The MFT is read in runs of records this large; a failed batch is retried record by record
// so one bad sector costs one record, not the batch.
constexpr std::uint64_t kBatchBytes = 256 * 1024;

}  // namespace

MftScanStats scanMftRecords(SectorReader& reader, const NtfsParams& params, JobContext& job,
                            const std::function<void(const MftRecordFound&)>& visit,
                            SourceOpener* opener) {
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
    bool retryWithoutAsking = false;

    // A failed batch read: true to read it again (the medium came back), false to go on
    // record by record (a bad sector; or the user cancelled, which requests Stop).
    auto mediumReturned = [&]() -> bool {
        if (!opener) return false;
        std::vector<std::uint8_t> probe(kSectorSize);
        // The boot sector still reads: the medium is there and the MFT has a bad sector.
        if (reader.readFull(0, probe)) return false;
        if (retryWithoutAsking) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < until && !job.stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            const MediumRemovedAnswer answer = job.decisions().mediumRemoved(reader.path());
            if (answer.action == MediumRemovedAction::CancelSearching) {
                job.requestStop();
                return false;
            }
            retryWithoutAsking = answer.applyUntilDone;
        }
        if (job.stopRequested()) return false;
        auto reopened = opener->open(reader.path());
        if (reopened) reader.replaceSource(std::move(reopened.value()));
        return true;
    };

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
            auto got = reader.read(first, span);
            while (!(got && *got == span.size()) && mediumReturned())
                got = reader.read(first, span);
            if (job.stopRequested()) {
                stats.stopped = true;
                return stats;
            }
            const bool batchOk = got && *got == span.size();
            for (std::uint64_t i = 0; i < n; ++i) {
                if (job.stopRequested()) {
                    stats.stopped = true;
                    return stats;
                }
                const std::uint64_t sector = first + i * recSectors;
                if (batchOk) {
                    std::copy_n(batch.begin() + i * recBytes, recBytes, record.begin());
                } else if (!reader.readFull(sector, record)) {
                    ++stats.records;
                    ++stats.unreadable;
                    ++recordNumber;
                    continue;
                }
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
