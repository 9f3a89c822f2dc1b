#include "terminal_reporter.h"

#include <cmath>
#include <ostream>

#include "support/text.h"

namespace pellorin::cli {

using Clock = std::chrono::steady_clock;

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "?";
    auto s = static_cast<unsigned long long>(seconds + 0.5);
    if (s >= 3600) return format("%llu:%02llu:%02llu", s / 3600, (s / 60) % 60, s % 60);
    return format("%llu:%02llu", s / 60, s % 60);
}

TerminalReporter::TerminalReporter(std::ostream& err, bool isTerminal, std::string unitName,
                                   std::uint64_t unitBytes)
    : err_(err),
      tty_(isTerminal),
      unitName_(std::move(unitName)),
      unitBytes_(unitBytes),
      start_(Clock::now()) {}

TerminalReporter::~TerminalReporter() {
    finish();
}

void TerminalReporter::setUnit(std::string unitName, std::uint64_t unitBytes) {
    std::lock_guard lock(mutex_);
    unitName_ = std::move(unitName);
    unitBytes_ = unitBytes;
    started_ = false;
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
        start_ = now;
        startDone_ = done;
        lastDraw_ = now;
    }
    const bool last = total > 0 && done >= total;
    auto interval = tty_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
    if (!last && now - lastDraw_ < interval) return;
    lastDraw_ = now;

    double elapsed = std::chrono::duration<double>(now - start_).count();
    double rate =
        elapsed > 0 ? static_cast<double>(done - std::min(done, startDone_)) / elapsed : 0;
    double pct = total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0;
    std::string rateText = unitBytes_
                               ? format("%.1f MB/s", rate * static_cast<double>(unitBytes_) / 1e6)
                               : format("%.0f %s/s", rate, unitName_.c_str());
    std::string eta = (rate > 0 && total > done)
                          ? formatDuration(static_cast<double>(total - done) / rate)
                          : std::string(last ? "0:00" : "?");
    std::string counts = format("%llu/%llu %s", static_cast<unsigned long long>(done),
                                static_cast<unsigned long long>(total), unitName_.c_str());
    if (const std::uint64_t bad = unreadable_.load(); bad > 0)
        counts += format(" (%llu unreadable)", static_cast<unsigned long long>(bad));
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
    err_ << trim(text) << "\n" << std::flush;
}

void TerminalReporter::notice(const std::string& text) {
    std::lock_guard lock(mutex_);
    clearBar();
    err_ << text << "\n" << std::flush;
}

void TerminalReporter::errorReported(const ErrorReport& report) {
    std::lock_guard lock(mutex_);
    clearBar();
    err_ << report.headline();
    if (!report.detail.empty()) err_ << ": " << report.detail;
    err_ << "\n" << std::flush;
}

}  // namespace pellorin::cli
