// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin image SOURCE IMAGE [--map FILE]: copies a (failing) medium into an image file once,
// with a GNU ddrescue mapfile of what could be read; run again to continue.

#include <chrono>
#include <mutex>
#include <ostream>
#include <vector>

#include "args.h"
#include "command.h"
#include "commands_common.h"
#include "imaging/imaging_session.h"
#include "json.h"
#include "platform/file_source.h"
#include "stop_on_signal.h"
#include "support/decisions.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// At most this many bad areas are listed; the map holds them all.
constexpr std::size_t kListedAreas = 20;

// The one progress line: redrawn in place on a terminal, a plain line every ten seconds
// otherwise. Its figures come from the imager's snapshot.
class ImagingLine : public JobReporter {
  public:
    // Progress lines are ignored until attach gives an imager to take a snapshot from.
    ImagingLine(std::ostream& err, bool tty, bool quiet) : err_(err), tty_(tty), quiet_(quiet) {}
    // The call must come after the Imager is constructed and before its run, or no progress is
    // shown.
    void attach(const Imager* imager) { imager_ = imager; }

    // The arguments are ignored and the figures come from the imager's snapshot. The lock
    // serialises this with notice and finish over last_ and drawn_.
    void progress(std::uint64_t, std::uint64_t) override {
        if (quiet_ || !imager_) return;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        // last_ starts at the clock's epoch, so the first call normally draws. Later calls draw at
        // most every 500 ms on a terminal and every 10 s otherwise.
        if (now - last_ < (tty_ ? std::chrono::milliseconds(500) : std::chrono::seconds(10)))
            return;
        last_ = now;
        const std::string line = imagingProgressLine(imager_->snapshot());
        if (tty_) {
            // "\r\x1b[K" moves the cursor to column 0 and clears the line. Cutting the text to the
            // terminal width keeps it from wrapping, which would leave stale lines behind the
            // in-place redraw.
            err_ << "\r\x1b[K" << line.substr(0, static_cast<std::size_t>(terminalWidth()))
                 << std::flush;
            drawn_ = true;
        } else {
            err_ << line << "\n" << std::flush;
        }
    }
    // A progress line still on screen is ended first, so the notice starts on its own line.
    void notice(const std::string& text) override {
        std::lock_guard lock(mutex_);
        endLine();
        err_ << text << "\n";
    }
    void finish() {
        std::lock_guard lock(mutex_);
        endLine();
    }

  private:
    static int terminalWidth();
    // A newline is added only when a progress line was drawn, then drawn_ is cleared so it is not
    // added twice.
    void endLine() {
        if (drawn_) err_ << "\n";
        drawn_ = false;
    }
    std::ostream& err_;
    bool tty_;
    bool quiet_;
    const Imager* imager_ = nullptr;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
    bool drawn_ = false;
};

// The width leaves the last column empty and never drops below 20; 80 columns gives 79.
int ImagingLine::terminalWidth() {
    return std::max(20, terminalColumns() - 1);
}

// The offset is printed as uppercase hex with a 0x prefix, for example 4096 gives "0x1000".
std::string hex(std::uint64_t v) {
    return format("0x%llX", static_cast<unsigned long long>(v));
}

// The return after the switch covers values outside the listed enumerators.
const char* endName(ImagingEnd end) {
    switch (end) {
        case ImagingEnd::Complete:
            return "complete";
        case ImagingEnd::Unreadable:
            return "unreadable";
        case ImagingEnd::Stopped:
            return "stopped";
        case ImagingEnd::MediumGone:
            return "medium-gone";
        case ImagingEnd::NoSpace:
            return "no-space";
        case ImagingEnd::WriteFailed:
            return "write-failed";
    }
    return "write-failed";
}

// Sector numbers assume 512-byte sectors. An area at offset 1024 of size 1536 ends at 2560, giving
// sectors 2 to (2560-1)/512 = 4.
void addOutcome(Json& doc, const ImagingOutcome& outcome) {
    const ImagingProgress& p = outcome.last;
    doc["end"] = endName(outcome.end);
    doc["message"] = outcome.message;
    doc["sizeBytes"] = p.sizeBytes;
    doc["rescuedBytes"] = p.rescued;
    doc["unreadableBytes"] = p.unreadable;
    doc["pendingBytes"] = p.pending;
    doc["phase"] = imagingPhaseName(p.phase);
    Json areas = Json::array();
    for (const auto& a : outcome.badAreas)
        areas.push_back({{"offset", a.pos},
                         {"size", a.size},
                         {"firstSector", a.pos / 512},
                         {"lastSector", (a.end() - 1) / 512}});
    doc["areasNotRescued"] = std::move(areas);
}

// Bad areas are listed only when the run did not stop or lose its medium, and at most kListedAreas
// of them appear.
void printOutcome(const ImagingOutcome& outcome, const std::string& mapPath, CommandIo& io) {
    io.out << imagingProgressLine(outcome.last) << "\n" << outcome.message << "\n";
    if (!outcome.badAreas.empty() && outcome.end != ImagingEnd::Stopped &&
        outcome.end != ImagingEnd::MediumGone) {
        io.out << "Areas not rescued (byte offset, size):\n";
        for (std::size_t i = 0; i < outcome.badAreas.size() && i < kListedAreas; ++i) {
            const auto& a = outcome.badAreas[i];
            io.out << "  " << hex(a.pos) << " " << a.size << " bytes (sectors " << a.pos / 512
                   << "-" << (a.end() - 1) / 512 << ")\n";
        }
        if (outcome.badAreas.size() > kListedAreas)
            io.out << "  ... and " << outcome.badAreas.size() - kListedAreas
                   << " more; the map lists them all\n";
    }
    io.out << "Map: " << escapeControlCharacters(mapPath) << "\n";
}

}  // namespace

// The command needs exactly SOURCE and IMAGE. It prepares or resumes imaging from the map, runs
// the Imager with a throttled progress line and prints or records the outcome. It returns 128 plus
// the signal when stopped by a signal, and otherwise succeeds only if the outcome is ok.
int runImage(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("image"));
    if (args.has("--help")) return printUsage("image", io);
    const auto& pos = args.positionals();
    if (pos.size() != 2) throw UsageError("SOURCE and IMAGE are needed, and nothing else");
    ImagingRequest request{pos[0], pos[1], args.value("--map").value_or("")};
    ImagingSettings settings;
    // Retry passes are capped at 100; without --retries the setting keeps its default.
    if (auto r = args.number("--retries")) {
        if (*r > 100) throw UsageError("--retries is limited to 100 passes");
        settings.retryPasses = static_cast<std::uint32_t>(*r);
    }
    settings.scrape = !args.has("--no-scrape");

    JsonRun json(args.has("--json"), "image", io);
    if (json) {
        json["source"] = request.source;
        json["image"] = request.image;
    }
    FileSourceOpener opener(io.devices);
    auto prepared = prepareImaging(request, opener);
    if (!prepared) {
        if (json) json["error"] = prepared.error().message;
        io.err << "pellorin image: " << escapeEachLine(prepared.error().message) << "\n";
        // Preparation errors of kind InvalidArgument give the usage exit; all other errors give
        // kExitFailure.
        return prepared.error().kind == ErrorKind::InvalidArgument ? kExitUsage : kExitFailure;
    }
    PreparedImaging& p = *prepared;
    if (json) {
        json["map"] = p.mapPath;
        json["resumed"] = p.resumed;
    }
    if (p.resumed)
        io.err << "Continuing " << escapeControlCharacters(request.image) << " from its map "
               << escapeControlCharacters(p.mapPath) << " (" << p.map.bytesWith(kFinished) << " of "
               << p.map.size() << " bytes rescued so far)\n";

    ImagingLine line(io.err, io.errIsTerminal, args.has("--quiet"));
    NonInteractiveDecisions decisions;
    // This stop source is shared by the job and the signal guard, so a signal asks the imager to
    // stop.
    std::stop_source stop;
    JobContext job(line, decisions, stop);
    // The map is moved into the Imager, so p.map must not be used after this line.
    Imager imager(*p.source, *p.output, std::move(p.map), p.comments, settings);
    line.attach(&imager);
    ImagingOutcome outcome;
    int signal = 0;
    {
        StopOnSignal stopOnSignal(stop, line, "Stopping; the map is being saved...");
        outcome = imager.run(job);
        signal = stopOnSignal.signal();
    }
    line.finish();

    if (json) {
        addOutcome(*json.doc(), outcome);
    } else {
        printOutcome(outcome, p.mapPath, io);
    }
    // Stopped by Ctrl-C or SIGTERM: the exit a shell gives a program that signal ended.
    if (signal != 0 && outcome.end == ImagingEnd::Stopped) return 128 + signal;
    // A stop that came without a signal falls through here, and its result depends on
    // outcome.ok().
    return outcome.ok() ? kExitOk : kExitFailure;
}

}  // namespace pellorin::cli
