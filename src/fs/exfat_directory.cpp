// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/exfat_directory.h"

#include <algorithm>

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
                                       const ExfatAllocation& a, std::stop_token stop) {
    ExfatDirectoryBytes d;
    const std::uint64_t cb = clusterBytesOf(p);
    if (cb == 0 || cb > kExfatMaxDirectoryBytes) return d;
    const std::size_t maxClusters = static_cast<std::size_t>(kExfatMaxDirectoryBytes / cb);
    d.clusters = exfatClusters(reader, p, a, stop);
    if (d.clusters.size() > maxClusters) d.clusters.resize(maxClusters);
    auto readCluster = [&](std::size_t i) {
        // A cluster that cannot be read stays zero: an end entry, so parsing stops there.
        MutableByteSpan dst = MutableByteSpan(d.bytes).subspan(i * cb, cb);
        (void)reader.read(p.clusterSector(d.clusters[i]), dst);
    };
    d.bytes.assign(d.clusters.size() * cb, 0);
    for (std::size_t i = 0; i < d.clusters.size() && !stop.stop_requested(); ++i) readCluster(i);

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
        if (current.named) {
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
            if (current.named && n->selfCluster != kMiscellaneousCluster && it != named.end())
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
