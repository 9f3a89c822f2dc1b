// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that save nothing of what they found must never end as a success: a file system cut off
// after its boot region, a source whose every sector is unreadable, a partition of no sectors,
// a log loaded against its image after the image was cut short, a log whose entries were
// changed so that they point at nothing the medium holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "log/log_format.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSuccess = "Recovered data has been saved successfully.";

std::size_t filesUnder(const fs::path& dir) {
    std::size_t n = 0;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

void expectFailedSave(const test::CliRun& r, const fs::path& out, const char* what) {
    EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find(kSuccess), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(filesUnder(out), 0u) << what;
}

TEST(NothingSaved, IsNeverReportedAsSuccess) {
    test::TempDir dir;
    const std::string exfat = test::imagePath("exfat_card");
    const std::string fat16 = test::imagePath("sample_card", {"fat16"});
    ASSERT_FALSE(exfat.empty());
    ASSERT_FALSE(fat16.empty());

    // The exFAT volume ends 152 sectors in: its boot region is whole, its root directory gone.
    const fs::path cut = dir / "exfat-cut.img";
    fs::copy_file(exfat, cut);
    fs::resize_file(cut, 2200 * 512);
    const test::CliRun cutRun =
        test::runCli({"basic", cut.string(), "--out", (dir / "cut").string()});
    expectFailedSave(cutRun, dir / "cut", "exFAT cut after its boot region");
    EXPECT_NE(cutRun.out.find("Nothing was saved: the selection holds no file"), std::string::npos)
        << cutRun.out;
    EXPECT_NE(cutRun.err.find("The medium ends at sector 2200"), std::string::npos) << cutRun.err;

    // A ddrescue map that rescued nothing: zeros in the shape of a file are not saved.
    const fs::path map = dir / "nothing.map";
    std::ofstream(map) << "# Mapfile\n0x0 ? 1\n0x0 0x" << std::hex << fs::file_size(fat16)
                       << " -\n";
    const test::CliRun unread =
        test::runCli({"basic", fat16, "--map", map.string(), "--out", (dir / "unread").string()});
    expectFailedSave(unread, dir / "unread", "every sector unreadable");
    EXPECT_NE(unread.out.find("none of its sectors could be read from the source"),
              std::string::npos)
        << unread.out;

    // Partition 1 with no sectors in its table entry.
    const fs::path empty = dir / "empty-partition.img";
    fs::copy_file(fat16, empty);
    {
        std::fstream f(empty, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(446 + 12);
        const char zero[4] = {};
        f.write(zero, 4);
    }
    expectFailedSave(test::runCli({"basic", empty.string(), "--out", (dir / "empty").string()}),
                     dir / "empty", "partition of no sectors");

    // A log saved from the whole image, loaded after the image lost its data area.
    const fs::path card = dir / "card.img";
    fs::copy_file(fat16, card);
    const std::string log = (dir / "card.RMX").string();
    ASSERT_EQ(test::runCli({"basic", card.string(), "--log", log, "--list"}).exitCode, 0);
    fs::resize_file(card, 2344 * 512);
    expectFailedSave(test::runCli({"load-log", log, "--source", card.string(), "--out",
                                   (dir / "loaded").string()}),
                     dir / "loaded", "log of an image cut short since");
}

// A log that still loads, but whose folders were changed to point at clusters the volume does
// not have (past its end, or FAT16's end-of-chain values): the tree lists, and nothing can be
// saved from under DCIM.
TEST(NothingSaved, FromALogWhoseEntriesPointAtNothing) {
    test::TempDir dir;
    const std::string fat16 = test::imagePath("sample_card", {"fat16"});
    ASSERT_FALSE(fat16.empty());
    const fs::path log = dir / "card.RMX";
    ASSERT_EQ(test::runCli({"basic", fat16, "--log", log.string(), "--list"}).exitCode, 0);
    const auto bytes = test::readFileBytes(log);
    const auto original = decodeRecoveryLog(ByteSpan(bytes.data(), bytes.size()));
    ASSERT_TRUE(original) << original.error().message;
    ASSERT_GT(original->tree.size(), 2u);

    for (const std::uint32_t cluster : {0xFFFFFF0u, 0xFFF8u, 0xFFFFu}) {
        SCOPED_TRACE(cluster);
        RecoveryLog mutant = *original;
        for (std::size_t i = 1; i < mutant.tree.size(); ++i)
            mutant.tree[i].record.selfCluster = cluster;
        const fs::path changed = dir / ("changed-" + std::to_string(cluster) + ".RMX");
        std::ofstream(changed, std::ios::binary) << encodeRecoveryLog(mutant);
        const fs::path out = dir / ("out-" + std::to_string(cluster));
        const test::CliRun r = test::runCli({"load-log", changed.string(), "--source", fat16,
                                             "--out", out.string(), "--only", "Root/DCIM"});
        expectFailedSave(r, out, "log whose entries point at nothing");
        EXPECT_NE(r.out.find("Nothing was saved"), std::string::npos) << r.out << r.err;
    }
}

}  // namespace
}  // namespace pellorin
