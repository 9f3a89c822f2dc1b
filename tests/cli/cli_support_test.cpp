// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's shared pieces: argument parsing, JSON strings, progress lines and unattended
// answers.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "args.h"
#include "cli_decisions.h"
#include "json.h"
#include "stop_on_signal.h"
#include "terminal_reporter.h"

namespace pellorin::cli {
namespace {

TEST(Json, StringsFollowRfc8259AndKeepHostileNamesVisible) {
    // Every C0 control is escaped, the common ones in their short form.
    EXPECT_EQ(jsonQuote("a\"b\\c\b\f\n\r\t"), "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\"");
    EXPECT_EQ(jsonQuote(std::string("\0\x01\x1b[2J\x1f", 7)),
              "\"\\u0000\\u0001\\u001b[2J\\u001f\"");
    // DEL and C1 (a C1 CSI, U+009B) are not left to a terminal showing the output.
    EXPECT_EQ(jsonQuote("x\x7fy"), "\"x\\u007fy\"");
    EXPECT_EQ(jsonQuote("\xC2\x80\xC2\x9B"
                        "2J\xC2\x9F"),
              "\"\\u0080\\u009b2J\\u009f\"");
    // Bidi overrides and isolates, which would show "gpj.exe" as "exe.jpg".
    EXPECT_EQ(jsonQuote("p\xE2\x80\xAEgpj.exe"), "\"p\\u202egpj.exe\"");
    EXPECT_EQ(jsonQuote("\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9"), "\"\\u202a\\u2066\\u2069\"");
    // Other text is kept as UTF-8; a malformed byte becomes U+FFFD so the output parses.
    EXPECT_EQ(jsonQuote("\xC3\xA9\xC2\xA0"), "\"\xC3\xA9\xC2\xA0\"");
    EXPECT_EQ(jsonQuote("a\xFF"
                        "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(Args, OptionsValuesAndErrors) {
    auto a = parseArgs({"img", "--sector=5", "--count", "0x10", "--only", "A", "--only", "B/C"},
                       {{"--sector", true}, {"--count", true}, {"--only", true, true}});
    EXPECT_EQ(a.positionals(), std::vector<std::string>{"img"});
    EXPECT_EQ(a.number("--sector"), 5u);
    EXPECT_EQ(a.number("--count"), 16u);
    EXPECT_EQ(a.values("--only"), (std::vector<std::string>{"A", "B/C"}));
    EXPECT_FALSE(a.has("--json"));

    EXPECT_THROW(parseArgs({"--nope"}, {}), UsageError);
    EXPECT_THROW(parseArgs({"--sector"}, {{"--sector", true}}), UsageError);
    EXPECT_THROW(parseArgs({"--sector", "1", "--sector", "2"}, {{"--sector", true}}), UsageError);
    EXPECT_THROW(parseArgs({"--json=1"}, {{"--json", false}}), UsageError);
    auto bad = parseArgs({"--sector", "12abc"}, {{"--sector", true}});
    EXPECT_THROW(bad.number("--sector"), UsageError);
    EXPECT_EQ(parseUnsigned("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parseUnsigned("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parseRange("100:200", "--range"),
              (std::pair<std::uint64_t, std::uint64_t>{100, 200}));
    EXPECT_THROW(parseRange("200:100", "--range"), UsageError);
    EXPECT_THROW(parseRange("200", "--range"), UsageError);
}

TEST(Args, ShortOptionsPrefixesAndJoinedValues) {
    const std::vector<OptionSpec> specs{
        {.name = "--out", .takesValue = true, .shortName = 'o'},
        {.name = "--list", .shortName = 'l'},
        {.name = "--long"},
        {.name = "--quiet", .shortName = 'q'},
        {.name = "--partition", .takesValue = true, .shortName = 'p'},
        {.name = "--only", .takesValue = true, .repeatable = true, .greedy = true}};
    auto a = parseArgs({"img", "-o", "dir", "-p", "2", "-lq"}, specs);
    EXPECT_EQ(a.positionals(), std::vector<std::string>{"img"});
    EXPECT_EQ(a.value("--out"), "dir");
    EXPECT_EQ(a.number("--partition"), 2u);
    EXPECT_TRUE(a.has("--list"));
    EXPECT_TRUE(a.has("--quiet"));
    EXPECT_EQ(parseArgs({"-odir"}, specs).value("--out"), "dir");
    EXPECT_EQ(parseArgs({"--out=a=b"}, specs).value("--out"), "a=b");
    // A unique prefix names its option; "--l" could be --list or --long.
    EXPECT_EQ(parseArgs({"--ou", "x", "--qui"}, specs).value("--out"), "x");
    EXPECT_TRUE(parseArgs({"--lon"}, specs).has("--long"));
    EXPECT_THROW(parseArgs({"--l"}, specs), UsageError);
    EXPECT_TRUE(parseArgs({"--he"}, specs).has("--help"));
    // A greedy option stops at a short option as at a long one.
    auto only = parseArgs({"--only", "A", "B", "-o", "d"}, specs);
    EXPECT_EQ(only.values("--only"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(only.value("--out"), "d");
    // The same option twice, in any spelling, is refused; so are unknown and value-less ones.
    EXPECT_THROW(parseArgs({"-o", "a", "--out=b"}, specs), UsageError);
    EXPECT_THROW(parseArgs({"-l", "-ql"}, specs), UsageError);
    EXPECT_THROW(parseArgs({"-x"}, specs), UsageError);
    EXPECT_THROW(parseArgs({"-lo", "dir"}, specs), UsageError);
    EXPECT_THROW(parseArgs({"-o", "-l"}, specs), UsageError);
    // After "--" everything is a name, even one that looks like an option.
    EXPECT_EQ(parseArgs({"--", "-o"}, specs).positionals(), std::vector<std::string>{"-o"});
}

// Ctrl+C while a search or a save runs is the job's Stop: said once, taken by the engine.
TEST(StopOnSignal, CtrlCRequestsTheJobsStopOnce) {
    std::stop_source stop;
    std::ostringstream err;
    {
        StopOnSignal watch(stop, err, "Stopping the save...");
        ::kill(::getpid(), SIGINT);  // taken by the watcher: the test goes on
        for (int i = 0; i < 200 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(stop.stop_requested());
    }
    EXPECT_EQ(err.str(), "\nStopping the save...\n");
}

TEST(TerminalReporter, PlainLinesWithoutATerminal) {
    std::ostringstream err;
    {
        TerminalReporter r(err, false);
        r.status("Scanning sectors...");
        r.status("Scanning sectors...");  // repeated status is not printed twice
        r.progress(0, 1000);
        r.progress(10, 1000);    // throttled
        r.progress(1000, 1000);  // the last one always shows
    }
    std::string text = err.str();
    EXPECT_EQ(text.find("Scanning sectors...\n"), 0u);
    EXPECT_EQ(text.find("Scanning sectors...", 1), std::string::npos);
    EXPECT_NE(text.find("progress: 100.0% 1000/1000 sectors"), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << "no terminal control without a terminal";
}

TEST(TerminalReporter, LiveBarOnATerminalEndsWithANewline) {
    std::ostringstream err;
    {
        TerminalReporter r(err, true);
        r.progress(512, 1024);
        r.progress(1024, 1024);
        r.notice("Found 1 more partitions");
    }
    std::string text = err.str();
    EXPECT_NE(text.find("\r\033[K["), std::string::npos);
    EXPECT_NE(text.find("100.0%"), std::string::npos);
    EXPECT_NE(text.find("Found 1 more partitions\n"), std::string::npos);
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(formatDuration(65), "1:05");
}

TEST(TerminalReporter, TextsNamingWhatAMediumHoldsAreEscaped) {
    std::ostringstream err;
    {
        TerminalReporter r(err, false);
        r.status("Reading DCIM\x1b]0;x\x07");
        r.notice("Line one\nname\rfaked");
        ErrorReport report;
        report.detail = "cannot read \xE2\x80\xAEgpj.exe";
        r.errorReported(report);
    }
    const std::string text = err.str();
    EXPECT_NE(text.find("Reading DCIM\\x1B]0;x\\x07\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Line one\nname\\x0Dfaked\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": cannot read \\u202Egpj.exe\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(CliDecisions, UnattendedAnswersLoseNothing) {
    std::istringstream in;
    std::ostringstream err;
    CliDecisions d(in, err, false);
    EXPECT_EQ(d.mediumRemoved("/dev/sdb").action, MediumRemovedAction::CancelSearching);
    EXPECT_EQ(d.nameCollision("a", "b").choice, CollisionChoice::Rename);
    EXPECT_EQ(d.longPath("x").choice, LongPathChoice::MoveToMiscellaneous);
    EXPECT_FALSE(d.confirm({QuestionId::Other, "Continue?"}));
    CliDecisions skip(in, err, false, CollisionPolicy::Skip);
    EXPECT_EQ(skip.nameCollision("a", "b").choice, CollisionChoice::Skip);
}

TEST(CliDecisions, AsksOnATerminal) {
    std::istringstream in("x\nR\ny\n");
    std::ostringstream err;
    CliDecisions d(in, err, true);
    auto c = d.nameCollision("/out/a.jpg", "/out/a_dd_0.jpg");
    EXPECT_EQ(c.choice, CollisionChoice::Rename);
    EXPECT_TRUE(c.applyToAll);
    EXPECT_NE(err.str().find("New File : /out/a_dd_0.jpg"), std::string::npos);
    EXPECT_TRUE(d.confirm({QuestionId::Other, "Load it?"}));
    EXPECT_EQ(d.mediumRemoved("/dev/sdb").action, MediumRemovedAction::CancelSearching)
        << "end of input cancels";
}

}  // namespace
}  // namespace pellorin::cli
