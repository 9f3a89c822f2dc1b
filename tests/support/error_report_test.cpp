// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/file_error_log.h"
#include "support/error_log.h"
#include "support/faulty_output.h"
#include "support/job.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

// Reads the whole file in binary mode so the log's CR LF endings stay visible; a file that cannot
// be opened yields an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ErrorReport, CodeLabelAndHeadline) {
    auto r = makeErrorReport(steps::kAddChildDirectories, SearchMode::Basic);
    EXPECT_EQ(r.composedCode(), "0x0011B_R_MB");
    EXPECT_EQ(r.headline(),
              "Error while executing \" Add child directories \" command (0x0011B_R_MB)");
    // The same step ends in MP under Photo and, as checked below, in MS under Raw, the label
    // modeLabel gives for both Video and Raw.
    auto p = makeErrorReport(steps::kPopulateSelectItem, SearchMode::Photo);
    EXPECT_EQ(p.headline(),
              "Error while executing \" Populate select item \" command (0x0013A_R_MP)");
    EXPECT_EQ(modeLabel(SearchMode::Video), "MS");
    EXPECT_EQ(modeLabel(SearchMode::Raw), "MS");
    EXPECT_EQ(modeLabel(SearchMode::Deep), "MD");
    EXPECT_EQ(modeLabel(SearchMode::None), "M");
    auto ld = makeErrorReport(steps::kOpenFirstDisk, SearchMode::Deep);
    EXPECT_EQ(ld.composedCode(), "0x001E_AB_1_LD_MD");
}

TEST(ErrorReport, SupportTextAndMailLink) {
    const std::string address = "help@pellorin.test";
    auto r = makeErrorReport(steps::kReadingDirectory, SearchMode::Basic);
    std::string text = supportText(r, address);
    // rfind with position 0 matches only at the start, so this checks that the note opens the
    // text.
    EXPECT_EQ(text.rfind("Note: You should Send this information to support email: " + address, 0),
              0u);
    // A 45-character rule and a blank line separate the note from the headline.
    EXPECT_NE(text.find("\n" + std::string(45, '=') + "\n\n" + r.headline()), std::string::npos);
    EXPECT_NE(text.find("\n\"Pellorin\""), std::string::npos);
    std::string link = contactSupportLink(text, address);
    EXPECT_EQ(
        link.rfind(
            "mailto:" + address +
                "?subject= Pellorin Question&body=Error while executing %22 Reading directory %22",
            0),
        0u);
    EXPECT_EQ(link.find('"'), std::string::npos);
    // The body ends with two encoded newlines, %0A%0A.
    EXPECT_EQ(link.substr(link.size() - 6), "%0A%0A");
}

// A build without a support address names none: no note with an empty address, no link.
TEST(ErrorReport, WithoutAnAddressNoneIsNamed) {
    auto r = makeErrorReport(steps::kReadingDirectory, SearchMode::Basic);
    const std::string text = supportText(r, "");
    // With no address the text begins at the headline itself, with no note before it.
    EXPECT_EQ(text.rfind(r.headline(), 0), 0u);
    EXPECT_EQ(text.find("support email"), std::string::npos);
    EXPECT_NE(text.find("Media Type: "), std::string::npos);
    // An empty address yields an empty link rather than a mailto with no recipient.
    EXPECT_EQ(contactSupportLink(text, ""), "");
    // Whatever the build names is a real address, never a stand-in.
    const std::string_view built = supportAddress();
    EXPECT_EQ(built.find(".example"), std::string_view::npos);
    if (!built.empty()) {
        EXPECT_NE(built.find('@'), std::string_view::npos);
    }
}

TEST(ErrorLog, FirstReportCreatesLaterReportsAppend) {
    test::TempDir tmp;
    // The state/pellorin folders do not exist yet, so the first append has to create them.
    FileErrorLog log(tmp / "state" / "pellorin" / "Error_Log.txt");
    std::tm t{};
    // std::tm counts years from 1900 and months from zero, which the log's date text must offset.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 8;
    t.tm_hour = 17;
    t.tm_min = 5;
    t.tm_sec = 9;
    log.append(makeErrorReport(steps::kAddChildDirectories, SearchMode::Basic), t);
    // Hour 17 prints as 05 PM; lines end in CR LF, and a 92-character rule closes each entry.
    const std::string first =
        "Date and Time\t:\t08-Dec-2026  05:05:09 PM\r\n"
        "Error Code\t:\t0x0011B_R_MB\r\n"
        "Error Message\t:\tError while executing \" Add child directories \" command "
        "(0x0011B_R_MB)\r\n" +
        std::string(92, '=') + "\r\n";
    EXPECT_EQ(slurp(log.path()), first);
    // Hour 0 must print as 12 AM, not 00.
    t.tm_hour = 0;
    log.append(makeErrorReport(steps::kPopulateSelectItem, SearchMode::Raw), t);
    std::string both = slurp(log.path());
    EXPECT_EQ(both.substr(0, first.size()), first) << "never truncated";
    EXPECT_NE(both.find("08-Dec-2026  12:05:09 AM"), std::string::npos);
    EXPECT_NE(both.find("0x0013A_R_MS"), std::string::npos);
}

TEST(ErrorLog, UnwritableLogIsIgnored) {
    // No folder can be created under /proc, so the write fails and append swallows the failure.
    FileErrorLog log("/proc/pellorin-cannot-write/Error_Log.txt");
    log.append(makeErrorReport(steps::kAddFileToList, SearchMode::Basic));  // must not throw
    SUCCEED();
}

TEST(ErrorLog, WritesThroughTheOutputSeamNeverThroughALink) {
    test::TempDir tmp;
    // A link planted where the log goes: the entry is refused, the file it points to untouched.
    const auto target = tmp / "elsewhere.txt";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, tmp / "Error_Log.txt");
    FileErrorLog linked(tmp / "Error_Log.txt");
    linked.append(makeErrorReport(steps::kAddFileToList, SearchMode::Basic));
    EXPECT_EQ(slurp(target), "keep");
    // A full destination: nothing thrown, the report itself goes on.
    auto full = std::make_shared<test::FaultyOutput>();
    // Limited writes what fits and then reports ENOSPC, so exactly the first 10 bytes reach the
    // file.
    full->spaceLeft = 10;
    FileErrorLog cut(tmp / "state" / "Error_Log.txt", full);
    cut.append(makeErrorReport(steps::kAddFileToList, SearchMode::Basic));
    EXPECT_EQ(slurp(tmp / "state" / "Error_Log.txt").size(), 10u);
}

TEST(StepGuard, CatchesEveryFailureReportsAndLogsIt) {
    test::TempDir tmp;
    FileErrorLog log(tmp / "Error_Log.txt");
    test::RecordingReporter reporter;
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions, {}, SearchMode::Deep, &log);

    int after = 0;
    EXPECT_TRUE(runGuardedStep(job, steps::kReadingDirectory, [&] { ++after; }));
    // Each failure returns false and is reported; bad_alloc becomes the detail Not Enough Memory,
    // and a thrown int is caught as well.
    EXPECT_FALSE(runGuardedStep(job, steps::kReadingDirectory, [] { throw std::bad_alloc(); }));
    EXPECT_FALSE(
        runGuardedStep(job, steps::kAddFileToList, [] { throw std::runtime_error("bad entry"); }));
    EXPECT_FALSE(runGuardedStep(job, steps::kAddFileToList, [] { throw 42; }));
    ASSERT_EQ(reporter.errors.size(), 3u);
    EXPECT_EQ(reporter.errors[0].composedCode(), "0x0011E_R_MD");
    EXPECT_EQ(reporter.errors[0].detail, "Not Enough Memory");
    EXPECT_EQ(reporter.errors[1].detail, "bad entry");
    std::string text = slurp(log.path());
    // Both step codes reach the log file as well as the reporter.
    EXPECT_NE(text.find("0x0011E_R_MD"), std::string::npos);
    EXPECT_NE(text.find("0x0011D_R_MD"), std::string::npos);
    // Only the step that did not throw ran its body to the end.
    EXPECT_EQ(after, 1);
}

TEST(ErrorLog, DefaultPathFollowsXdgStateHome) {
    ::setenv("XDG_STATE_HOME", "/var/tmp/xdg-state", 1);
    // An absolute XDG_STATE_HOME is used as the base, with pellorin/Error_Log.txt under it.
    EXPECT_EQ(ErrorLog::defaultPath(), "/var/tmp/xdg-state/pellorin/Error_Log.txt");
    ::setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    ::setenv("HOME", "/home/someone", 1);
    // Without a usable XDG_STATE_HOME the path falls back to HOME/.local/state.
    EXPECT_EQ(ErrorLog::defaultPath(), "/home/someone/.local/state/pellorin/Error_Log.txt");
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace pellorin
