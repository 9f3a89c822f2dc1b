// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_images.h"

namespace pellorin {
namespace {

using test::runCli;

// Sector 2048 is the one the output prints at offset 00100000, which is 2048 × 512 bytes
// (0x100000), so the dump uses 512-byte sectors and byte offsets as its address column.
TEST(CliRead, DumpsTheBootSectorOfTheSampleCard) {
    auto img = test::imagePath("sample_card");
    ASSERT_FALSE(img.empty());
    auto r = runCli({"read", img, "--sector", "2048"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Sector 2048:"), std::string::npos);
    // The substr keeps the failure message short: only the first 200 characters of the dump are
    // shown.
    EXPECT_NE(r.out.find("00100000  eb"), std::string::npos) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("55 aa  |"), std::string::npos) << "boot signature at the end";

    // The sector number is also accepted in hex ("0x0"); two sectors of 512 bytes give the 1024 in
    // the JSON's bytesRead.
    auto j = runCli({"read", img, "--sector", "0x0", "--count", "2", "--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    EXPECT_NE(j.out.find("\"bytesRead\": 1024"), std::string::npos);
}

TEST(CliRead, BadInputGivesAClearMessageAndNonZeroExit) {
    test::TempDir tmp;
    // The path is inside a fresh temp dir and never created, so the error must name the file and
    // carry the system's "No such file" text.
    auto missing = runCli({"read", (tmp / "none.img").string(), "--sector", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.img"), std::string::npos);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos);

    auto dir = runCli({"read", tmp.path().string(), "--sector", "0"});
    EXPECT_EQ(dir.exitCode, 1);
    EXPECT_NE(dir.err.find("directory"), std::string::npos);

    // The ofstream is a temporary in its own block, so the zero-byte file is closed before the CLI
    // reads it.
    auto empty = (tmp / "empty.img").string();
    { std::ofstream{empty}; }
    auto e = runCli({"read", empty, "--sector", "0"});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_NE(e.err.find("empty"), std::string::npos);

    // Of the 700 bytes, sector 1 (bytes 512 to 1023) holds only 700 − 512 = 188, while sector 2
    // starts at 1024, past the end.
    auto small = (tmp / "small.img").string();
    { std::ofstream(small) << std::string(700, 'a'); }
    auto beyond = runCli({"read", small, "--sector", "2"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_NE(beyond.err.find("beyond the end"), std::string::npos);
    // A short last sector is still read (exit 0); only a warning on stderr says how much was
    // there.
    auto partial = runCli({"read", small, "--sector", "1"});
    EXPECT_EQ(partial.exitCode, 0);
    EXPECT_NE(partial.err.find("ends after 188"), std::string::npos);

    // Exit code 2 marks usage errors: no --sector, a negative number, an unknown option, an
    // unknown command, or no arguments at all.
    EXPECT_EQ(runCli({"read", small}).exitCode, 2);
    EXPECT_EQ(runCli({"read", small, "--sector", "-1"}).exitCode, 2);
    EXPECT_EQ(runCli({"read", small, "--sector", "1", "--bogus"}).exitCode, 2);
    EXPECT_EQ(runCli({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(runCli({}).exitCode, 2);
    auto help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("read"), std::string::npos);
    const auto version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("GNU GPL version 3 or later"), std::string::npos) << version.out;
}

TEST(CliRead, ReadsALoopDevice) {
    auto img = test::imagePath("sample_card");
    ASSERT_FALSE(img.empty());
    // -f takes the first free loop device, --show prints its path and -r attaches it read-only;
    // losetup's own errors are discarded.
    auto attach = test::runShell("losetup -f --show -r " + test::shellQuote(img) + " 2>/dev/null");
    std::string dev = attach.out.substr(0, attach.out.find('\n'));
    if (attach.exitCode != 0 || dev.empty()) GTEST_SKIP() << "loop devices need root here";
    auto viaLoop = runCli({"read", dev, "--sector", "2048", "--count", "4"});
    auto viaFile = runCli({"read", img, "--sector", "2048", "--count", "4"});
    // The device is detached before any ASSERT, whose early return would otherwise leave it
    // attached.
    test::runShell("losetup -d " + dev);
    ASSERT_EQ(viaLoop.exitCode, 0) << viaLoop.err;
    // Reading through the block device must print exactly what reading the image file prints.
    EXPECT_EQ(viaLoop.out, viaFile.out);
}

}  // namespace
}  // namespace pellorin
