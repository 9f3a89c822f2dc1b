// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fat_directory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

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

// Bytes that may stand in a short name: no control characters, no lower case (its case is
// kept in a flag byte) and none of the characters FAT forbids.
bool shortNameByte(std::uint8_t c) {
    if (c < 0x20 || (c >= 'a' && c <= 'z')) return false;
    for (const char* bad = "\"*+,./:;<=>?[\\]|"; *bad; ++bad)
        if (c == static_cast<std::uint8_t>(*bad)) return false;
    return true;
}

// Whether a sector holds nothing but directory entries (long-name pieces, short entries live
// or deleted, then perhaps the end mark and zeros); counts the short entries in `named`.
bool holdsOnlyEntries(ByteSpan sector, std::size_t& named, bool& ended) {
    for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
        const ByteSpan e = sector.subspan(i * kDirEntrySize, kDirEntrySize);
        if (e[0] == 0) {
            ended = true;
            return std::all_of(sector.begin() + static_cast<std::ptrdiff_t>(i * kDirEntrySize),
                               sector.end(), [](std::uint8_t b) { return b == 0; });
        }
        const std::uint8_t attr = e[11];
        if (attr == kAttrLongName) {
            const std::uint8_t order = e[0] & 0x1F;
            const bool ordered = (e[0] & 0xA0) == 0 && order >= 1 && order <= 20;
            if ((!ordered && e[0] != 0xE5) || le16(e, 26) != 0) return false;
            continue;
        }
        if ((attr & 0xC0) != 0) return false;
        for (std::size_t k = 0; k < 11; ++k)
            if (!shortNameByte(e[k]) && !(k == 0 && (e[0] == 0xE5 || e[0] == 0x05))) return false;
        if (!plausibleFatTimestamp(le16(e, 24), le16(e, 22))) return false;
        ++named;
    }
    return true;
}

// The cluster just past the data of the last file `lastCluster` (a directory's last cluster
// read) lists, or past the first cluster of a folder listed last.
std::optional<std::uint32_t> clusterAfterLastEntry(ByteSpan lastCluster, std::uint64_t clusterBytes,
                                                   bool fat32) {
    for (std::size_t off = lastCluster.size(); off >= kDirEntrySize; off -= kDirEntrySize) {
        const std::size_t at = off - kDirEntrySize;
        const ByteSpan e = lastCluster.subspan(at, kDirEntrySize);
        if (e[0] == 0 || e[0] == 0xE5 || e[11] == kAttrLongName) continue;
        const std::uint32_t first = entryCluster(
            lastCluster.subspan(at - at % kSectorSize, kSectorSize), at % kSectorSize, fat32);
        const std::uint64_t size = le32(e, 28);
        const std::uint64_t span =
            (e[11] & kAttrDirectory) != 0 ? 1 : (size + clusterBytes - 1) / clusterBytes;
        if (first < 2 || span == 0 || first + span > 0x0FFFFFF6u) return std::nullopt;
        return static_cast<std::uint32_t>(first + span);
    }
    return std::nullopt;
}

// Whether a cluster holds nothing but directory entries, with at least one short entry, and
// begins no directory of its own; the first cluster its first short entry names (0: none).
std::optional<std::uint32_t> entriesOnly(ByteSpan cluster, bool fat32) {
    if (cluster.size() < kSectorSize || IsDirectoryStart(cluster.first(kSectorSize)))
        return std::nullopt;
    std::size_t named = 0;
    bool ended = false;
    for (std::size_t at = 0; at + kSectorSize <= cluster.size() && !ended; at += kSectorSize)
        if (!holdsOnlyEntries(cluster.subspan(at, kSectorSize), named, ended)) return std::nullopt;
    if (named == 0) return std::nullopt;
    for (std::size_t at = 0; at + kDirEntrySize <= cluster.size(); at += kDirEntrySize)
        if (cluster[at] != 0 && cluster[at + 11] != kAttrLongName)
            return entryCluster(cluster.subspan(at - at % kSectorSize, kSectorSize),
                                at % kSectorSize, fat32);
    return std::uint32_t{0};
}

std::uint8_t shortNameChecksum(ByteSpan entry) {
    std::uint8_t sum = 0;
    for (std::size_t k = 0; k < 11; ++k)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[k]);
    return sum;
}

// Whether `next` can follow `tail` in one directory: a long name cut at the end of `tail` goes
// on at the start of `next` with the following pieces, down to the short entry they belong to;
// otherwise `next` begins with a whole entry, not with the middle of a long name.
bool continuesEntries(ByteSpan tail, ByteSpan next) {
    auto entry = [](ByteSpan b, std::size_t i) {
        return b.subspan(i * kDirEntrySize, kDirEntrySize);
    };
    const std::size_t tailEntries = tail.size() / kDirEntrySize;
    const std::size_t nextEntries = next.size() / kDirEntrySize;
    const ByteSpan last = entry(tail, tailEntries - 1);
    const bool cutName = last[11] == kAttrLongName && last[0] != 0xE5 && (last[0] & 0x1F) > 1;
    if (!cutName) {
        const ByteSpan first = entry(next, 0);
        return first[11] != kAttrLongName || first[0] == 0xE5 || (first[0] & 0x40) != 0;
    }
    const std::uint8_t sum = last[13];
    std::size_t order = last[0] & 0x1F;
    std::size_t i = 0;
    for (; order > 1 && i < nextEntries; ++i) {
        const ByteSpan e = entry(next, i);
        if (e[11] != kAttrLongName || (e[0] & 0x1F) != --order || e[13] != sum) return false;
    }
    return i < nextEntries && order == 1 && entry(next, i)[11] != kAttrLongName &&
           shortNameChecksum(entry(next, i)) == sum;
}

// How far past a directory's last file a cluster taken for it after that file's data is
// looked for: the data of the one file written before the directory grew lies in between.
constexpr std::uint64_t kLostDirectoryReach = 32ull << 20;
constexpr std::uint64_t kLostDirectoryReadBytes = 1ull << 20;

// A directory whose chain is gone (a quick format zeroed the FAT, or the directory was
// deleted) holds only its first cluster by the FAT. When that cluster is full to its last
// entry, the directory went on in a cluster taken when it filled. Next-free allocation puts
// it where the last file it lists ended, with the next file's data right after it (the entry
// written first), or past the data of the next file, which starts where the last one ended
// (the data written first). A free cluster that holds only entries, begins no directory, goes
// on with the long name cut at the end of the last one and sits where one of those orders
// puts it is taken; files of other folders written in between leave the rest unlinked rather
// than linked to the wrong folder.
void followLostClusters(SectorReader& reader, const FsParams& p, DirectoryData& d,
                        std::stop_token stop) {
    if (p.spc == 0 || d.sectors.empty()) return;
    const std::uint64_t clusterBytes = std::uint64_t{p.spc} * kSectorSize;
    const std::uint64_t maxSectors = kMaxDirectoryBytes / kSectorSize;
    const std::uint64_t count = clusterCount(p);
    const bool fat32 = p.isFat32();
    FatEntryReader fat(reader, p);
    std::unordered_set<std::uint32_t> taken;
    for (std::uint64_t s : d.sectors)
        if (s >= p.cluster0Start)
            taken.insert(static_cast<std::uint32_t>((s - p.cluster0Start) / p.spc));
    auto usable = [&](std::uint64_t c) {
        if (c < 2 || (count != 0 && c > count + 1) || c > 0x0FFFFFF6u) return false;
        if (taken.count(static_cast<std::uint32_t>(c))) return false;
        auto link = fat.entry(static_cast<std::uint32_t>(c));
        return !link || *link == 0;
    };
    auto take = [&](std::uint32_t c, ByteSpan bytes) {
        taken.insert(c);
        for (std::uint32_t i = 0; i < p.spc; ++i) {
            d.indexOf.emplace(p.clusterSector(c) + i, d.sectors.size());
            d.sectors.push_back(p.clusterSector(c) + i);
        }
        d.bytes.insert(d.bytes.end(), bytes.begin(), bytes.end());
    };
    std::vector<std::uint8_t> buf;
    const std::uint64_t perRead =
        std::max<std::uint64_t>(1, kLostDirectoryReadBytes / clusterBytes);
    while (d.sectors.size() + p.spc <= maxSectors && !stop.stop_requested()) {
        const std::uint64_t lastSector = d.sectors.back();
        if (lastSector < p.cluster0Start || d.bytes.size() < clusterBytes) return;
        const auto last = static_cast<std::uint32_t>((lastSector - p.cluster0Start) / p.spc);
        // A chain that the FAT still links (or ends) is whole; a last entry slot left empty
        // means the directory ended in this cluster.
        if (auto link = fat.entry(last); link && *link != 0) return;
        if (d.bytes[d.bytes.size() - kDirEntrySize] == 0) return;
        const ByteSpan tail = ByteSpan(d.bytes).last(static_cast<std::size_t>(clusterBytes));
        const std::optional<std::uint32_t> after = clusterAfterLastEntry(tail, clusterBytes, fat32);
        std::vector<std::uint32_t> candidates;
        if (after) candidates.push_back(*after);
        candidates.push_back(last + 1);
        bool grown = false;
        buf.resize(static_cast<std::size_t>(clusterBytes));
        for (std::uint32_t c : candidates) {
            if (!usable(c)) continue;
            auto got = reader.read(p.clusterSector(c), MutableByteSpan(buf));
            if (!got || *got < clusterBytes) continue;
            // The entry first: the file it lists was given the cluster right after it.
            const auto first = entriesOnly(ByteSpan(buf), fat32);
            if (!first || *first != c + 1 || !continuesEntries(tail, ByteSpan(buf))) continue;
            take(c, ByteSpan(buf));
            grown = true;
            break;
        }
        if (grown) continue;
        if (!after) return;
        // The data first: the next file's data starts where the last one's ended, and the
        // cluster that lists it lies past that data.
        const std::uint32_t dataStart = *after;
        const std::uint64_t reach = dataStart + kLostDirectoryReach / clusterBytes;
        for (std::uint64_t c = dataStart + 1; c < reach && !grown && !stop.stop_requested();) {
            if (count != 0 && c > count + 1) break;
            const std::uint64_t n = std::min<std::uint64_t>(perRead, reach - c);
            buf.resize(static_cast<std::size_t>(n * clusterBytes));
            auto got =
                reader.read(p.clusterSector(static_cast<std::uint32_t>(c)), MutableByteSpan(buf));
            const std::uint64_t whole = got ? *got / clusterBytes : 0;
            if (whole == 0) break;
            for (std::uint64_t k = 0; k < whole; ++k) {
                const ByteSpan one =
                    ByteSpan(buf).subspan(static_cast<std::size_t>(k * clusterBytes),
                                          static_cast<std::size_t>(clusterBytes));
                // Most clusters are file data: one look at their first entry rules them out.
                if (one[0] == 0 || one[11] & 0xC0) continue;
                const auto first = entriesOnly(one, fat32);
                if (!first || *first != dataStart || !usable(c + k) || !continuesEntries(tail, one))
                    continue;
                take(static_cast<std::uint32_t>(c + k), one);
                grown = true;
                break;
            }
            c += whole;
        }
        if (!grown) return;
    }
}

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
    if (cluster >= 2) followLostClusters(reader, p, d, stop);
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
