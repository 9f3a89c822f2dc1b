// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/exfat_directory.h"

#include <algorithm>
#include <unordered_set>

#include "fs/allocation_map.h"
#include "fs/fat_reader.h"

namespace pellorin {

namespace {

std::uint64_t clusterBytesOf(const FsParams& p) {
    return std::uint64_t{p.spc} * kSectorSize;
}

// One past the last cluster number of the heap.
std::uint64_t heapEndCluster(const FsParams& p) {
    return clusterCount(p) + 2;
}

bool validCluster(const FsParams& p, std::uint64_t c) {
    return c >= 2 && c < heapEndCluster(p);
}

bool hasEndEntry(ByteSpan bytes) {
    for (std::size_t off = 0; off + kExfatEntrySize <= bytes.size(); off += kExfatEntrySize)
        if (bytes[off] == exfattype::kEnd) return true;
    return false;
}

bool isFileEntry(std::uint8_t type) {
    return (type | kExfatInUse) == exfattype::kFile;
}

// How far past a folder's last file a cluster that goes on with its cut entry set is looked
// for.
constexpr std::uint64_t kLostDirectoryReach = 32ull << 20;
constexpr std::uint64_t kLostDirectoryReadBytes = 1ull << 20;

// What the last cluster read of a directory says about the cluster that followed it.
struct DirectoryTail {
    bool ended = false;                    // an end entry: the directory stops here
    std::optional<std::size_t> cutAt;      // offset of an entry set that runs past the cluster
    std::optional<std::uint32_t> cutFile;  // first cluster of that set's file, when known
    std::optional<std::uint64_t> dataEnd;  // cluster just past the last listed file's data
};

DirectoryTail readTail(ByteSpan bytes, std::size_t tailStart, std::uint64_t cb) {
    DirectoryTail t;
    for (std::size_t off = tailStart; off + kExfatEntrySize <= bytes.size();) {
        const std::uint8_t type = bytes[off];
        if (type == exfattype::kEnd) {
            t.ended = true;
            return t;
        }
        // Secondary entries at the start are the end of a set the cluster before began.
        if (!isFileEntry(type)) {
            off += kExfatEntrySize;
            continue;
        }
        const std::size_t end = off + (1 + std::size_t{bytes[off + 1]}) * kExfatEntrySize;
        if (end > bytes.size()) {
            t.cutAt = off;
            const std::size_t stream = off + kExfatEntrySize;
            if (stream + kExfatEntrySize <= bytes.size() &&
                (bytes[stream] | kExfatInUse) == exfattype::kStream)
                if (const std::uint32_t f = le32(bytes, stream + 20); f >= 3) t.cutFile = f;
            return t;
        }
        if (auto set = parseExfatEntrySet(bytes, off); set && set->firstCluster >= 2) {
            // A folder made here took one cluster then; its later ones came after.
            const std::uint64_t span =
                set->isDirectory() ? 1
                                   : std::max<std::uint64_t>(1, (set->dataLength + cb - 1) / cb);
            t.dataEnd = set->firstCluster + span;
        }
        off = end;
    }
    return t;
}

// Whether `next`, read from cluster `at`, goes on where the directory read so far stops: it
// completes the set cut at the end with the checksum holding, or, with no set cut, begins
// with a whole set whose file's data follows it directly (its entry was written when the
// folder grew, its data right after).
bool continuesDirectory(ByteSpan bytes, const DirectoryTail& t, ByteSpan next, std::uint64_t at) {
    if (next.size() < 2 * kExfatEntrySize) return false;
    if (t.cutAt) {
        if (isFileEntry(next[0])) return false;
        std::vector<std::uint8_t> joined(bytes.begin() + static_cast<std::ptrdiff_t>(*t.cutAt),
                                         bytes.end());
        joined.insert(joined.end(), next.begin(), next.end());
        const auto set = parseExfatEntrySet(ByteSpan(joined), 0);
        return set && set->complete && set->checksumOk;
    }
    if (!isFileEntry(next[0])) return false;
    const auto set = parseExfatEntrySet(next, 0);
    return set && set->complete && set->checksumOk && set->firstCluster == at + 1;
}

// A directory with a FAT chain whose chain is gone (a quick format zeroed the FAT) holds more
// clusters than the chain gives: its length says how many. Each cluster that follows is taken
// only where the evidence names it: the rest of an entry set cut at the end of the last one,
// or a whole set in the cluster next-free allocation gave the folder when it grew (past the
// data of the last file it lists, or right after its last cluster). The first cluster that
// cannot be found ends the directory: a wrong guess would list another folder's files.
void followLostDirectoryClusters(SectorReader& reader, const FsParams& p, std::size_t needed,
                                 ExfatDirectoryBytes& d, std::uint64_t& budget,
                                 std::stop_token stop) {
    const std::uint64_t cb = clusterBytesOf(p);
    FatEntryReader fat(reader, p);
    std::unordered_set<std::uint32_t> taken(d.clusters.begin(), d.clusters.end());
    auto usable = [&](std::uint64_t c) {
        if (!validCluster(p, c) || taken.count(static_cast<std::uint32_t>(c))) return false;
        const auto link = fat.entry(static_cast<std::uint32_t>(c));
        return !link || *link == 0;
    };
    auto take = [&](std::uint64_t c, ByteSpan bytes) {
        taken.insert(static_cast<std::uint32_t>(c));
        d.clusters.push_back(static_cast<std::uint32_t>(c));
        d.bytes.insert(d.bytes.end(), bytes.begin(), bytes.end());
    };
    std::vector<std::uint8_t> buf;
    while (d.clusters.size() < needed && !stop.stop_requested()) {
        const std::uint32_t last = d.clusters.back();
        // A chain the FAT still links or ends is whole as it stands.
        if (const auto link = fat.entry(last); link && *link != 0) return;
        const ByteSpan bytes(d.bytes);
        const DirectoryTail t = readTail(bytes, bytes.size() - static_cast<std::size_t>(cb), cb);
        if (t.ended) return;
        std::vector<std::uint64_t> candidates;
        if (t.cutFile) candidates.push_back(*t.cutFile - 1ull);
        if (t.dataEnd) candidates.push_back(*t.dataEnd);
        candidates.push_back(last + 1ull);
        bool grown = false;
        buf.resize(static_cast<std::size_t>(cb));
        for (std::uint64_t c : candidates) {
            if (!usable(c)) continue;
            if (!reader.readFull(p.clusterSector(static_cast<std::uint32_t>(c)),
                                 MutableByteSpan(buf)))
                continue;
            if (!continuesDirectory(bytes, t, ByteSpan(buf), c)) continue;
            take(c, ByteSpan(buf));
            grown = true;
            break;
        }
        if (grown) continue;
        // A cut set whose cluster lies further on (files of other folders written in
        // between): its checksum over both pieces is what links it.
        if (!t.cutAt) return;
        const std::uint64_t from = t.dataEnd ? *t.dataEnd : last + 1ull;
        const std::uint64_t reach =
            std::min<std::uint64_t>(from + kLostDirectoryReach / cb, heapEndCluster(p));
        const std::uint64_t perRead = std::max<std::uint64_t>(1, kLostDirectoryReadBytes / cb);
        for (std::uint64_t c = from;
             c < reach && !grown && budget >= cb && !stop.stop_requested();) {
            const std::uint64_t n = std::min({perRead, reach - c, budget / cb});
            buf.resize(static_cast<std::size_t>(n * cb));
            const auto got =
                reader.read(p.clusterSector(static_cast<std::uint32_t>(c)), MutableByteSpan(buf));
            const std::uint64_t whole = got ? *got / cb : 0;
            if (whole == 0) break;
            budget -= whole * cb;
            for (std::uint64_t k = 0; k < whole; ++k) {
                const ByteSpan one = ByteSpan(buf).subspan(static_cast<std::size_t>(k * cb),
                                                           static_cast<std::size_t>(cb));
                // Most clusters are file data: one look at the first byte rules them out.
                const std::uint8_t type = one[0] | kExfatInUse;
                if (type != exfattype::kStream && type != exfattype::kName) continue;
                if (!usable(c + k) || !continuesDirectory(bytes, t, one, c + k)) continue;
                const std::vector<std::uint8_t> keep(one.begin(), one.end());
                take(c + k, ByteSpan(keep));
                grown = true;
                break;
            }
            c += whole;
        }
        if (!grown) return;
    }
}

}  // namespace

std::vector<std::uint32_t> exfatClusters(SectorReader& reader, const FsParams& p,
                                         const ExfatAllocation& a, std::stop_token stop) {
    std::vector<std::uint32_t> out;
    if (p.spc == 0 || !validCluster(p, a.firstCluster)) return out;
    const std::uint64_t cb = clusterBytesOf(p);
    const std::uint64_t needed = (a.dataLength + cb - 1) / cb;
    if (!a.noFatChain) {
        const ClusterChain chain = EnumerateChain(reader, p, a.firstCluster, stop);
        if (a.dataLength == 0 || chain.count() >= needed) {
            const std::size_t n = a.dataLength == 0 ? chain.count() : needed;
            out.assign(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(n));
            return out;
        }
    }
    const std::uint64_t last = std::min<std::uint64_t>(
        a.firstCluster + std::max<std::uint64_t>(needed, 1), heapEndCluster(p));
    for (std::uint64_t c = a.firstCluster; c < last; ++c)
        out.push_back(static_cast<std::uint32_t>(c));
    return out;
}

ExfatBitmapReader::ExfatBitmapReader(SectorReader& reader, const FsParams& p, std::stop_token stop)
    : reader_(reader), params_(p) {
    const ExfatDirectoryBytes root = readExfatDirectory(
        reader, p, ExfatAllocation{static_cast<std::uint32_t>(p.rootStart), 0, false}, stop);
    const auto entry = findExfatBitmapEntry(ByteSpan(root.bytes.data(), root.bytes.size()));
    // One bit per cluster: a bitmap longer than the heap needs is damaged.
    if (!entry || entry->length == 0 || entry->length > clusterCount(p) / 8 + 1) return;
    length_ = entry->length;
    clusters_ =
        exfatClusters(reader, p, ExfatAllocation{entry->firstCluster, length_, false}, stop);
}

std::optional<bool> ExfatBitmapReader::inUse(std::uint32_t cluster) {
    if (cluster < 2 || clusters_.empty()) return std::nullopt;
    const std::uint64_t bit = cluster - 2ull;
    const std::uint64_t byte = bit / 8;
    if (byte >= length_) return std::nullopt;
    const std::uint64_t index = byte / kSectorSize;
    if (index != sectorIndex_) {
        sectorIndex_ = UINT64_MAX;
        const std::uint64_t perCluster = params_.spc;
        if (perCluster == 0 || index / perCluster >= clusters_.size()) return std::nullopt;
        sector_.assign(kSectorSize, 0);
        const std::uint64_t sector =
            params_.clusterSector(clusters_[index / perCluster]) + index % perCluster;
        if (!reader_.readFull(sector, MutableByteSpan(sector_))) return std::nullopt;
        sectorIndex_ = index;
    }
    return (sector_[static_cast<std::size_t>(byte % kSectorSize)] >> (bit % 8) & 1u) != 0;
}

std::vector<std::uint32_t> exfatDeletedFileClusters(SectorReader& reader, const FsParams& p,
                                                    const ExfatAllocation& a,
                                                    std::stop_token stop) {
    if (p.spc == 0 || !validCluster(p, a.firstCluster) || a.dataLength == 0) return {};
    const std::uint64_t cb = clusterBytesOf(p);
    const std::uint64_t needed = (a.dataLength + cb - 1) / cb;
    if (!a.noFatChain) {
        const ClusterChain chain = EnumerateChain(reader, p, a.firstCluster, stop);
        if (chain.count() >= needed)
            return {chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(needed)};
    }
    ExfatBitmapReader bitmap(reader, p, stop);
    return deletedFileClusters(
        a.firstCluster, needed, heapEndCluster(p), [&](std::uint32_t c) { return bitmap.inUse(c); },
        stop);
}

std::uint64_t ExfatDirectoryBytes::sectorOf(const FsParams& p, std::size_t offset) const {
    const std::uint64_t cb = clusterBytesOf(p);
    const std::size_t index = static_cast<std::size_t>(offset / cb);
    if (index >= clusters.size()) return 0;
    return p.clusterSector(clusters[index]) + (offset % cb) / kSectorSize;
}

ExfatDirectoryBytes readExfatDirectory(SectorReader& reader, const FsParams& p,
                                       const ExfatAllocation& a, std::stop_token stop,
                                       std::uint64_t* searchBudget) {
    ExfatDirectoryBytes d;
    const std::uint64_t cb = clusterBytesOf(p);
    if (cb == 0 || cb > kExfatMaxDirectoryBytes) return d;
    const std::size_t maxClusters = static_cast<std::size_t>(kExfatMaxDirectoryBytes / cb);
    const std::size_t needed = static_cast<std::size_t>(
        std::min<std::uint64_t>((a.dataLength + cb - 1) / cb, maxClusters));
    // With a FAT chain shorter than the length, the clusters that follow are looked for by
    // what they hold, not taken as consecutive: a folder grows wherever the next free cluster
    // was.
    bool lost = false;
    if (!a.noFatChain && needed > 1 && validCluster(p, a.firstCluster)) {
        const ClusterChain chain = EnumerateChain(reader, p, a.firstCluster, stop);
        if (chain.count() < needed) {
            d.clusters.assign(chain.begin(), chain.end());
            lost = true;
        }
    }
    if (!lost) d.clusters = exfatClusters(reader, p, a, stop);
    if (d.clusters.size() > maxClusters) d.clusters.resize(maxClusters);
    auto readCluster = [&](std::size_t i) {
        // A cluster that cannot be read stays zero: an end entry, so parsing stops there.
        MutableByteSpan dst = MutableByteSpan(d.bytes).subspan(i * cb, cb);
        (void)reader.read(p.clusterSector(d.clusters[i]), dst);
    };
    d.bytes.assign(d.clusters.size() * cb, 0);
    for (std::size_t i = 0; i < d.clusters.size() && !stop.stop_requested(); ++i) readCluster(i);
    if (lost && !d.clusters.empty()) {
        std::uint64_t own = kExfatLostClusterSearchBytes;
        followLostDirectoryClusters(reader, p, needed, d, searchBudget ? *searchBudget : own, stop);
    }

    const bool lengthKnown = a.dataLength != 0;
    if (lengthKnown || d.clusters.size() != 1) return d;
    // A lone cluster without an end entry: the directory may go on in the next clusters.
    while (d.clusters.size() < maxClusters && !stop.stop_requested() &&
           !hasEndEntry(ByteSpan(d.bytes).last(cb))) {
        const std::uint64_t next = std::uint64_t{d.clusters.back()} + 1;
        if (!validCluster(p, next)) break;
        std::vector<std::uint8_t> probe(cb);
        if (!reader.readFull(p.clusterSector(static_cast<std::uint32_t>(next)), probe)) break;
        // The run goes on where the next cluster begins with an entry of a set (a set may
        // straddle the boundary, so a stream or name entry counts too).
        const std::uint8_t t = probe[0] | kExfatInUse;
        if (t != exfattype::kFile && t != exfattype::kStream && t != exfattype::kName) break;
        d.clusters.push_back(static_cast<std::uint32_t>(next));
        d.bytes.insert(d.bytes.end(), probe.begin(), probe.end());
    }
    return d;
}

ExfatAllocation exfatDirectoryAllocation(
    SectorReader& reader, const FsParams& p, const ResultTree& tree, TreeItemId item,
    std::stop_token stop, std::unordered_map<TreeItemId, ListContext::FolderExtent>* known) {
    using Extent = ListContext::FolderExtent;
    const ExfatAllocation root{static_cast<std::uint32_t>(p.rootStart), 0, false};
    const RecoveredNode* node = tree.nodeOf(item);
    if (!node) return root;
    std::unordered_map<TreeItemId, Extent> local;
    std::unordered_map<TreeItemId, Extent>& cache = known ? *known : local;
    auto allocationOf = [](const Extent& e) {
        return ExfatAllocation{e.firstCluster, e.dataLength, e.contiguous};
    };
    if (auto hit = cache.find(item); hit != cache.end()) return allocationOf(hit->second);

    // The way down: from the nearest folder already placed (or the top) to this one.
    std::vector<TreeItemId> path;
    Extent current{root.firstCluster, 0, false, true};
    for (TreeItemId at = item; at != kNoTreeItem && path.size() < 4096; at = tree.parentOf(at)) {
        if (auto hit = cache.find(at); hit != cache.end()) {
            current = hit->second;
            break;
        }
        if (!tree.nodeOf(at)) break;
        path.push_back(at);
    }
    std::reverse(path.begin(), path.end());
    for (TreeItemId step : path) {
        if (cache.count(step)) {
            current = cache[step];
            continue;
        }
        const RecoveredNode* self = tree.nodeOf(step);
        const TreeItemId parent = tree.parentOf(step);
        // The folders placed from one read of the parent: this one and its siblings of the
        // same volume (a Deep Search root holds folders of several).
        std::vector<TreeItemId> placed{step};
        if (parent != kNoTreeItem)
            for (TreeItemId sib : tree.childrenOf(parent)) {
                const RecoveredNode* n = tree.nodeOf(sib);
                if (sib != step && n && n->fsKey == self->fsKey && !cache.count(sib))
                    placed.push_back(sib);
            }
        // A live set describes the directory as it is; a deleted one only as it was.
        std::unordered_map<std::uint32_t, std::pair<Extent, bool>> named;
        // A folder no entry names (a Deep Search find) still lists its subfolders with their
        // lengths; only PXT_Miscellaneous has no clusters to read.
        const bool readable = current.named || (current.firstCluster != kMiscellaneousCluster &&
                                                validCluster(p, current.firstCluster));
        if (readable) {
            const ExfatDirectoryBytes d =
                readExfatDirectory(reader, p, allocationOf(current), stop);
            for (const ExfatEntrySet& set : parseExfatDirectory(d.bytes).sets) {
                if (!set.isDirectory()) continue;
                auto& [extent, live] = named[set.firstCluster];
                if (live) continue;
                extent = {set.firstCluster, set.dataLength, set.noFatChain, true};
                live = !set.deleted;
            }
        }
        for (TreeItemId folder : placed) {
            const RecoveredNode* n = tree.nodeOf(folder);
            auto it = named.find(n->selfCluster);
            if (readable && n->selfCluster != kMiscellaneousCluster && it != named.end())
                cache[folder] = it->second.first;
            else
                cache[folder] = Extent{n->selfCluster, 0, false, false};
        }
        current = cache[step];
    }
    return allocationOf(cache.count(item) ? cache[item]
                                          : Extent{node->selfCluster, 0, false, false});
}

}  // namespace pellorin
