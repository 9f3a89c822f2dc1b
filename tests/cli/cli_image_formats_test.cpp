// SPDX-License-Identifier: GPL-3.0-or-later
// The sample card as an E01 set and as a split raw image recovers what the raw card does; a
// virtual machine's disk is refused with the way to convert it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

// Every file below `root` by its relative path, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> treeOf(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = test::readFileBytes(e.path());
    return files;
}

std::map<std::string, std::vector<std::uint8_t>> recovered(const std::string& source,
                                                           const fs::path& out) {
    auto r = runCli({"basic", source, "--out", out.string(), "--quiet", "--collisions", "skip"});
    EXPECT_EQ(r.exitCode, 0) << source << "\n" << r.err;
    return fs::exists(out) ? treeOf(out) : std::map<std::string, std::vector<std::uint8_t>>{};
}

TEST(CliImageFormats, E01AndSplitRawRecoverWhatTheRawCardDoes) {
    const fs::path dir = test::imageDir("sample_card");
    ASSERT_FALSE(dir.empty());
    const std::string raw = (dir / "image.img").string();
    test::TempDir tmp;
    const auto fromRaw = recovered(raw, tmp / "raw");
    ASSERT_GE(fromRaw.size(), 3u);

    // An E01 set in 32 MiB segments, as ewfacquire writes it from the card.
    const auto acquired =
        test::runShell("ewfacquire -u -q -t " + test::shellQuote((tmp / "card").string()) +
                       " -c none -S 33554432 -C case -D card -e tester -E 1 -N none " +
                       test::shellQuote(raw) + " 2>&1");
    if (acquired.exitCode == 127) GTEST_SKIP() << "ewfacquire is not installed";
    ASSERT_EQ(acquired.exitCode, 0) << acquired.out;
    ASSERT_TRUE(fs::exists(tmp / "card.E02")) << "several segments";
    EXPECT_EQ(recovered((tmp / "card.E01").string(), tmp / "e01"), fromRaw);
    auto parts = runCli({"partitions", (tmp / "card.E01").string()});
    EXPECT_EQ(parts.exitCode, 0) << parts.err;
    EXPECT_NE(parts.out.find("Partition - 1 ( FAT32 )"), std::string::npos) << parts.out;

    // The raw card cut into pieces of 48 MiB: card.001, card.002, card.003.
    ASSERT_EQ(test::runShell("split -b 48M -d -a 3 --numeric-suffixes=1 " + test::shellQuote(raw) +
                             " " + test::shellQuote((tmp / "split.").string()))
                  .exitCode,
              0);
    ASSERT_TRUE(fs::exists(tmp / "split.003"));
    EXPECT_EQ(recovered((tmp / "split.001").string(), tmp / "split"), fromRaw);
    fs::remove(tmp / "split.002");
    auto gap = runCli({"partitions", (tmp / "split.001").string()});
    EXPECT_EQ(gap.exitCode, 1);
    EXPECT_NE(gap.err.find("lacks its piece"), std::string::npos) << gap.err;
}

TEST(CliImageFormats, Qcow2IsRefusedWithTheConversion) {
    test::TempDir tmp;
    const fs::path img = tmp / "vm.qcow2";
    {
        std::ofstream out(img, std::ios::binary);
        const std::string header("QFI\xfb\0\0\0\3", 8);
        out << header << std::string(65536, '\0');
    }
    for (const char* command : {"partitions", "basic"}) {
        auto r = runCli({command, img.string()});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_NE(r.err.find("is a qcow2 virtual disk"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("qemu-img convert -O raw " + img.string() + " OUT.img"),
                  std::string::npos)
            << r.err;
    }
    auto drives = runCli({"drives", "--image", img.string()});
    EXPECT_NE((drives.out + drives.err).find("is a qcow2 virtual disk"), std::string::npos)
        << drives.out << drives.err;
}

}  // namespace
}  // namespace pellorin
