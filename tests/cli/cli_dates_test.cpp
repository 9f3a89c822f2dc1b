// SPDX-License-Identifier: GPL-3.0-or-later
// Saved files and folders keep their entries' times, --no-dates leaves the time of the save,
// and the body file is one that The Sleuth Kit's mactime reads into a timeline.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runShell;
using test::shellQuote;

// FAT times are local without a zone; the image was written and is read as UTC.
test::CliRun pellorinUtc(const std::string& args) {
    return runShell("TZ=UTC " + shellQuote(PELLORIN_CLI_BINARY) + " " + args + " 2>/dev/null");
}

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

struct stat statOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

TEST(CliDates, SavedFilesAndFoldersCarryTheirEntriesTimes) {
    const std::string img = test::imagePath("fat_dated");
    ASSERT_FALSE(img.empty());
    test::TempDir tmp;
    const fs::path out = tmp / "out";
    ASSERT_EQ(
        pellorinUtc("basic " + shellQuote(img) + " -q -o" + shellQuote(out.string())).exitCode, 0);
    const struct stat photo = statOf(out / "DCIM/IMG_0001.JPG");
    EXPECT_EQ(photo.st_mtime, utc(2019, 12, 31, 23, 58, 10));
    // FAT keeps the last access as a date only.
    EXPECT_EQ(photo.st_atime, utc(2019, 12, 31, 0, 0, 0));
    EXPECT_EQ(statOf(out / "50%OFF.TXT").st_mtime, utc(2021, 3, 4, 5, 6, 8));
    // The folder's time is set after its files were written into it.
    EXPECT_EQ(statOf(out / "DCIM").st_mtime, utc(2020, 1, 2, 3, 4, 6));

    const fs::path plain = tmp / "plain";
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(
        pellorinUtc("basic " + shellQuote(img) + " --qu --no-d --out=" + shellQuote(plain.string()))
            .exitCode,
        0);
    EXPECT_GE(statOf(plain / "DCIM/IMG_0001.JPG").st_mtime, before);
    EXPECT_GE(statOf(plain / "DCIM").st_mtime, before);
}

// exFAT (with its UTC offset) and NTFS ($STANDARD_INFORMATION): the cards were filled through
// exfat-fuse and ntfs-3g right after expected/ was written, so the saved photo has the time its
// entry got then, not the time of the save.
TEST(CliDates, ExfatAndNtfsFilesGetTheTimesTheirCardsRecorded) {
    for (const auto& [script, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"exfat_card", {}}, {"ntfs_card", {"volume"}}}) {
        SCOPED_TRACE(script);
        const fs::path dir = test::imageDir(script, args);
        ASSERT_FALSE(dir.empty());
        test::TempDir tmp;
        ASSERT_EQ(pellorinUtc("basic " + shellQuote((dir / "image.img").string()) + " -q -o " +
                              shellQuote(tmp.path().string()))
                      .exitCode,
                  0);
        const std::string photo = "DCIM/100CAMRA/IMG_0001.JPG";
        const std::time_t written = statOf(dir / "expected" / photo).st_mtime;
        const std::time_t saved = statOf(tmp / photo).st_mtime;
        EXPECT_LE(std::abs(static_cast<long long>(saved - written)), 2) << saved << " " << written;
    }
}

TEST(CliDates, LongListingAndBodyFileGiveNumbersAndTimes) {
    const std::string img = test::imagePath("fat_dated");
    ASSERT_FALSE(img.empty());
    const test::CliRun listed = pellorinUtc("basic " + shellQuote(img) + " -l --long");
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("m 2019-12-31 23:58:10  a 2019-12-31 00:00:00"), std::string::npos)
        << listed.out;

    test::TempDir tmp;
    const fs::path body = tmp / "card.body";
    ASSERT_EQ(
        pellorinUtc("basic " + shellQuote(img) + " --body " + shellQuote(body.string())).exitCode,
        0);
    // mactime reads every line: the names come back (the '%' unescaped) with their dates.
    const test::CliRun timeline =
        runShell("TZ=UTC mactime -d -y -b " + shellQuote(body.string()) + " 2>&1");
    ASSERT_EQ(timeline.exitCode, 0) << timeline.out;
    EXPECT_NE(
        timeline.out.find("2019-12-31T23:58:10Z,12,m..b,r/rrwxrwxrwx,0,0,3,\"/DCIM/IMG_0001.JPG\""),
        std::string::npos)
        << timeline.out;
    EXPECT_NE(timeline.out.find("2021-03-04T05:06:08Z,6,m..b,r/rrwxrwxrwx,0,0,4,\"/50%OFF.TXT\""),
              std::string::npos)
        << timeline.out;
    EXPECT_NE(timeline.out.find("2020-01-02T03:04:06Z,0,m...,d/drwxrwxrwx,0,0,2,\"/DCIM\""),
              std::string::npos)
        << timeline.out;
    EXPECT_EQ(timeline.out.find("Error"), std::string::npos) << timeline.out;

    // On standard output it takes the listing's place; asked with it, the run is refused.
    const test::CliRun both = pellorinUtc("basic " + shellQuote(img) + " --body - --list");
    EXPECT_EQ(both.exitCode, 2);

    // An earlier body file is replaced; the source and device nodes never are.
    EXPECT_EQ(
        pellorinUtc("basic " + shellQuote(img) + " --body " + shellQuote(body.string())).exitCode,
        0);
    const fs::path source = tmp / "card.img";
    fs::copy_file(img, source);
    const auto before = test::readFileBytes(source);
    EXPECT_EQ(pellorinUtc("basic " + shellQuote(source.string()) + " --body " +
                          shellQuote(source.string()))
                  .exitCode,
              1);
    EXPECT_EQ(test::readFileBytes(source), before);
    EXPECT_EQ(pellorinUtc("basic " + shellQuote(img) + " --body /dev/null").exitCode, 1);
}

}  // namespace
}  // namespace pellorin
