// SPDX-License-Identifier: GPL-3.0-or-later
// A card that stops answering while a command scans it: the command says where the scan was cut
// short, keeps what it found up to there, and fails.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

TEST(CliMediumGone, DeepSearchOfACardCutShortNamesTheSectorAndFails) {
    const std::string image = test::imagePath("sample_card");
    ASSERT_FALSE(image.empty());
    test::TempDir work;
    const fs::path card = work / "card.img";
    fs::copy_file(image, card);
    // 4 GiB (the rest unwritten, so it costs no disk): the scan is still far from the end when
    // the shell gets to shrink it.
    fs::resize_file(card, std::uint64_t{4} << 30);
    const std::string q = test::shellQuote(card.string());
    // Once the scan has opened the card and named its total, the card shrinks to 1 GiB (sector
    // 2097152): the reads past it come back short and the size query says the medium shrank.
    // Without a terminal the question is answered "Cancel Searching".
    const std::string cmd = "{ " + test::shellQuote(PELLORIN_CLI_BINARY) + " deep " + q +
                            " --fs FAT32 </dev/null 2>&1 >" +
                            test::shellQuote((work / "out.txt").string()) +
                            "; echo \"exit $?\"; } | while IFS= read -r line; do "
                            "printf '%s\\n' \"$line\"; case \"$line\" in "
                            "*'sectors scanned of total'*) truncate -s 1G " +
                            q + ";; esac; done";
    const test::CliRun r = test::runShell(cmd);
    // The scan may have read a little past the new end before the card shrank under it: it ends
    // at the first read after that, never before the new end and never at the old one.
    const std::string said =
        "pellorin deep: " + card.string() + ": The search was cut short at sector ";
    const auto at = r.out.find(said);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::uint64_t sector = std::stoull(r.out.substr(at + said.size()));
    EXPECT_GE(sector, 2097152u) << r.out;
    EXPECT_LT(sector, 8388608u) << r.out;
    EXPECT_NE(r.out.find(": the medium stopped answering (removed, detached or truncated). What "
                         "was found up to there is shown."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("exit 1"), std::string::npos) << r.out;
    // The folders lie near the start of the card: they were found before it shrank.
    const auto bytes = test::readFileBytes(work / "out.txt");
    const std::string listed(bytes.begin(), bytes.end());
    EXPECT_NE(listed.find("directory clusters: "), std::string::npos) << listed;
    EXPECT_EQ(listed.find("directory clusters: 0\n"), std::string::npos) << listed;
}

}  // namespace
}  // namespace pellorin
