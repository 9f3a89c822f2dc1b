// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fat_directory.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "results/file_types.h"
#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

std::vector<std::uint64_t> directorySectors(SectorReader& reader, const FsParams& p,
                                            std::uint32_t cluster, std::stop_token stop) {
    std::vector<std::uint64_t> sectors;
    const std::uint64_t maxSectors = kMaxDirectoryBytes / kSectorSize;
    if (cluster == kMiscellaneousCluster) return sectors;
    if (cluster == 0 && p.hasFixedRoot()) {
        for (std::uint32_t i = 0; i < p.rootSectors && i < maxSectors; ++i)
            sectors.push_back(p.rootStart + i);
        return sectors;
    }
    if (cluster == 0) cluster = static_cast<std::uint32_t>(p.rootStart);
    if (cluster < 2 || p.spc == 0) return sectors;
    const ClusterChain chain = EnumerateChain(reader, p, cluster, stop);
    for (std::uint32_t c : chain) {
        for (std::uint32_t i = 0; i < p.spc; ++i) {
            if (sectors.size() >= maxSectors) return sectors;
            sectors.push_back(p.clusterSector(c) + i);
        }
    }
    return sectors;
}

namespace {

// A directory read whole into memory, so long names can be followed across its sectors.
struct DirectoryData {
    std::vector<std::uint64_t> sectors;
    std::vector<std::uint8_t> bytes;
    std::unordered_map<std::uint64_t, std::size_t> indexOf;

    ByteSpan sector(std::size_t i) const {
        return ByteSpan(bytes).subspan(i * kSectorSize, kSectorSize);
    }
    PreviousSectorFn previousFn() const {
        return [this](std::uint64_t number, MutableByteSpan out) -> std::optional<std::uint64_t> {
            // The directory's own order decides what precedes, not sector - 1.
            auto it = indexOf.find(number);
            if (it == indexOf.end() || it->second == 0) return std::nullopt;
            auto src = sector(it->second - 1);
            std::copy(src.begin(), src.end(), out.begin());
            return sectors[it->second - 1];
        };
    }
};

DirectoryData readDirectory(SectorReader& reader, const FsParams& p, std::uint32_t cluster,
                            std::stop_token stop) {
    DirectoryData d;
    d.sectors = directorySectors(reader, p, cluster, stop);
    d.bytes.assign(d.sectors.size() * kSectorSize, 0);
    std::size_t i = 0;
    while (i < d.sectors.size()) {
        // Consecutive sectors in one read; a failed read leaves zeros (an end mark), skipping
        // that sector.
        std::size_t run = 1;
        while (i + run < d.sectors.size() && d.sectors[i + run] == d.sectors[i] + run) ++run;
        auto got = reader.read(
            d.sectors[i], MutableByteSpan(d.bytes).subspan(i * kSectorSize, run * kSectorSize));
        (void)got;
        for (std::size_t k = 0; k < run; ++k) d.indexOf.emplace(d.sectors[i + k], i + k);
        i += run;
    }
    return d;
}

std::uint64_t areaBytesOf(const FsParams& p, SectorReader& reader) {
    if (p.totalSectors != 0) return (p.partitionStart + p.totalSectors) * kSectorSize;
    return reader.sizeBytes();
}

}  // namespace

void ReadDirectorySector(ByteSpan sector, std::uint64_t sectorNumber, const FsParams& p,
                         std::uint32_t fsKey, ResultTree& tree, TreeItemId item,
                         const PreviousSectorFn& previous) {
    for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
        DecodedEntry e = DecodeEntry(sector, i, sectorNumber, false, p.isFat32(),
                                     EntryCheck::VariantB, 0, previous);
        if (e.outcome == DecodedEntry::Outcome::End) break;
        if (e.outcome != DecodedEntry::Outcome::Named || !e.isDirectory()) continue;
        for (TreeItemId child : tree.childrenOf(item)) {
            RecoveredNode* node = tree.nodeOf(child);
            if (!node || node->selfCluster != e.firstCluster || node->fsKey != fsKey) continue;
            // A live entry names the directory better than a deleted one that once held it.
            if (e.deleted && !node->deleted && node->name.rfind("DIR", 0) != 0) continue;
            if (tree.textOf(child) != e.name)
                tree.rename(child, tree.uniqueChildName(item, e.name, child));
            node->deleted = e.deleted ? 1 : 0;
        }
    }
}

void nameChildDirectories(SectorReader& reader, const FsParams& p, ResultTree& tree,
                          TreeItemId item, std::stop_token stop) {
    const RecoveredNode* node = tree.nodeOf(item);
    const std::uint32_t cluster = node ? node->selfCluster : 0;
    const std::uint32_t fsKey = node ? node->fsKey : 0;
    if (cluster == kMiscellaneousCluster || tree.childrenOf(item).empty()) return;
    DirectoryData d = readDirectory(reader, p, cluster, stop);
    const PreviousSectorFn previous = d.previousFn();
    for (std::size_t i = 0; i < d.sectors.size() && !stop.stop_requested(); ++i)
        ReadDirectorySector(d.sector(i), d.sectors[i], p, fsKey, tree, item, previous);
}

void fatListFiles(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                  std::vector<ListRow>& out) {
    const FsParams& p = ctx.paramsFor(folder ? folder->fsKey : 0);
    if (!p.hasFixedRoot() && !p.isFat32()) return;
    const std::uint32_t cluster = folder ? folder->selfCluster : 0;
    if (cluster == kMiscellaneousCluster) return;
    DirectoryData d = readDirectory(ctx.reader, p, cluster, ctx.stop);
    const PreviousSectorFn previous = d.previousFn();
    const std::uint64_t area = areaBytesOf(p, ctx.reader);
    for (std::size_t s = 0; s < d.sectors.size(); ++s) {
        if (ctx.stop.stop_requested()) return;
        for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
            DecodedEntry e = DecodeEntry(d.sector(s), i, d.sectors[s], true, p.isFat32(),
                                         EntryCheck::VariantA, area, previous);
            if (e.outcome == DecodedEntry::Outcome::End) return;
            if (e.outcome != DecodedEntry::Outcome::Named) continue;
            // The root's own label is the volume's name; a label that owns clusters, or one
            // in a subdirectory where no label belongs, is a way to hide a file.
            if (e.isLabel && !e.labelOwnsClusters() && cluster == 0) continue;
            ListRow row;
            row.name = e.name;
            row.type = describeFileType(e.name, fileExtension(e.name));
            row.size = e.size;
            row.date = formatFatDate(e.date);
            row.time = formatFatTime(e.time);
            row.dateWord = e.date;
            row.timeWord = e.time;
            row.times.modified = fatTimestamp(e.date, e.time);
            row.times.accessed = fatTimestamp(e.accessDate, 0);
            row.times.created = fatTimestamp(e.createDate, e.createTime, e.createTenMs);
            row.selfCluster = cluster;
            row.fsKey = folder ? folder->fsKey : 0;
            row.treeItem = folderItem;
            row.sfn = e.shortName;
            row.deleted = e.deleted;
            row.kind = p.kind;
            row.firstCluster = e.firstCluster;
            row.entrySector = d.sectors[s];
            row.attr = e.attr;
            row.fromLabelEntry = e.isLabel;
            out.push_back(std::move(row));
        }
    }
}

Result<FileLayout> fatFileLayoutFor(SectorReader& reader, const FsParams& p,
                                    std::uint32_t firstCluster, std::uint64_t size,
                                    std::stop_token stop, bool live) {
    FileLayout layout;
    layout.size = size;
    if (size == 0) return layout;
    if (p.spc == 0) return makeError(ErrorKind::Corrupt, "no cluster size known");
    const std::uint64_t clusterBytes = std::uint64_t{p.spc} * kSectorSize;
    const std::uint64_t needed = (size + clusterBytes - 1) / clusterBytes;
    const std::uint64_t count = clusterCount(p);
    if (firstCluster < 2 || (count != 0 && firstCluster > count + 1)) {
        // Inside the file system its boot sector describes, but past the end of the medium.
        if (firstCluster >= 2 && p.bootSectors != 0 &&
            p.clusterSector(firstCluster) < p.partitionStart + p.bootSectors)
            return makeError(ErrorKind::Io,
                             format("stored past the end of the medium (first cluster %lu)",
                                    static_cast<unsigned long>(firstCluster)));
        return makeError(ErrorKind::Corrupt, format("first cluster %lu lies outside the data area",
                                                    static_cast<unsigned long>(firstCluster)));
    }
    const std::uint64_t fsEnd =
        p.totalSectors != 0 ? p.partitionStart + p.totalSectors : reader.totalSectors();

    const ClusterChain chain = EnumerateChain(reader, p, firstCluster, stop);
    std::uint64_t remaining = size;
    // A live file's whole chain that is shorter than its size: the size is wrong, the file
    // owns only these clusters (reading on would copy other files' data).
    const bool chainIsShort = live && chain.endsAtEndMark() && chain.count() < needed;
    if (chainIsShort) {
        remaining = std::uint64_t{chain.count()} * clusterBytes;
        layout.size = remaining;
        layout.claimedSize = size;
    }
    auto appendClusters = [&](const auto& clusters) {
        for (std::uint32_t c : clusters) {
            if (remaining == 0) break;
            const std::uint64_t take = std::min(remaining, clusterBytes);
            const std::uint64_t sector = p.clusterSector(c);
            if (!layout.extents.empty() && !layout.extents.back().sparse &&
                layout.extents.back().sector + layout.extents.back().bytes / kSectorSize ==
                    sector &&
                layout.extents.back().bytes % kSectorSize == 0) {
                layout.extents.back().bytes += take;
            } else {
                layout.extents.push_back({sector, take, false, {}, 0});
            }
            remaining -= take;
        }
    };
    if (chain.count() == needed || chainIsShort) {
        appendClusters(chain);
        return layout;
    }
    const std::uint64_t first = p.clusterSector(firstCluster);
    if (first >= fsEnd) return makeError(ErrorKind::Corrupt, "first cluster beyond the end");
    if (!live) {
        // A deleted file's FAT entries are cleared: its clusters are the free ones from the
        // first on, the clusters a live file holds being that file's. Cut at the end of the file
        // system (and of the medium).
        const std::uint64_t mediumEnd = firstCluster + (fsEnd - first + p.spc - 1) / p.spc;
        const std::uint64_t heapEnd =
            count != 0 ? std::min<std::uint64_t>(count + 2, mediumEnd) : mediumEnd;
        FatEntryReader fat(reader, p);
        const ClusterInUseFn inUse = [&](std::uint32_t c) -> std::optional<bool> {
            const auto e = fat.entry(c);
            if (!e) return std::nullopt;
            return *e != 0;
        };
        const auto clusters = deletedFileClusters(firstCluster, needed, heapEnd, inUse, stop);
        appendClusters(clusters);
        // The last cluster may run past the medium's end: what lies there cannot be read.
        if (!layout.extents.empty()) {
            FileExtent& last = layout.extents.back();
            const std::uint64_t avail = (fsEnd - std::min(fsEnd, last.sector)) * kSectorSize;
            if (last.bytes > avail) {
                remaining += last.bytes - avail;
                last.bytes = avail;
            }
        }
        if (remaining != 0) {
            layout.size = size - remaining;
            layout.claimedSize = size;
        }
        return layout;
    }
    // A live file whose chain a damaged FAT broke: its clusters are taken as consecutive, up to
    // the end of the file system.
    const std::uint64_t available = (fsEnd - first) * kSectorSize;
    layout.extents.push_back({first, std::min(size, available), false, {}, 0});
    layout.size = std::min(size, available);
    if (layout.size < size) layout.claimedSize = size;
    return layout;
}

Result<FileLayout> fatFileLayout(ListContext& ctx, const ListRow& file) {
    return fatFileLayoutFor(ctx.reader, ctx.paramsFor(file.fsKey),
                            static_cast<std::uint32_t>(file.firstCluster), file.size, ctx.stop,
                            !file.deleted);
}

}  // namespace pellorin
