// SPDX-License-Identifier: GPL-3.0-or-later
// Names and texts that come from outside (a recovery log, a ddrescue mapfile, a file name) reach
// the terminal escaped: no escape sequence, bell or faked line gets through.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

bool holdsRawControls(const std::string& s) {
    return s.find('\x1b') != std::string::npos || s.find('\x07') != std::string::npos;
}

TEST(CliEscaping, ARecoveryLogWithHostileNamesIsListedEscaped) {
    const std::string image = test::imagePath("sample_card", {"fat32"});
    ASSERT_FALSE(image.empty());
    test::TempDir dir;
    // The medium's own name sets the terminal's title if printed as it is.
    const fs::path card = dir / "card\x1b]0;owned\x07.img";
    fs::copy_file(image, card);
    const fs::path log = dir / "scan.RMX";
    ASSERT_EQ(runCli({"basic", card.string(), "--log", log.string(), "--list"}).exitCode, 0);

    // A folder name of the same length, in the tree line and in its node record.
    std::string bytes;
    {
        std::ifstream in(log, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string from = utf16le("100CAMRA"), to = utf16le("\x1b[31mXYZ");
    std::size_t replaced = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
        bytes.replace(at, from.size(), to);
        ++replaced;
    }
    ASSERT_GE(replaced, 2u);
    std::ofstream(log, std::ios::binary | std::ios::trunc) << bytes;

    const auto listed = runCli({"load-log", log.string(), "--list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Root/DCIM/\\x1B[31mXYZ/"), std::string::npos) << listed.out;
    EXPECT_NE(listed.err.find("card\\x1B]0;owned\\x07.img"), std::string::npos) << listed.err;
    EXPECT_FALSE(holdsRawControls(listed.out));
    EXPECT_FALSE(holdsRawControls(listed.err)) << listed.err;

    const auto json = runCli({"load-log", log.string(), "--list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(json.out.find("DCIM/\\u001b[31mXYZ"), std::string::npos) << json.out;
    EXPECT_FALSE(holdsRawControls(json.out));
}

TEST(CliEscaping, AMapfileWithAHostileStatusOrNameIsReportedEscaped) {
    const std::string image = test::imagePath("six_photos");
    ASSERT_FALSE(image.empty());
    test::TempDir dir;
    const fs::path card = dir / "card.img";
    fs::copy_file(image, card);

    const fs::path hostile = dir / "hostile.map";
    std::ofstream(hostile) << "# Mapfile. Created by GNU ddrescue version 1.27\n0x0 +\n"
                           << "0x0 0x100000 \x1b]2;pwned\x07\n";
    const auto refused =
        runCli({"photo", card.string(), "--out", (dir / "p").string(), "--map", hostile.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("unknown status '\\x1B]2;pwned\\x07'"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(holdsRawControls(refused.err)) << refused.err;

    // A map that is fine, under a name that is not.
    const fs::path named = dir / "card\x1b[2J.map";
    std::ofstream(named) << "0x0 +\n0x0 0x" << std::hex << fs::file_size(card) << " +\n";
    const auto used = runCli({"photo", card.string(), "--out", (dir / "q").string(), "--map",
                              named.string(), "--no-thorough"});
    EXPECT_EQ(used.exitCode, 0) << used.err;
    EXPECT_NE(used.err.find("Using the ddrescue mapfile " + (dir / "card").string() +
                            "\\x1B[2J.map: 0 sectors not rescued"),
              std::string::npos)
        << used.err;
    EXPECT_FALSE(holdsRawControls(used.err)) << used.err;
}

}  // namespace
}  // namespace pellorin
