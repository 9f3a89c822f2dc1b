// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Progress for the command line: a live bar with done/total, rate and ETA on a terminal,
// a plain line every few seconds otherwise. Always on stderr, so stdout stays clean.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

#include "support/job.h"
#include "support/rate_estimator.h"

namespace pellorin::cli {

class TerminalReporter : public JobReporter {
  public:
    // `unitName` names what progress counts ("sectors", "files"); `unitBytes` (0 if the units
    // are not bytes-based) turns the rate into MB/s.
    TerminalReporter(std::ostream& err, bool isTerminal, std::string unitName = "sectors",
                     std::uint64_t unitBytes = 512);
    ~TerminalReporter() override;

    void progress(std::uint64_t done, std::uint64_t total) override;
    void status(const std::string& text) override;
    void notice(const std::string& text) override;
    void errorReported(const ErrorReport& report) override;
    void unreadableSectors(std::uint64_t total) override { unreadable_ = total; }

    // Ends a live bar line so later output starts on a fresh line.
    void finish();
    void setUnit(std::string unitName, std::uint64_t unitBytes);
    // What has been found so far ("JPG 12, PNG 3"), shown on the progress line; empty: none.
    void setFound(std::string text);
    // --quiet: no progress line at all; statuses, notices and errors are still shown.
    void setQuiet(bool quiet) { quiet_ = quiet; }

  private:
    void clearBar();

    std::ostream& err_;
    bool tty_;
    std::string unitName_;
    std::uint64_t unitBytes_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point lastDraw_{};
    RateEstimator rate_;
    bool started_ = false;
    std::string found_;
    bool barShown_ = false;
    std::string lastStatus_;
    std::atomic<std::uint64_t> unreadable_{0};
    std::atomic<bool> quiet_{false};
};

// The live progress line fitted into `columns` (the bar shrinks first, then the line is cut),
// so it never wraps: at most columns - 1 characters, the last column left free.
std::string fitProgressLine(double percent, const std::string& details, int columns);

// The width of the terminal on stderr (TIOCGWINSZ), else $COLUMNS, else 80.
int terminalColumns();

using pellorin::formatDuration;

}  // namespace pellorin::cli
