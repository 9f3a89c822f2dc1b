#include "terminal_reporter.h"

#include <cmath>
#include <ostream>

#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

using Clock = std::chrono::steady_clock;

TerminalReporter::TerminalReporter(std::ostream& err, bool isTerminal, std::string unitName,
                                   std::uint64_t unitBytes)
    : err_(err), tty_(isTerminal), unitName_(std::move(unitName)), unitBytes_(unitBytes) {}

TerminalReporter::~TerminalReporter() {
    finish();
}

void TerminalReporter::setUnit(std::string unitName, std::uint64_t unitBytes) {
    std::lock_guard lock(mutex_);
    unitName_ = std::move(unitName);
    unitBytes_ = unitBytes;
    started_ = false;
}

void TerminalReporter::setFound(std::string text) {
    std::lock_guard lock(mutex_);
    found_ = std::move(text);
}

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
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (!started_) {
        started_ = true;
        rate_.reset();
        lastDraw_ = now;
    }
    rate_.sample(done);
    const bool last = total > 0 && done >= total;
    auto interval = tty_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
    if (!last && now - lastDraw_ < interval) return;
    lastDraw_ = now;

    const double rate = rate_.rate();
    double pct = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0;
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
        const int width = 30;
        int filled = total ? static_cast<int>(width * std::min(1.0, pct / 100.0)) : 0;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        err_ << "\r\033[K[" << bar << "] " << format("%5.1f%%", pct) << " " << counts << " "
             << rateText << " ETA " << eta << std::flush;
        barShown_ = true;
    } else {
        err_ << format("progress: %5.1f%% ", pct) << counts << ", " << rateText << ", ETA " << eta
             << "\n"
             << std::flush;
    }
}

void TerminalReporter::status(const std::string& text) {
    std::lock_guard lock(mutex_);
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
