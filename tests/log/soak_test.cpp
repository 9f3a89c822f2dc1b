// SPDX-License-Identifier: GPL-3.0-or-later
// A long session in one process: the card is searched, saved, logged and loaded again a few
// hundred times. Memory and open descriptors stay where the first rounds left them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fs/volume_locator.h"
#include "log/log_session.h"
#include "platform/file_source.h"
#include "save/save_selection.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Resident memory in KiB (/proc/self/statm counts pages).
std::uint64_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
}

TEST(Soak, SearchSaveLogAndLoadAgainHundredsOfTimesWithoutGrowing) {
    const std::string image = test::imagePath("sample_card", {"fat32"});
    ASSERT_FALSE(image.empty());
    auto src = FileSectorSource::open(image);
    ASSERT_TRUE(src.ok());
    SectorReader probe(std::move(src.value()));
    const auto volumes = locateVolumes(probe);
    ASSERT_FALSE(volumes.empty());
    const LocatedVolume volume = volumes.front();
    test::TempDir dir;
    const std::string log = (dir / "scan.RMX").string();

    std::size_t fdsAfterWarmUp = 0;
    std::uint64_t memoryAfterWarmUp = 0;
    constexpr int kRounds = 300, kWarmUp = 30;
    for (int round = 0; round < kRounds; ++round) {
        test::RecordingReporter reporter;
        test::ScriptedDecisions decisions;
        Session scanned;
        scanned.selection.drivePath = image;
        scanned.selection.fsKind = volume.kind;
        scanned.selection.range = {volume.start, volume.start + volume.sectors};
        scanned.selection.totalSectors = probe.totalSectors();
        JobContext job = scanned.makeJob(reporter, decisions);
        auto searched = runBasicSearch(scanned, job);
        ASSERT_TRUE(searched.ok() && searched->paramsFound) << round;

        // Every tenth round saves the whole card; the others one folder.
        const fs::path out = dir / "out";
        SaveRequest request;
        request.destination = out.string();
        if (round % 10 != 0) request.folders = {scanned.tree.findByPath("Root/DCIM/100CAMRA")};
        auto saved = saveSelection(scanned, request, job);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        ASSERT_TRUE(saved->complete()) << round;
        fs::remove_all(out);

        LogSourceInfo info;
        info.sourceKind = "Physical";
        info.wholeDiskPicked = true;
        info.diskIdentity = "Soak Card|1";
        info.diskNumber = 1;
        info.partitionNumber = 1;
        ASSERT_TRUE(saveRecoveryLog(scanned, info, log).ok());
        Session loaded;
        LogLoadOptions options;
        options.disks = {{"Soak Card|1", image}};
        JobContext loadJob = loaded.makeJob(reporter, decisions);
        const LogLoadResult r = loadRecoveryLog(log, loaded, options, loadJob);
        ASSERT_EQ(r.outcome, LogLoadOutcome::Loaded) << r.message;
        ASSERT_EQ(loaded.nodes.size(), scanned.nodes.size());

        if (round == kWarmUp) {
            fdsAfterWarmUp = openDescriptors();
            memoryAfterWarmUp = residentKiB();
        }
    }
    EXPECT_EQ(openDescriptors(), fdsAfterWarmUp);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer holds freed memory back on purpose
    // Allocators keep some room; a leak of one result per round would be tens of MiB.
    EXPECT_LT(residentKiB(), memoryAfterWarmUp + 8 * 1024)
        << "after warm-up " << memoryAfterWarmUp << " KiB";
#else
    (void)memoryAfterWarmUp;
#endif
}

}  // namespace
}  // namespace pellorin
