// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_file.h"

#include <algorithm>

#include "fs/ntfs_volume.h"

namespace pellorin {

namespace {

Error corrupt(std::string what) {
    return makeError(ErrorKind::Corrupt, std::move(what));
}

// Attribute flags that change how the clusters must be read.
constexpr std::uint16_t kAttrFlagCompressed = 0x0001;
constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;

// A bound on the extension records followed for one file: a large, badly fragmented video
// can spread its runs over thousands of them, a damaged list could name millions.
constexpr std::size_t kMaxExtensionRecords = 8192;

}  // namespace

std::optional<FileNameInfo> GetNamingInfo(SectorReader& reader, const NtfsParams& params,
                                          std::uint64_t recordSector, std::uint8_t nameSpace) {
    auto record = readFileRecord(reader, params, recordSector);
    if (!record) return std::nullopt;
    return findFileName(*record, nameSpace);
}

std::optional<FileNameInfo> bestName(const std::vector<std::vector<std::uint8_t>>& records) {
    for (std::uint8_t ns : kNamespaceOrder)
        for (const auto& r : records)
            if (auto found = findFileName(r, ns)) return found;
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> recordWithExtensions(SectorReader& reader,
                                                            const NtfsParams& params,
                                                            std::vector<std::uint8_t> base,
                                                            std::uint64_t recordNumber) {
    std::vector<std::vector<std::uint8_t>> records;
    auto list = readAttributeList(reader, params, base);
    const auto numbers =
        list ? expandRecordNumbers(*list, recordNumber) : std::vector<std::uint64_t>{recordNumber};
    records.push_back(std::move(base));
    for (std::size_t i = 1; i < numbers.size() && i <= kMaxExtensionRecords; ++i) {
        const std::uint64_t sector =
            RecordSector(params.fragments, numbers[i], params.recordSectors);
        if (sector == 0) continue;
        auto ext = readFileRecord(reader, params, sector);
        if (!ext) continue;
        // An extension record names its base record; one that names another has been reused.
        if (mftRecordNumber(le64(*ext, kRecBaseReference)) != recordNumber) continue;
        records.push_back(std::move(ext.value()));
    }
    return records;
}

std::vector<NtfsExtent> extentsFromRuns(const DataRunList& runs, const NtfsParams& params,
                                        std::uint64_t size, std::uint64_t initializedSize) {
    std::vector<NtfsExtent> out;
    const std::uint64_t clusterBytes = std::uint64_t{params.spc} * 512;
    std::uint64_t pos = 0;  // file offset of the next run
    for (const auto& r : runs) {
        if (pos >= size) break;
        const std::uint64_t runBytes = std::min(r.length * clusterBytes, size - pos);
        if (r.sparse) {
            out.push_back({0, runBytes, true, {}, 0});
        } else {
            // The part of the run before the initialized size comes from disk, the rest is 0.
            const std::uint64_t fromDisk =
                pos >= initializedSize ? 0 : std::min(runBytes, initializedSize - pos);
            if (fromDisk > 0) out.push_back({params.clusterSector(r.lcn), fromDisk, false, {}, 0});
            if (fromDisk < runBytes) out.push_back({0, runBytes - fromDisk, true, {}, 0});
        }
        pos += runBytes;
    }
    return out;
}

namespace {

// Appends `bytes` of zeros, or of sectors from `sector`, joining the extent before when it
// continues there: long sparse or contiguous stretches stay one extent.
void appendExtent(std::vector<NtfsExtent>& out, std::uint64_t sector, std::uint64_t bytes,
                  bool zeros) {
    if (bytes == 0) return;
    if (!out.empty() && out.back().compressed.empty() && out.back().zeros == zeros) {
        NtfsExtent& last = out.back();
        if (zeros ||
            (last.bytes % kSectorSize == 0 && last.sector + last.bytes / kSectorSize == sector)) {
            last.bytes += bytes;
            return;
        }
    }
    out.push_back({sector, bytes, zeros, {}, 0});
}

}  // namespace

std::vector<NtfsExtent> compressedExtentsFromRuns(const DataRunList& runs, const NtfsParams& params,
                                                  std::uint64_t size, std::uint64_t initializedSize,
                                                  std::uint64_t unitClusters) {
    std::vector<NtfsExtent> out;
    const std::uint64_t clusterBytes = std::uint64_t{params.spc} * kSectorSize;
    if (unitClusters == 0 || clusterBytes == 0) return out;
    const std::uint64_t unitBytes = unitClusters * clusterBytes;
    std::size_t run = 0;
    std::uint64_t intoRun = 0;  // clusters of runs[run] already taken
    for (std::uint64_t pos = 0; pos < size; pos += unitBytes) {
        // The stored clusters of this unit, in order, and how many of its clusters are sparse.
        std::vector<StoredRun> stored;
        std::uint64_t storedClusters = 0, taken = 0;
        while (taken < unitClusters && run < runs.size()) {
            const DataRun& r = runs[run];
            const std::uint64_t n = std::min(r.length - intoRun, unitClusters - taken);
            if (!r.sparse) {
                stored.push_back({params.clusterSector(r.lcn + intoRun), n * params.spc});
                storedClusters += n;
            }
            taken += n;
            intoRun += n;
            if (intoRun == r.length) {
                ++run;
                intoRun = 0;
            }
        }
        const std::uint64_t take = std::min(unitBytes, size - pos);
        // Bytes past the initialized size read as zeros, whatever the clusters hold.
        const std::uint64_t real =
            pos >= initializedSize ? 0 : std::min(take, initializedSize - pos);
        if (storedClusters == 0 || real == 0) {
            appendExtent(out, 0, take, true);
            continue;
        }
        if (storedClusters == unitClusters) {
            std::uint64_t left = real;
            for (const StoredRun& piece : stored) {
                const std::uint64_t n = std::min(left, piece.sectors * kSectorSize);
                appendExtent(out, piece.sector, n, false);
                left -= n;
            }
        } else {
            out.push_back({0, real, false, std::move(stored), unitBytes});
        }
        appendExtent(out, 0, take - real, true);
    }
    return out;
}

Result<NtfsFileData> fileDataFromRecords(const std::vector<std::vector<std::uint8_t>>& records,
                                         const NtfsParams& params) {
    // Every piece of the unnamed $DATA over the records, keyed by its first VCN.
    struct Piece {
        const std::vector<std::uint8_t>* record;
        AttributeRef attr;
        NonResidentInfo info;
    };
    std::vector<Piece> pieces;
    bool encrypted = false, compressed = false;
    for (const auto& r : records) {
        std::optional<Error> bad;
        Status walk = forEachAttribute(r, [&](const AttributeRef& a) {
            if (a.type != kAttrData || a.nameLength != 0) return true;
            if (a.flags & kAttrFlagEncrypted) encrypted = true;
            if (a.flags & kAttrFlagCompressed) compressed = true;
            if (!a.nonResident) {
                pieces.push_back({&r, a, {}});
                return false;
            }
            auto info = nonResidentInfo(r, a);
            if (!info) {
                bad = info.error();
                return false;
            }
            pieces.push_back({&r, a, *info});
            return true;
        });
        if (bad) return *bad;
        if (!walk && &r == &records.front()) return walk.error();
    }
    if (pieces.empty()) return makeError(ErrorKind::NotFound, "the record has no unnamed $DATA");

    NtfsFileData data;
    data.encrypted = encrypted;
    // Resident data lives in the value of the attribute, found through its value offset.
    for (const auto& p : pieces) {
        if (p.attr.nonResident) continue;
        auto value = residentValue(*p.record, p.attr);
        if (!value) return value.error();
        data.resident = true;
        data.size = value->size();
        data.residentBytes.assign(value->begin(), value->end());
        return data;
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.info.lowestVcn < b.info.lowestVcn; });
    if (pieces.front().info.lowestVcn != 0)
        return corrupt("the record holding the start of the file's data is missing");
    // Only the first piece carries the sizes. A file cannot hold more than its volume: a larger
    // size (a sparse run of petabytes) is a damaged record, not a file to write out.
    const std::uint64_t clusterBytes = std::uint64_t{params.spc} * 512;
    const std::uint64_t volumeClusters = params.clusterCount();
    data.size = pieces.front().info.realSize;
    if (clusterBytes == 0 || data.size / clusterBytes > volumeClusters)
        return corrupt("the file's size of " + std::to_string(data.size) +
                       " bytes is larger than its volume");
    const std::uint64_t initialized = std::min(pieces.front().info.initializedSize, data.size);
    DataRunList runs;
    std::uint64_t nextVcn = 0;
    for (const auto& p : pieces) {
        if (p.info.lowestVcn != nextVcn) {
            if (p.info.lowestVcn < nextVcn) continue;  // the same piece twice
            return corrupt("the file's runs have a gap at VCN " + std::to_string(nextVcn));
        }
        auto more = DecodeDataRuns(*p.record, p.attr.offset, params.clusterCount());
        if (!more) return more.error();
        // The runs together (holes included) cannot cover more clusters than the volume has:
        // a run list that repeats the volume is damaged.
        for (const auto& r : *more) {
            if (r.length > volumeClusters - nextVcn)
                return corrupt("the file's runs cover more clusters than its volume's " +
                               std::to_string(volumeClusters));
            nextVcn += r.length;
        }
        runs.insert(runs.end(), more->begin(), more->end());
    }
    // Written without (size + clusterBytes - 1), which wraps for a size near 2^64.
    if (nextVcn < data.size / clusterBytes + (data.size % clusterBytes != 0))
        return corrupt("the file's runs cover " + std::to_string(nextVcn) +
                       " clusters, fewer than its size of " + std::to_string(data.size) +
                       " bytes needs");
    if (data.encrypted) return data;  // its size is listed; its clusters are ciphertext
    if (!compressed) {
        data.extents = extentsFromRuns(runs, params, data.size, initialized);
        return data;
    }
    // NTFS compresses units of 2^n clusters (16 on every volume it writes); a unit beyond
    // 1 MiB is no unit LZNT1 data could fill.
    const std::uint8_t unitShift = pieces.front().info.compressionUnit;
    if (unitShift == 0 || unitShift > 8 || (clusterBytes << unitShift) > (1u << 20))
        return corrupt("compressed data with a compression unit of 2^" + std::to_string(unitShift) +
                       " clusters of " + std::to_string(clusterBytes) + " bytes");
    data.extents = compressedExtentsFromRuns(runs, params, data.size, initialized,
                                             std::uint64_t{1} << unitShift);
    return data;
}

Result<NtfsFileData> readNtfsFileData(SectorReader& reader, const NtfsParams& params,
                                      std::uint64_t recordSector) {
    auto base = readFileRecord(reader, params, recordSector);
    if (!base) return base.error();
    // Extension records point back to the record number, which is where the record sits in
    // the MFT.
    auto number = recordNumberAt(params.fragments, recordSector, params.recordSectors);
    if (!number) return corrupt("sector " + std::to_string(recordSector) + " is not in the MFT");
    auto records = recordWithExtensions(reader, params, std::move(base.value()), *number);
    auto data = fileDataFromRecords(records, params);
    if (data && !records.empty()) data->times = standardInformationTimes(records.front());
    return data;
}

}  // namespace pellorin
