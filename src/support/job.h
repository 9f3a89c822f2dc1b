// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one job interface every engine runs under. An engine gets a JobContext: it reports
// progress and status through it, polls it for Stop, asks the user through its decisions and
// reports failed steps through it. The CLI and the GUI each implement a JobReporter.

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <string>

#include "support/decisions.h"
#include "support/error_report.h"
#include "support/search_mode.h"

namespace pellorin {

class ErrorLog;

// A step of a job that a front end follows by its id, never by its status text.
enum class JobPhase {
    Other,
    SectorScan,  // a walk over the selected range: progress counts its sectors from the start
};

class JobReporter {
  public:
    virtual ~JobReporter() = default;
    // `done` out of `total` units (sectors, files, bytes: the engine says which in its status).
    virtual void progress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }
    // The job's status line ("Scanning ...").
    virtual void status(const std::string& text) { (void)text; }
    // A message for the user that is not an error ("Found 2 more partitions in ...").
    virtual void notice(const std::string& text) { (void)text; }
    // A phase begins; `text` is its status line, shown as status() by default.
    virtual void phase(JobPhase phase, const std::string& text) {
        (void)phase;
        status(text);
    }
    // The sector scan just begun ends at `endSector` (absolute on the drive); `text` says so in
    // words, a notice by default.
    virtual void scanEnd(std::uint64_t endSector, const std::string& text) {
        (void)endSector;
        notice(text);
    }
    // Sectors of the medium found unreadable so far (written as zeros); for the progress line.
    virtual void unreadableSectors(std::uint64_t total) { (void)total; }
    // A guarded step failed; the report has already been appended to the error log.
    virtual void errorReported(const ErrorReport& report) { (void)report; }
};

class JobContext {
  public:
    JobContext(JobReporter& reporter, Decisions& decisions, std::stop_source stop = {},
               SearchMode mode = SearchMode::None, const ErrorLog* errorLog = nullptr)
        : reporter_(reporter),
          decisions_(decisions),
          stop_(std::move(stop)),
          mode_(mode),
          errorLog_(errorLog) {}

    bool stopRequested() const { return stop_.stop_requested(); }
    // Engines stop their own job too: "Cancel Searching", a full destination.
    void requestStop() { stop_.request_stop(); }
    std::stop_token stopToken() const { return stop_.get_token(); }
    std::stop_source stopSource() const { return stop_; }

    void progress(std::uint64_t done, std::uint64_t total) { reporter_.progress(done, total); }
    void status(const std::string& text) { reporter_.status(text); }
    void notice(const std::string& text) { reporter_.notice(text); }
    void phase(JobPhase phase, const std::string& text) { reporter_.phase(phase, text); }
    void scanEnd(std::uint64_t endSector, const std::string& text) {
        reporter_.scanEnd(endSector, text);
    }
    void unreadableSectors(std::uint64_t total) { reporter_.unreadableSectors(total); }

    Decisions& decisions() { return decisions_; }
    SearchMode mode() const { return mode_; }
    // For a job that runs an engine under a reporter of its own (adapting what it shows).
    JobReporter& reporter() const { return reporter_; }
    const ErrorLog* errorLog() const { return errorLog_; }

    // Builds the report for `step`, appends it to the error log and hands it to the reporter.
    void reportFailure(const StepId& step, const std::string& detail);

  private:
    JobReporter& reporter_;
    Decisions& decisions_;
    std::stop_source stop_;
    SearchMode mode_;
    const ErrorLog* errorLog_;
};

// Runs one engine step; any exception (allocation failure included) is reported through the
// job and the step returns false, leaving what it built so far in place.
template <class F>
bool runGuardedStep(JobContext& job, const StepId& step, F&& body) {
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        job.reportFailure(step, "Not Enough Memory");
    } catch (const std::exception& e) {
        job.reportFailure(step, e.what());
    } catch (...) {
        job.reportFailure(step, "unknown failure");
    }
    return false;
}

}  // namespace pellorin
