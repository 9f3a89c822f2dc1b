// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_analysis.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

namespace pellorin {

namespace {

constexpr std::array<std::uint32_t, 8> kClusterSizes{1, 2, 4, 8, 16, 32, 64, 128};
constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();
// Progress is reported every this many directories, so the callback never dominates.
constexpr std::size_t kProgressStride = 4096;

int clusterSizeSlot(std::uint64_t spc) {
    for (std::size_t k = 0; k < kClusterSizes.size(); ++k)
        if (kClusterSizes[k] == spc) return static_cast<int>(k);
    return -1;
}

// For each legal cluster size K: directories grouped by S - C * K (only where S >= C * K),
// each group holding row indices in ascending order. Kept as sorted (key, row) arrays: about
// 12 bytes per directory and cluster size, with no allocation per group.
class GridIndex {
  public:
    explicit GridIndex(const std::vector<DeepDirectory>& dirs) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
        entries.reserve(dirs.size());
        for (std::size_t k = 0; k < kClusterSizes.size(); ++k) {
            entries.clear();
            for (std::size_t r = 0; r < dirs.size(); ++r) {
                const std::uint64_t offset = std::uint64_t{dirs[r].selfCluster} * kClusterSizes[k];
                if (dirs[r].sector < offset) continue;
                entries.emplace_back(dirs[r].sector - offset, static_cast<std::uint32_t>(r));
            }
            std::sort(entries.begin(), entries.end());
            keys_[k].resize(entries.size());
            rows_[k].resize(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                keys_[k][i] = entries[i].first;
                rows_[k][i] = entries[i].second;
            }
        }
    }

    // Rows on the grid of cluster size slot k with cluster 0 at `c0`, ascending; may be empty.
    std::span<const std::uint32_t> group(std::size_t k, std::uint64_t c0) const {
        auto [lo, hi] = std::equal_range(keys_[k].begin(), keys_[k].end(), c0);
        return std::span<const std::uint32_t>(rows_[k]).subspan(
            static_cast<std::size_t>(lo - keys_[k].begin()), static_cast<std::size_t>(hi - lo));
    }

  private:
    std::array<std::vector<std::uint64_t>, 8> keys_;
    std::array<std::vector<std::uint32_t>, 8> rows_;
};

void assign(DeepDirectory& dir, std::uint32_t number, std::uint64_t c0) {
    dir.fileSystem = number;
    dir.cluster0Start = c0;
}

bool report(const AnalysisProgress& progress, std::uint64_t done, std::uint64_t total) {
    return !progress || progress(done, total);
}

}  // namespace

void confirmBootSectors(const std::vector<DeepFileSystem>& boots, std::vector<DeepDirectory>& dirs,
                        std::vector<DeepFileSystem>& fileSystems,
                        const AnalysisProgress& progress) {
    if (boots.empty() || dirs.empty()) return;
    const GridIndex index(dirs);
    const std::uint64_t total = std::uint64_t{boots.size()} * dirs.size();
    for (std::size_t b = 0; b < boots.size(); ++b) {
        if (!report(progress, std::uint64_t{b} * dirs.size(), total)) return;
        const DeepFileSystem& boot = boots[b];
        const std::uint64_t c0 = boot.cluster0Start;
        const std::uint64_t end = boot.totalSectors;
        std::uint32_t number = 0;
        auto fits = [&](const DeepDirectory& d) {
            return d.fileSystem == 0 && c0 <= d.sector && d.sector <= end &&
                   d.sector == c0 + std::uint64_t{d.selfCluster} * boot.spc;
        };
        auto join = [&](DeepDirectory& d) {
            if (number == 0) {
                fileSystems.push_back(boot);
                number = static_cast<std::uint32_t>(fileSystems.size());
            }
            assign(d, number, c0);
        };
        const int slot = clusterSizeSlot(boot.spc);
        if (slot >= 0) {
            for (std::uint32_t r : index.group(static_cast<std::size_t>(slot), c0))
                if (fits(dirs[r])) join(dirs[r]);
        } else {
            // A row restored from elsewhere with a cluster size the grid does not index.
            for (auto& d : dirs)
                if (fits(d)) join(d);
        }
    }
    report(progress, total, total);
}

void inferFileSystems(std::vector<DeepDirectory>& dirs, std::vector<DeepFileSystem>& fileSystems,
                      FsKind fsType, const AnalysisProgress& progress) {
    const std::size_t n = dirs.size();
    if (n < 2) return;
    const GridIndex index(dirs);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % kProgressStride == 0 && !report(progress, i, n)) return;
        const DeepDirectory& first = dirs[i];
        if (first.fileSystem != 0) continue;

        // The earliest partner over all cluster sizes; a pair has one K, (Sj - Si) / (Cj - Ci).
        std::size_t partner = kNoRow;
        std::size_t partnerSlot = 0;
        for (std::size_t k = 0; k < kClusterSizes.size(); ++k) {
            const std::uint64_t offset = std::uint64_t{first.selfCluster} * kClusterSizes[k];
            if (first.sector <= offset) continue;  // cluster 0 must lie after sector 0
            const auto& group = index.group(k, first.sector - offset);
            auto it = std::upper_bound(group.begin(), group.end(), static_cast<std::uint32_t>(i));
            for (; it != group.end() && *it < partner; ++it) {
                const DeepDirectory& d = dirs[*it];
                if (d.fileSystem == 0 && d.selfCluster > first.selfCluster) {
                    partner = *it;
                    partnerSlot = k;
                    break;
                }
            }
        }
        if (partner == kNoRow) continue;

        const std::uint32_t spc = kClusterSizes[partnerSlot];
        DeepFileSystem fs;
        fs.spc = spc;
        fs.cluster0Start = first.sector - std::uint64_t{first.selfCluster} * spc;
        fs.partType = fsType;
        fileSystems.push_back(fs);
        const auto number = static_cast<std::uint32_t>(fileSystems.size());
        for (std::uint32_t r : index.group(partnerSlot, fs.cluster0Start))
            if (dirs[r].fileSystem == 0) assign(dirs[r], number, fs.cluster0Start);
    }
    report(progress, n, n);
}

FatSearchWindow fatSearchWindow(const DeepFileSystem& fs) {
    // The FATs lie before the data area: within a few hundred sectors on FAT16, within tens of
    // thousands on FAT32 (its FATs grow with the volume and there is no fixed root area).
    const std::uint64_t reach = fs.isFat32() ? 30000 : 550;
    FatSearchWindow w;
    w.end = fs.cluster0Start;
    w.first = fs.cluster0Start > reach ? fs.cluster0Start - reach : 0;
    return w;
}

bool applyFatStarts(DeepFileSystem& fs, const std::vector<std::uint64_t>& fatStarts) {
    if (fatStarts.size() < 2 || fatStarts[1] <= fatStarts[0]) return false;
    fs.firstFat = fatStarts[0];
    fs.secondFat = fatStarts[1];
    const std::uint64_t spf = fs.secondFat - fs.firstFat;
    if (spf > std::numeric_limits<std::uint32_t>::max()) return false;
    fs.spf = static_cast<std::uint32_t>(spf);
    if (fs.isFat32()) {
        fs.rootStart = 2;
    } else {
        fs.rootStart = fs.secondFat + fs.spf;
        // The fixed root area fills the gap up to cluster 2.
        const std::uint64_t dataStart = fs.cluster0Start + 2ull * fs.spc;
        if (dataStart > fs.rootStart && dataStart - fs.rootStart <= 0xFFFF)
            fs.rootSectors = static_cast<std::uint32_t>(dataStart - fs.rootStart);
    }
    return true;
}

std::uint64_t inferredEndSector(const DeepFileSystem& fs, std::uint64_t mediumEnd) {
    if (fs.totalSectors != 0) return std::min(fs.totalSectors, mediumEnd);
    if (fs.spf == 0 || fs.spc == 0) return mediumEnd;
    // FAT12 packs two entries into three bytes.
    const std::uint64_t entriesPerSector = fs.isFat32()                   ? 128
                                           : fs.partType == FsKind::Fat12 ? 341
                                                                          : 256;
    const std::uint64_t clusters = std::uint64_t{fs.spf} * entriesPerSector;
    return std::min(fs.cluster0Start + clusters * fs.spc, mediumEnd);
}

}  // namespace pellorin
