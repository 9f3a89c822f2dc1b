#include "fs/exfat_directory.h"

#include <algorithm>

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

ExfatAllocation exfatDirectoryAllocation(SectorReader& reader, const FsParams& p,
                                         const ResultTree& tree, TreeItemId item,
                                         std::stop_token stop) {
    const ExfatAllocation root{static_cast<std::uint32_t>(p.rootStart), 0, false};
    const RecoveredNode* node = tree.nodeOf(item);
    if (!node) return root;
    // The way down: the items from the top to this one.
    std::vector<const RecoveredNode*> path;
    for (TreeItemId at = item; at != kNoTreeItem && path.size() < 4096; at = tree.parentOf(at)) {
        const RecoveredNode* n = tree.nodeOf(at);
        if (!n) break;
        path.push_back(n);
    }
    std::reverse(path.begin(), path.end());
    ExfatAllocation current = root;
    bool known = true;
    for (const RecoveredNode* step : path) {
        if (!known) break;
        known = false;
        if (step->selfCluster == kMiscellaneousCluster) break;
        const ExfatDirectoryBytes d = readExfatDirectory(reader, p, current, stop);
        for (const ExfatEntrySet& set : parseExfatDirectory(d.bytes).sets) {
            if (!set.isDirectory() || set.firstCluster != step->selfCluster) continue;
            current = {set.firstCluster, set.dataLength, set.noFatChain};
            known = true;
            // A live set describes the directory as it is; a deleted one only as it was.
            if (!set.deleted) break;
        }
    }
    if (known) return current;
    return {node->selfCluster, 0, false};
}

}  // namespace pellorin
