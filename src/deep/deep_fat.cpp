// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep/deep_fat.h"

#include <vector>

#include "deep/deep_analysis.h"
#include "deep/deep_records.h"

namespace pellorin {

namespace {

// Sectors read at once while looking for the FAT copies.
constexpr std::uint32_t kFatSearchReadSectors = 1024;

// First sectors of the two FAT copies: the first sectors in the window that begin F8 FF FF
// (the media byte and the reserved entry 1 of a FAT).
std::vector<std::uint64_t> findFatStarts(SectorReader& reader, const FatSearchWindow& window) {
    std::vector<std::uint64_t> starts;
    std::vector<std::uint8_t> buffer(std::size_t{kFatSearchReadSectors} * kSectorSize);
    for (std::uint64_t s = window.first; s < window.end && starts.size() < 2;) {
        const auto count = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(kFatSearchReadSectors, window.end - s));
        const MutableByteSpan unit(buffer.data(), std::size_t{count} * kSectorSize);
        auto got = reader.read(s, unit);
        if (got) {
            for (std::size_t i = 0; (i + 1) * kSectorSize <= *got && starts.size() < 2; ++i) {
                const std::uint8_t* p = unit.data() + i * kSectorSize;
                if (p[0] == 0xF8 && p[1] == 0xFF && p[2] == 0xFF) starts.push_back(s + i);
            }
        }
        s += count;
    }
    return starts;
}

// The window is at most 30000 sectors, so this runs after a Stop too.
void locateFats(SectorReader& reader, DeepFileSystem& fs) {
    if (fs.firstFat != 0) return;
    fs.readFatZero = true;
    applyFatStarts(fs, findFatStarts(reader, fatSearchWindow(fs)));
}

void writeBack(WorkingStore& dirStore, const std::vector<DeepDirectory>& dirs) {
    for (std::size_t r = 0; r < dirs.size(); ++r) {
        if (dirs[r].fileSystem == 0) continue;
        dirStore.setNumber(r, deepdircol::kFileSystem, dirs[r].fileSystem);
        dirStore.setNumber(r, deepdircol::kCluster0Start, dirs[r].cluster0Start);
    }
}

}  // namespace

std::size_t analyseFatFindings(JobContext& job, SectorReader& reader, WorkingStores& stores,
                               FsKind fsType, std::uint64_t mediumEnd) {
    WorkingStore& bootStore = stores.get(StoreId::BootSectors);
    WorkingStore& dirStore = stores.get(StoreId::DeepDir);
    WorkingStore& fsStore = stores.get(StoreId::FileSystems);
    fsStore.clear();

    const auto boots = readFileSystems(bootStore);
    auto dirs = readDeepDirs(dirStore);
    std::vector<DeepFileSystem> found;

    // A stopped scan is still analysed: Stop keeps what was found, and both phases take a
    // look-up per directory.
    auto progress = [&job](std::uint64_t done, std::uint64_t total) {
        job.progress(done, total);
        return true;
    };
    job.status(kDeepPhase1Status);
    confirmBootSectors(boots, dirs, found, progress);
    job.status(kDeepPhase2Status);
    inferFileSystems(dirs, found, fsType, progress);

    // Without any directory cluster the first boot sector alone stands for the file system.
    if (dirs.empty() && !boots.empty()) found.push_back(boots.front());

    job.status(kDeepFatSearchStatus);
    for (auto& fs : found) {
        locateFats(reader, fs);
        if (fs.isFat32()) {
            if (fs.rootStart == 0) fs.rootStart = 2;
        } else if (fs.rootSectors == 0 && fs.sector == 0) {
            fs.rootSectors = 32;  // the usual 512 root entries
        }
        fs.endSector = fs.totalSectors != 0 ? fs.totalSectors : inferredEndSector(fs, mediumEnd);
    }

    writeBack(dirStore, dirs);
    for (const auto& fs : found) fsStore.appendRow(fileSystemCells(fs));
    return found.size();
}

}  // namespace pellorin
