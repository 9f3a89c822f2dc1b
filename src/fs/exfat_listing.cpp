// SPDX-License-Identifier: GPL-3.0-or-later
// The file rows of an exFAT folder and where a file's bytes lie.

#include <algorithm>

#include "fs/exfat_directory.h"
#include "fs/exfat_kind.h"
#include "fs/exfat_volume.h"
#include "results/file_types.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

std::string formatExfatTime(std::uint32_t dos, std::uint8_t tenMs, std::uint8_t utcOffset) {
    const ExfatTimestamp t{dos, tenMs, utcOffset};
    // DOS time bits: hours in 11-15, minutes in 5-10, and two-second steps in 0-4.
    const int hour = static_cast<int>((dos >> 11) & 0x1F),
              minute = static_cast<int>((dos >> 5) & 0x3F);
    // The whole second taken from the 10 ms increment is added. Time bits 0x706D with tenMs 100
    // give 14:03, 13 * 2 + 1000 / 1000 = 27 seconds; an offset byte of 0x84 then adds " +01:00".
    const int second = static_cast<int>(dos & 0x1F) * 2 + t.extraMilliseconds() / 1000;
    std::string text = format("%02d:%02d:%02d", hour, minute, second);
    if (auto off = t.utcOffsetMinutes()) {
        // The magnitude is printed with the sign placed in front, so -90 minutes becomes "-01:30".
        const int m = *off < 0 ? -*off : *off;
        text += format(" %c%02d:%02d", *off < 0 ? '-' : '+', m / 60, m % 60);
    }
    return text;
}

void exfatListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                    std::vector<ListRow>& out) {
    // With no folder, the parameters of file-system key 0 are used.
    const FsParams& p = ctx.paramsFor(folder ? folder->fsKey : 0);
    if (!p.isExfat()) return;
    // The folder holding kMiscellaneousCluster lists no files.
    if (folder && folder->selfCluster == kMiscellaneousCluster) return;
    const ExfatAllocation alloc = exfatDirectoryAllocation(
        ctx.reader, p, ctx.session.tree, folderItem, ctx.stop, &ctx.folderExtents);
    const ExfatDirectoryBytes d = readExfatDirectory(ctx.reader, p, alloc, ctx.stop);
    // Deleted sets are included (the default `includeDeleted`). Folder sets and sets without a
    // name give no file row.
    for (const ExfatEntrySet& set : parseExfatDirectory(d.bytes).sets) {
        if (set.isDirectory() || set.name.empty()) continue;
        ListRow row;
        row.name = set.name;
        row.type = describeFileType(set.name, fileExtension(set.name));
        row.size = set.dataLength;
        row.dateWord = set.modified.dateWord();
        row.timeWord = set.modified.timeWord();
        row.times.modified =
            exfatTimestamp(set.modified.dos, set.modified.tenMs, set.modified.utcOffset);
        row.times.accessed =
            exfatTimestamp(set.accessed.dos, set.accessed.tenMs, set.accessed.utcOffset);
        row.times.created =
            exfatTimestamp(set.created.dos, set.created.tenMs, set.created.utcOffset);
        row.date = formatFatDate(row.dateWord);
        row.time = formatExfatTime(set.modified.dos, set.modified.tenMs, set.modified.utcOffset);
        row.selfCluster = folder ? folder->selfCluster : 0;
        row.fsKey = folder ? folder->fsKey : 0;
        row.treeItem = folderItem;
        row.deleted = set.deleted;
        row.kind = p.kind;
        row.firstCluster = set.firstCluster;
        // The byte offset of the set's file entry in the concatenated directory bytes is turned
        // into the sector that holds it.
        row.entrySector = d.sectorOf(p, set.offset);
        // Only the low byte of the 16-bit attributes is kept.
        row.attr = static_cast<std::uint8_t>(set.attributes & 0xFF);
        row.validDataLength = set.validDataLength;
        row.contiguous = set.noFatChain;
        // An incomplete set never has its checksum checked, so it is flagged as a mismatch as
        // well.
        row.checksumMismatch = !set.checksumOk;
        out.push_back(std::move(row));
    }
}

Result<FileLayout> exfatFileLayoutFor(SectorReader& reader, const FsParams& p,
                                      std::uint32_t firstCluster, std::uint64_t dataLength,
                                      std::uint64_t validDataLength, bool noFatChain, bool deleted,
                                      std::stop_token stop) {
    FileLayout layout;
    layout.size = dataLength;
    // An empty file needs no cluster lookup and has no extents.
    if (dataLength == 0) return layout;
    // A cluster size of zero would make every cluster hold zero bytes.
    if (p.spc == 0) return makeError(ErrorKind::Corrupt, "no cluster size known");
    const ExfatAllocation alloc{firstCluster, dataLength, noFatChain};
    // A deleted file has no FAT chain left to follow, so its clusters come from
    // exfatDeletedFileClusters instead.
    const std::vector<std::uint32_t> clusters =
        deleted ? exfatDeletedFileClusters(reader, p, alloc, stop)
                : exfatClusters(reader, p, alloc, stop);
    if (clusters.empty())
        return makeError(ErrorKind::Corrupt,
                         format("first cluster %lu lies outside the cluster heap",
                                static_cast<unsigned long>(firstCluster)));
    const std::uint64_t cb = std::uint64_t{p.spc} * kSectorSize;
    // The file holds no more than the clusters it owns inside the heap: a larger length (a
    // damaged entry, a volume cut short) is saved as far as they go, and said to be short.
    const std::uint64_t owned = clusters.size() * cb;
    // For example, a dataLength of 10000 with two 4096-byte clusters is saved as 8192 bytes, with
    // 10000 kept as the claimed size.
    const std::uint64_t length = std::min(dataLength, owned);
    if (length < dataLength) {
        layout.size = length;
        layout.claimedSize = dataLength;
    }
    // Past the valid data length nothing was written: the file reads as zeros there, whatever
    // the clusters hold.
    const std::uint64_t valid = std::min(validDataLength, length);
    // Only bytes below the valid length are taken from the clusters, each cluster giving at most
    // `cb` bytes.
    std::uint64_t taken = 0;
    for (std::uint32_t c : clusters) {
        if (taken >= valid) break;
        const std::uint64_t take = std::min(cb, valid - taken);
        const std::uint64_t sector = p.clusterSector(c);
        FileExtent* last = layout.extents.empty() ? nullptr : &layout.extents.back();
        // A cluster that starts right where the previous extent ends extends it. Clusters 5 and 6,
        // at 4096 bytes each, become one 8192-byte extent. Only an extent ending on a sector
        // boundary can grow.
        if (last && last->bytes % kSectorSize == 0 &&
            last->sector + last->bytes / kSectorSize == sector)
            last->bytes += take;
        else {
            FileExtent run;
            run.sector = sector;
            run.bytes = take;
            layout.extents.push_back(std::move(run));
        }
        taken += take;
    }
    // A chain cut short by the heap's end gives what it has.
    if (taken < valid) {
        layout.size = taken;
        layout.claimedSize = dataLength;
    } else if (length > valid) {
        // With a length of 8192 and a valid length of 5000, a sparse 3192-byte extent follows the
        // data.
        FileExtent zeros;  // past the valid data length the file reads as zeros
        zeros.bytes = length - valid;
        zeros.sparse = true;
        layout.extents.push_back(std::move(zeros));
    }
    return layout;
}

Result<FileLayout> exfatFileLayout(ListContext& ctx, const ListRow& file) {
    // `file.size` is the row's data length, so the layout is rebuilt from the same fields the
    // listing stored.
    return exfatFileLayoutFor(ctx.reader, ctx.paramsFor(file.fsKey),
                              static_cast<std::uint32_t>(file.firstCluster), file.size,
                              file.validDataLength, file.contiguous, file.deleted, ctx.stop);
}

}  // namespace pellorin
