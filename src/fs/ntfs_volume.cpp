// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_volume.h"

#include <algorithm>

#include "support/text.h"

namespace pellorin {

namespace {

// Builds a Corrupt error with the given message; every structural failure in this file goes
// through it, so callers can tell damage apart from I/O or range errors.
Error corrupt(std::string what) {
    return makeError(ErrorKind::Corrupt, std::move(what));
}

// Record size in sectors from the boot sector byte: 1024 to 4096 bytes, given either as a
// power of two (0xF6 = 1024 bytes) or as whole clusters of 2, 4, 6 or 8 sectors.
std::optional<std::uint32_t> recordSizeSectors(std::uint8_t field, std::uint64_t clusterBytes) {
    auto bytes = ntfsStructureBytes(field, clusterBytes, 4096);
    // The record must be whole sectors. The fix-up and the sector reads both work sector by
    // sector, so a size like 1500 bytes is refused.
    if (!bytes || *bytes % kSectorSize != 0) return std::nullopt;
    const auto sectors = static_cast<std::uint32_t>(*bytes / kSectorSize);
    // Fields of 0x80 and above are the power-of-two form and pass with at least two sectors. With
    // 512-byte sectors, 0xF6 (1024 bytes) gives 2. Smaller fields count clusters, and only 2, 4, 6
    // or 8 sectors pass.
    if (field >= 0x80) return sectors >= 2 ? std::optional(sectors) : std::nullopt;
    if (sectors == 2 || sectors == 4 || sectors == 6 || sectors == 8) return sectors;
    return std::nullopt;
}

// Reads one record's bytes. A read that returns fewer bytes than asked means the record lies past
// the device's end, which is reported as OutOfRange. Reader errors are passed on unchanged.
Result<std::vector<std::uint8_t>> readRecordBytes(SectorReader& reader, std::uint64_t sector,
                                                  std::uint32_t bytes) {
    std::vector<std::uint8_t> buf(bytes);
    auto got = reader.read(sector, buf);
    if (!got) return got.error();
    if (*got < buf.size())
        return makeError(ErrorKind::OutOfRange,
                         "record at sector " + std::to_string(sector) + " lies past the end");
    return buf;
}

}  // namespace

// Any bad field yields nothing rather than an error, so ValidateNtfs can go on to the backup boot
// sector.
std::optional<NtfsParams> parseNtfsBootSector(ByteSpan sector, std::uint64_t partitionStart,
                                              std::uint64_t partitionEnd) {
    auto boot = readNtfsBootFields(sector);
    if (!boot) return std::nullopt;
    NtfsParams p;
    p.spc = static_cast<std::uint32_t>(boot->sectorsPerCluster);
    auto recordSectors = recordSizeSectors(boot->recordSizeField, boot->clusterBytes());
    if (!recordSectors) return std::nullopt;
    p.recordSectors = *recordSectors;
    // Index blocks are 4096 bytes on every volume NTFS writes; an unreadable size keeps that.
    auto indexBytes = ntfsStructureBytes(boot->indexSizeField, boot->clusterBytes(), 65536);
    // Falls back to 8 sectors when the index size field can't be read or is smaller than one
    // sector.
    p.indexRecordSectors = indexBytes && *indexBytes >= kSectorSize
                               ? static_cast<std::uint32_t>(*indexBytes / kSectorSize)
                               : 8;
    p.cluster0Start = partitionStart;
    p.partitionEnd = partitionEnd;
    // The volume may be smaller than the space given to it (the backup boot sector follows the
    // last sector it counts); never larger.
    const std::uint64_t total = boot->totalSectors;
    // Only shrinks the end, and keeps one sector after the counted ones. Example: start 2048,
    // given end 4048, totalSectors 1000 gives end 3049, so the backup boot sector at 3048 still
    // lies inside.
    if (total > 0 && total < partitionEnd - partitionStart)
        p.partitionEnd = partitionStart + total + 1;
    // Both the MFT and its mirror must start at a cluster inside the volume as just bounded;
    // otherwise the boot sector is rejected.
    if (boot->mftCluster >= p.clusterCount() || boot->mirrorCluster >= p.clusterCount())
        return std::nullopt;
    p.mftStart = p.clusterSector(boot->mftCluster);
    p.mftMirrorStart = p.clusterSector(boot->mirrorCluster);
    return p;
}

// Gives the record's sector offset k inside the MFT, then walks the fragments in order, counting
// the sectors before each. Example: fragments {100, 8 sectors} and {500, 16 sectors}, 2 sectors
// per record, record 5: k = 10, which is past the first fragment's 8, so the result is 500 + 2 =
// 502. 0 means the record is outside, and callers test for 0.
std::uint64_t RecordSector(const std::vector<MftFragment>& fragments, std::uint64_t recordNumber,
                           std::uint32_t recordSectors) {
    // Refuses record numbers whose sector offset would overflow 64 bits.
    if (recordNumber > (~std::uint64_t{0}) / recordSectors) return 0;
    const std::uint64_t k = recordNumber * recordSectors;
    std::uint64_t before = 0;
    for (const auto& f : fragments) {
        if (k < before + f.sectors) return f.startSector + (k - before);
        before += f.sectors;
    }
    return 0;
}

// The inverse of RecordSector. Only a sector where a record begins gives a number. With the
// fragments above, sector 502 gives 8 + 2 = 10, so record 5; sector 503 gives 11, which is odd, so
// nothing.
std::optional<std::uint64_t> recordNumberAt(const std::vector<MftFragment>& fragments,
                                            std::uint64_t sector, std::uint32_t recordSectors) {
    std::uint64_t before = 0;
    for (const auto& f : fragments) {
        if (sector >= f.startSector && sector - f.startSector < f.sectors) {
            const std::uint64_t k = before + (sector - f.startSector);
            if (k % recordSectors != 0) return std::nullopt;
            return k / recordSectors;
        }
        before += f.sectors;
    }
    return std::nullopt;
}

// The signature is checked before the fix-up, so sectors that hold no record are never rewritten.
// A torn record comes back Corrupt, with its sector added to the message.
Result<std::vector<std::uint8_t>> readFileRecord(SectorReader& reader, const NtfsParams& params,
                                                 std::uint64_t sector) {
    auto buf = readRecordBytes(reader, sector, params.recordBytes());
    if (!buf) return buf.error();
    if (!isFileRecord(*buf))
        return corrupt("sector " + std::to_string(sector) + " holds no file record");
    Status fixed = FixupRecord(*buf);
    if (!fixed) return fixed.error().withContext("record at sector " + std::to_string(sector));
    return buf;
}

namespace {

// The runs of the unnamed $DATA of `record` that starts at `lowestVcn`.
Result<DataRunList> dataRunsAt(ByteSpan record, std::uint64_t lowestVcn,
                               std::uint64_t clusterLimit) {
    std::optional<AttributeRef> data;
    // Stops at the first unnamed non-resident $DATA whose lowestVcn matches. Resident, named or
    // other attributes are passed over.
    Status walk = forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrData || a.nameLength != 0 || !a.nonResident) return true;
        auto info = nonResidentInfo(record, a);
        // A piece whose non-resident header can't be read is skipped, not treated as an error.
        if (info && info->lowestVcn == lowestVcn) {
            data = a;
            return false;
        }
        return true;
    });
    if (!walk) return walk.error();
    if (!data) return corrupt("no $DATA piece from VCN " + std::to_string(lowestVcn));
    return DecodeDataRuns(record, data->offset, clusterLimit);
}

// Turns each run into a sector fragment: cluster lcn becomes its first sector, and length becomes
// length × spc sectors. Sparse runs are dropped here, and mftFragmentsFromRecord refuses them
// afterwards.
void appendRuns(std::vector<MftFragment>& out, const DataRunList& runs, const NtfsParams& p) {
    for (const auto& r : runs) {
        if (r.sparse) continue;  // checked by the caller
        out.push_back({p.clusterSector(r.lcn), r.length * p.spc});
    }
}

}  // namespace

// Record 0's unnamed $DATA must be non-resident and begin at VCN 0. Its runs come first, then
// pieces from extension records in VCN order, then checks for sparse runs and overlaps, and
// finally a trim to the MFT's real size.
Result<std::vector<MftFragment>> mftFragmentsFromRecord(ByteSpan record0, const NtfsParams& params,
                                                        const std::vector<AttributeListEntry>& list,
                                                        const RecordFetcher& readRecord) {
    auto data = findUnnamedData(record0);
    if (!data || !data->nonResident) return corrupt("MFT record 0 has no non-resident $DATA");
    auto info = nonResidentInfo(record0, *data);
    if (!info) return info.error();
    if (info->lowestVcn != 0) return corrupt("MFT record 0 holds no start of the MFT's $DATA");
    auto runs = DecodeDataRuns(record0, data->offset, params.clusterCount());
    if (!runs) return runs.error().withContext("MFT $DATA runs");
    // all keeps every decoded run, sparse ones included, so the sparse check and the VCN count
    // both see them.
    DataRunList all = *runs;
    std::vector<MftFragment> fragments;
    appendRuns(fragments, *runs, params);

    // A very fragmented MFT continues its runs in extension records named by its attribute
    // list; those records lie in the part of the MFT already known.
    {
        // Only unnamed $DATA pieces held in other records and starting after VCN 0 can extend the
        // run list; record 0's own entry is left out.
        std::vector<AttributeListEntry> pieces;
        for (const auto& e : list)
            if (e.type == kAttrData && e.nameLength == 0 && e.recordNumber != 0 && e.startVcn > 0)
                pieces.push_back(e);
        std::sort(pieces.begin(), pieces.end(),
                  [](const auto& a, const auto& b) { return a.startVcn < b.startVcn; });
        for (const auto& e : pieces) {
            // known is the number of clusters covered so far. Example: runs of 64 and 32 clusters
            // give 96, so a piece at VCN 96 is joined and one at VCN 128 stops the loop.
            std::uint64_t known = 0;
            for (const auto& r : all) known += r.length;
            if (e.startVcn != known) break;  // a gap: the rest cannot be placed in order
            // A piece that can't be read or decoded ends the extension quietly, and the fragments
            // found so far stay in use.
            auto ext = readRecord(e.recordNumber);
            if (!ext) break;
            auto more = dataRunsAt(*ext, e.startVcn, params.clusterCount());
            if (!more) break;
            all.insert(all.end(), more->begin(), more->end());
            appendRuns(fragments, *more, params);
        }
    }
    for (const auto& r : all)
        if (r.sparse) return corrupt("the MFT's $DATA has a sparse run");
    // A run list that names the same clusters twice would list every file once per repeat.
    {
        // After sorting by start, a fragment that begins inside the one before it overlaps it.
        // Example: {100, 16} then {110, 8} gives 110 − 100 = 10 < 16, so Corrupt. The sort keeps
        // the subtraction from wrapping.
        std::vector<MftFragment> sorted = fragments;
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.startSector < b.startSector; });
        for (std::size_t i = 1; i < sorted.size(); ++i)
            if (sorted[i].startSector - sorted[i - 1].startSector < sorted[i - 1].sectors)
                return corrupt("the MFT's runs name the clusters at sector " +
                               std::to_string(sorted[i].startSector) + " twice");
    }

    // Records past the MFT's size were never written; keep the fragments to that size.
    std::uint64_t keep = info->realSize / 512 + (info->realSize % 512 != 0);
    // keep is realSize in 512-byte sectors, rounded up. Example: 1,000,000 bytes gives 1954. With
    // fragments of 1024 and 2048 sectors, the first stays whole, the second is cut to 930, and any
    // later ones are erased.
    for (auto it = fragments.begin(); it != fragments.end(); ++it) {
        if (keep == 0) {
            // erase invalidates it, so the loop must end here.
            fragments.erase(it, fragments.end());
            break;
        }
        it->sectors = std::min(it->sectors, keep);
        keep -= it->sectors;
    }
    if (fragments.empty()) return corrupt("the MFT has no clusters");
    return fragments;
}

// A resident list is parsed in place. A non-resident one is capped in size, then read cluster run
// by cluster run until realSize bytes are gathered.
Result<std::vector<AttributeListEntry>> readAttributeList(SectorReader& reader,
                                                          const NtfsParams& params,
                                                          ByteSpan record) {
    // A list larger than this would describe more extension records than any file needs.
    constexpr std::uint64_t kMaxListBytes = 1 << 20;
    auto attr = findAttributeList(record);
    if (!attr) return std::vector<AttributeListEntry>{};
    if (!attr->nonResident) {
        auto value = residentValue(record, *attr);
        if (!value) return value.error();
        return parseAttributeList(*value);
    }
    auto info = nonResidentInfo(record, *attr);
    if (!info) return info.error();
    if (info->realSize > kMaxListBytes)
        return corrupt("attribute list of " + std::to_string(info->realSize) + " bytes");
    auto runs = DecodeDataRuns(record, attr->offset, params.clusterCount());
    if (!runs) return runs.error();
    const std::uint64_t clusterBytes = std::uint64_t{params.spc} * kSectorSize;
    std::vector<std::uint8_t> value;
    value.reserve(static_cast<std::size_t>(info->realSize));
    for (const auto& r : *runs) {
        if (value.size() >= info->realSize) break;
        if (r.sparse) return corrupt("attribute list with a sparse run");
        // want is the bytes this run still adds: the whole run, or only what is left of realSize,
        // whichever is less.
        const std::uint64_t want = std::min(r.length * clusterBytes, info->realSize - value.size());
        // The buffer is rounded up to whole sectors for the reader. Only want bytes are kept: with
        // 512-byte sectors, 700 wanted bytes read 1024.
        std::vector<std::uint8_t> buf((want + kSectorSize - 1) / kSectorSize * kSectorSize);
        if (!reader.readFull(params.clusterSector(r.lcn), buf))
            return makeError(ErrorKind::Io, "attribute list clusters cannot be read");
        value.insert(value.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(want));
    }
    // Runs that end before realSize leave the list incomplete, which is reported as Corrupt.
    if (value.size() < info->realSize) return corrupt("attribute list runs are too short");
    return parseAttributeList(value);
}

// Rebuilds params.fragments from record 0 at mftStart. Any failure keeps the fragments already
// there. mftStart 0 means there is no MFT to read.
void fillMftFragments(SectorReader& reader, NtfsParams& params) {
    if (params.mftStart != 0) {
        if (auto record0 = readFileRecord(reader, params, params.mftStart)) {
            // Looks up extension records through params.fragments as they stand when it is called.
            // With no fragments, RecordSector gives 0 and the lookup fails.
            RecordFetcher fetch = [&](std::uint64_t n) -> Result<std::vector<std::uint8_t>> {
                const std::uint64_t at = RecordSector(params.fragments, n, params.recordSectors);
                if (at == 0) return corrupt("record outside the MFT");
                return readFileRecord(reader, params, at);
            };
            auto list = readAttributeList(reader, params, *record0);
            if (list) {
                if (auto fragments = mftFragmentsFromRecord(*record0, params, *list, fetch))
                    params.fragments = std::move(*fragments);
            }
        }
    }
    // The last resort is a single fragment from the MFT's start to the partition end.
    if (params.fragments.empty() && params.mftStart != 0 && params.partitionEnd > params.mftStart)
        params.fragments.push_back({params.mftStart, params.partitionEnd - params.mftStart});
}

// Tries the boot sector at the partition start, then the backup at its last sector. For each, it
// tries record 0 in the MFT, then in the mirror. The first that yields fragments wins, and why
// keeps the latest failure for the error.
Result<NtfsParams> ValidateNtfs(SectorReader& reader, std::uint64_t partitionStart,
                                std::uint64_t partitionEnd) {
    // At least two sectors are needed, so the main and backup boot sectors are different sectors.
    if (partitionEnd <= partitionStart + 1)
        return makeError(ErrorKind::InvalidArgument, "NTFS partition has no sectors");
    std::string why = "no NTFS boot sector at sector " + std::to_string(partitionStart) +
                      " nor a backup at sector " + std::to_string(partitionEnd - 1);
    for (std::uint64_t bootSector : {partitionStart, partitionEnd - 1}) {
        std::vector<std::uint8_t> boot(512);
        if (!reader.readFull(bootSector, boot)) continue;
        auto params = parseNtfsBootSector(boot, partitionStart, partitionEnd);
        if (!params) continue;
        // The MFT first, then its mirror, which holds a copy of record 0 with the MFT's runs.
        for (bool mirror : {false, true}) {
            const std::uint64_t at = mirror ? params->mftMirrorStart : params->mftStart;
            auto record0 = readFileRecord(reader, *params, at);
            if (!record0) {
                if (mirror) params->mftMirrorStart = 0;
                why = "the MFT at sector " + std::to_string(params->mftStart) +
                      " and its mirror hold no usable file record";
                continue;
            }
            // Works on a copy, so a failed attempt leaves params untouched for the mirror try.
            NtfsParams p = *params;
            // Captures p by reference, so it sees the fragments stored at 457.
            RecordFetcher fetch = [&](std::uint64_t n) -> Result<std::vector<std::uint8_t>> {
                const std::uint64_t s = RecordSector(p.fragments, n, p.recordSectors);
                if (s == 0) return corrupt("record " + std::to_string(n) + " outside the MFT");
                return readFileRecord(reader, p, s);
            };
            // Extension records are found through the fragments gathered so far; the first
            // run always covers them, so decode in two rounds.
            auto firstPass = mftFragmentsFromRecord(*record0, p, {}, [](std::uint64_t) {
                return Result<std::vector<std::uint8_t>>(corrupt("not yet"));
            });
            if (!firstPass) {
                why = firstPass.error().message;
                continue;
            }
            p.fragments = *firstPass;
            auto list = readAttributeList(reader, p, *record0);
            // A list that can't be read counts as empty. If the second pass fails, the first
            // pass's fragments are kept.
            auto fragments = mftFragmentsFromRecord(
                *record0, p, list ? *list : std::vector<AttributeListEntry>{}, fetch);
            if (fragments) p.fragments = *fragments;
            // A mirror with no readable record is marked absent by setting its start to 0.
            if (!mirror) {
                auto mirrorRecord = readFileRecord(reader, p, p.mftMirrorStart);
                if (!mirrorRecord) p.mftMirrorStart = 0;
            }
            return p;
        }
    }
    return corrupt(why);
}

}  // namespace pellorin
