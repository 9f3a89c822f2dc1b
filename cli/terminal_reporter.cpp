// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal_reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

using Clock = std::chrono::steady_clock;

std::string fitProgressLine(double percent, const std::string& details, int columns) {
    // One column is always left free (room is columns - 1, at least 1), so a full line never
    // reaches the last column.
    const std::size_t room = static_cast<std::size_t>(std::max(columns, 2) - 1);
    const std::string pct = format("%5.1f%%", percent);
    const std::string tail = " " + pct + " " + details;
    // "[" bar "]" tail: the bar takes what is left, 30 at most, and goes below 10.
    const std::size_t free = room > tail.size() + 2 ? room - tail.size() - 2 : 0;
    std::string line;
    if (free >= 10) {
        const std::size_t width = std::min<std::size_t>(30, free);
        const auto filled = static_cast<std::size_t>(static_cast<double>(width) *
                                                     std::clamp(percent / 100.0, 0.0, 1.0));
        std::string bar(filled, '#');
        bar.resize(width, '.');
        line = "[" + bar + "]" + tail;
    } else {
        line = pct + " " + details;
    }
    // Whatever is built is cut to room, so long details are truncated at the right.
    if (line.size() > room) line.resize(room);
    return line;
}

int terminalColumns() {
    winsize ws{};
    // The width is taken from stderr, where the bar is drawn. COLUMNS is the fallback; a value of
    // 0 or one that atoi cannot parse is ignored, and 80 is used last.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS"))
        if (const int n = std::atoi(c); n > 0) return n;
    return 80;
}

TerminalReporter::TerminalReporter(std::ostream& err, bool isTerminal, std::string unitName,
                                   std::uint64_t unitBytes)
    : err_(err), tty_(isTerminal), unitName_(std::move(unitName)), unitBytes_(unitBytes) {}

TerminalReporter::~TerminalReporter() {
    // Ends a bar still shown with a newline, so output that follows does not land on the progress
    // line.
    finish();
}

void TerminalReporter::setUnit(std::string unitName, std::uint64_t unitBytes) {
    std::lock_guard lock(mutex_);
    unitName_ = std::move(unitName);
    unitBytes_ = unitBytes;
    // Clearing started_ makes the next progress() reset the rate sampler and the draw time.
    started_ = false;
}

void TerminalReporter::setFound(std::string text) {
    std::lock_guard lock(mutex_);
    found_ = std::move(text);
}

// Called only with mutex_ held. "\r\033[K" moves to the start of the line and erases it, so a text
// line can take the bar's place.
void TerminalReporter::clearBar() {
    if (barShown_) {
        err_ << "\r\033[K";
        barShown_ = false;
    }
}

void TerminalReporter::finish() {
    std::lock_guard lock(mutex_);
    if (barShown_) {
        err_ << "\n";
        barShown_ = false;
    }
    err_.flush();
}

void TerminalReporter::progress(std::uint64_t done, std::uint64_t total) {
    // quiet_ is read before the lock is taken.
    if (quiet_) return;
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (!started_) {
        started_ = true;
        rate_.reset();
        lastDraw_ = now;
    }
    rate_.sample(done);
    // The final update (done reaching a nonzero total) is always drawn. Others are throttled to
    // one per 100 ms on a terminal, or one per 5 s otherwise. With a total of 0, the percentage
    // stays 0.
    const bool last = total > 0 && done >= total;
    auto interval = tty_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
    if (!last && now - lastDraw_ < interval) return;
    lastDraw_ = now;

    const double rate = rate_.rate();
    double pct = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0;
    // A nonzero unitBytes_ prints throughput; with 0, the rate prints as units per second, such as
    // "120 clusters/s".
    std::string rateText = unitBytes_ ? formatThroughput(rate, unitBytes_)
                                      : format("%.0f %s/s", rate, unitName_.c_str());
    const std::optional<double> left = rate_.secondsLeft(total);
    std::string eta = left ? formatDuration(*left) : std::string("?");
    std::string counts = format("%llu/%llu %s", static_cast<unsigned long long>(done),
                                static_cast<unsigned long long>(total), unitName_.c_str());
    if (const std::uint64_t bad = unreadable_.load(); bad > 0)
        counts += format(" (%llu unreadable)", static_cast<unsigned long long>(bad));
    if (!found_.empty()) counts += ", found " + found_;
    if (tty_) {
        err_ << "\r\033[K"
             << fitProgressLine(pct, counts + " " + rateText + " ETA " + eta, terminalColumns())
             << std::flush;
        barShown_ = true;
    } else {
        err_ << format("progress: %5.1f%% ", pct) << counts << ", " << rateText << ", ETA " << eta
             << "\n"
             << std::flush;
    }
}

void TerminalReporter::status(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Empty texts and a repeat of the last status are dropped, so a caller may report the same
    // status on every step.
    if (text.empty() || text == lastStatus_) return;
    lastStatus_ = text;
    clearBar();
    // Status, notice and error texts may name what a medium holds: escaped like any name.
    err_ << escapeEachLine(trim(text)) << "\n" << std::flush;
}

void TerminalReporter::notice(const std::string& text) {
    std::lock_guard lock(mutex_);
    clearBar();
    err_ << escapeEachLine(text) << "\n" << std::flush;
}

void TerminalReporter::errorReported(const ErrorReport& report) {
    std::lock_guard lock(mutex_);
    clearBar();
    err_ << escapeEachLine(report.headline());
    if (!report.detail.empty()) err_ << ": " << escapeEachLine(report.detail);
    err_ << "\n" << std::flush;
}

}  // namespace pellorin::cli
