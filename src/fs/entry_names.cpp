#include "fs/entry_names.h"

#include <algorithm>
#include <set>

#include "fs/fat_directory.h"
#include "fs/fat_reader.h"
#include "fs/volume_locator.h"

namespace pellorin {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxDirectories = 100000;
constexpr std::size_t kMaxEntries = 2000000;

struct Walk {
    SectorReader& reader;
    const FsParams& params;
    FirstClusterNames& names;
    std::set<std::uint32_t> seen;
    std::size_t directories = 0;
    std::size_t entries = 0;

    void directory(std::uint32_t cluster, const std::vector<std::string>& folders, int depth,
                   bool deletedDir) {
        if (depth > kMaxDepth || ++directories > kMaxDirectories) return;
        if (!seen.insert(cluster).second) return;
        std::vector<std::uint64_t> sectors = directorySectors(reader, params, cluster);
        // A deleted directory's chain is gone: only its first cluster is known to be its own.
        if (deletedDir && sectors.size() > params.spc) sectors.resize(params.spc);
        std::vector<std::uint8_t> bytes(sectors.size() * kSectorSize);
        std::vector<bool> readOk(sectors.size());
        for (std::size_t i = 0; i < sectors.size(); ++i)
            readOk[i] = reader.readFull(
                sectors[i], MutableByteSpan(bytes.data() + i * kSectorSize, kSectorSize));
        const PreviousSectorFn previous = [&](std::uint64_t s,
                                              MutableByteSpan out) -> std::optional<std::uint64_t> {
            auto it = std::find(sectors.begin(), sectors.end(), s);
            if (it == sectors.begin() || it == sectors.end() || out.size() < kSectorSize)
                return std::nullopt;
            const std::size_t i = static_cast<std::size_t>(it - sectors.begin()) - 1;
            if (!readOk[i]) return std::nullopt;
            std::copy_n(bytes.data() + i * kSectorSize, kSectorSize, out.data());
            return sectors[i];
        };
        const std::uint64_t area = params.totalSectors * kSectorSize;
        struct Child {
            std::uint32_t cluster;
            std::string name;
            bool deleted;
        };
        std::vector<Child> children;
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            if (!readOk[i]) continue;
            const ByteSpan sector(bytes.data() + i * kSectorSize, kSectorSize);
            for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
                if (++entries > kMaxEntries) return;
                const DecodedEntry d = DecodeEntry(sector, e, sectors[i], false, params.isFat32(),
                                                   EntryCheck::VariantB, area, previous);
                if (d.outcome == DecodedEntry::Outcome::End) {
                    i = sectors.size();
                    break;
                }
                if (d.outcome != DecodedEntry::Outcome::Named || d.isLabel || d.firstCluster < 2)
                    continue;
                if (d.isDirectory()) {
                    children.push_back({d.firstCluster, d.name, d.deleted});
                } else if (d.size > 0) {
                    names.add(params.clusterSector(d.firstCluster),
                              NamedEntry{folders, d.name, d.deleted || deletedDir});
                }
            }
        }
        for (const auto& c : children) {
            std::vector<std::string> sub = folders;
            sub.push_back(c.name);
            directory(c.cluster, sub, depth + 1, c.deleted || deletedDir);
        }
    }
};

}  // namespace

void FirstClusterNames::add(std::uint64_t sector, NamedEntry entry) {
    auto [it, fresh] = bySector_.try_emplace(sector, entry);
    if (!fresh && it->second.deleted && !entry.deleted) it->second = std::move(entry);
}

const NamedEntry* FirstClusterNames::find(std::uint64_t sector) const {
    auto it = bySector_.find(sector);
    return it == bySector_.end() ? nullptr : &it->second;
}

FirstClusterNames readFirstClusterNames(SectorReader& reader) {
    FirstClusterNames names;
    for (const auto& v : locateVolumes(reader)) {
        if (!isFatKind(v.kind)) continue;
        auto params = ValidateFat(reader, FatVolume{v.kind, v.start, v.sectors});
        if (!params) continue;
        Walk walk{reader, *params, names, {}, 0, 0};
        walk.directory(0, {}, 0, false);
    }
    return names;
}

}  // namespace pellorin
