// SPDX-License-Identifier: GPL-3.0-or-later
// The command line on a terminal: the progress line fits the terminal's width, --quiet leaves
// it out, and a search stopped by Ctrl-C or SIGTERM exits as the shell expects (128 + signal).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_images.h"
#include "terminal_reporter.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

struct TerminalRun {
    int exitCode = -1;
    std::string err;  // what the terminal showed
};

// Runs the CLI with stderr on a pseudo-terminal of `columns` columns (0: the terminal tells no
// width) and `env` set; once the terminal shows a progress line ("%"), sends `signal` (0: none).
TerminalRun runOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                          const std::vector<std::pair<std::string, std::string>>& env, int signal) {
    TerminalRun r;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return r;
    }
    const std::string slaveName = ptsname(master);
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = columns ? 24 : 0;
    ioctl(slave, TIOCSWINSZ, &ws);
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written, no \n -> \r\n
        tcsetattr(slave, TCSANOW, &tio);
    }
    std::vector<std::string> argvText{PELLORIN_CLI_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        ::close(master);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(slave);
    bool sent = signal == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the child closed the terminal
        r.err.append(buf, static_cast<std::size_t>(n));
        if (!sent && r.err.find('%') != std::string::npos) {
            kill(pid, signal);
            sent = true;
        }
    }
    ::close(master);
    int status = 0;
    if (std::chrono::steady_clock::now() >= deadline) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Every line the terminal shows: the pieces between \r and \n, line clearing removed.
std::vector<std::string> shownLines(std::string text) {
    for (std::size_t at; (at = text.find("\033[K")) != std::string::npos;) text.erase(at, 3);
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r' || c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

std::string bigSparseImage(const test::TempDir& tmp) {
    const fs::path img = tmp / "big.img";
    std::ofstream{img};
    fs::resize_file(img, 64ull << 30);
    return img.string();
}

TEST(CliTerminal, CtrlCAndSigtermStopASearchWithTheShellsExitCodes) {
    test::TempDir tmp;
    const std::string img = bigSparseImage(tmp);

    auto interrupted = runOnTerminal({"photo", img, "--out", (tmp / "a").string()}, 80, {}, SIGINT);
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
    EXPECT_NE(interrupted.err.find("Stopping the search..."), std::string::npos);
    // Messages are lines of their own; the live progress line (the one with the ETA) fits.
    for (const std::string& line : shownLines(interrupted.err))
        if (line.find("ETA") != std::string::npos) EXPECT_LE(line.size(), 79u) << line;

    // No width from the terminal: COLUMNS decides.
    auto terminated = runOnTerminal({"photo", img, "--out", (tmp / "b").string()}, 0,
                                    {{"COLUMNS", "50"}}, SIGTERM);
    EXPECT_EQ(terminated.exitCode, 143) << terminated.err;
    bool sawBar = false;
    for (const std::string& line : shownLines(terminated.err)) {
        if (line.find("ETA") == std::string::npos) continue;
        sawBar = true;
        EXPECT_LE(line.size(), 49u) << line;
    }
    EXPECT_TRUE(sawBar) << terminated.err;

    auto deep = runOnTerminal({"deep", img, "--fs", "FAT32"}, 80, {}, SIGINT);
    EXPECT_EQ(deep.exitCode, 130) << deep.err;

    // Imaging stops with its map saved, so the same command continues later.
    const fs::path card = tmp / "card.img";
    std::ofstream{card};
    fs::resize_file(card, 4ull << 30);
    const fs::path copy = tmp / "copy.img";
    auto imaging = runOnTerminal({"image", card.string(), copy.string()}, 80, {}, SIGINT);
    EXPECT_EQ(imaging.exitCode, 130) << imaging.err;
    EXPECT_NE(imaging.err.find("the map is being saved"), std::string::npos) << imaging.err;
    EXPECT_TRUE(fs::exists(copy.string() + ".map"));
}

TEST(CliTerminal, QuietLeavesOutTheProgressLineOnly) {
    auto img = test::imagePath("sample_card");
    ASSERT_FALSE(img.empty());
    test::TempDir tmp;
    auto shown = runOnTerminal({"basic", img, "--out", (tmp / "a").string()}, 80, {}, 0);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find('%'), std::string::npos) << shown.err;
    auto quiet = runOnTerminal({"basic", img, "--out", (tmp / "b").string(), "-q"}, 80, {}, 0);
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find('%'), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("Basic Search of"), std::string::npos) << quiet.err;
}

TEST(CliTerminal, TheProgressLineFitsTheWidthBarFirst) {
    const std::string details =
        "123456789/987654321 sectors (12 unreadable), found JPG 12, "
        "PNG 3 41.2 MB/s ETA 1 h 02 min";
    const std::string wide = cli::fitProgressLine(42.0, details, 200);
    EXPECT_EQ(wide, "[############..................]  42.0% " + details);

    const std::string at80 = cli::fitProgressLine(42.0, details, 80);
    EXPECT_EQ(at80.size(), 79u);
    EXPECT_EQ(at80.substr(0, 7), " 42.0% ") << "no room left for a bar of ten";

    const std::string shortDetails = "5/10 sectors 1.0 MB/s ETA 5 s";
    const std::string narrow = cli::fitProgressLine(50.0, shortDetails, 60);
    EXPECT_LE(narrow.size(), 59u);
    EXPECT_EQ(narrow.front(), '[');
    EXPECT_NE(narrow.find(shortDetails), std::string::npos) << narrow;

    EXPECT_EQ(cli::fitProgressLine(100.0, details, 10).size(), 9u);
    EXPECT_EQ(cli::fitProgressLine(0.0, details, 0).size(), 1u);
}

}  // namespace
}  // namespace pellorin
