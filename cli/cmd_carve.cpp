// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin photo|video|raw SOURCE --out DIR: carve files by their signatures into
// DIR/Pellorin/<kind> Search/General|Omitted/<type>/.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <ostream>
#include <thread>
#include <vector>

#include "args.h"
#include "carve/carve_outcome_notes.h"
#include "carve/carve_report.h"
#include "carve/carve_search.h"
#include "carve/found_tally.h"
#include "carve/type_choice.h"
#include "cli_decisions.h"
#include "cmd_carve.h"
#include "command.h"
#include "commands_common.h"
#include "json.h"
#include "medium_report.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "session/found_names.h"
#include "session/session.h"
#include "stop_on_signal.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

namespace fs = std::filesystem;

// The name selects the option table and the usage text, and it prefixes every message. The empty
// return is never reached for the three kinds.
const char* commandName(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return "photo";
        case CarveKind::Video:
            return "video";
        case CarveKind::Raw:
            return "raw";
    }
    return "";
}

SearchMode searchMode(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return SearchMode::Photo;
        case CarveKind::Video:
            return SearchMode::Video;
        case CarveKind::Raw:
            return SearchMode::Raw;
    }
    return SearchMode::None;
}

// Each extension is padded to at least nine columns and always followed by at least one space.
// "JPG" becomes "JPG" plus six spaces, while a 12-character extension gets one space.
void printTypeList(std::ostream& out, const std::vector<TypeListRow>& rows) {
    for (const auto& r : rows) {
        std::string ext = r.extension;
        ext.resize(std::max<std::size_t>(ext.size() + 1, 9), ' ');
        out << ext << r.description << "\n";
    }
}

// "JPG=20000,png=1024" -> {jpg: 20000, png: 1024}; a bad entry is a usage error.
std::map<std::string, std::uint64_t> parseMinSizes(const std::string& list) {
    std::map<std::string, std::uint64_t> out;
    std::size_t pos = 0;
    // The loop uses <= so that the text after the last comma is also read. For "JPG=20000,,.png =
    // 1024", the empty middle item is skipped and ".png" loses its dot, giving {JPG: 20000, PNG:
    // 1024}. An empty list gives an empty map.
    while (pos <= list.size()) {
        auto comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        const std::string item = trim(list.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty()) continue;
        const auto eq = item.find('=');
        std::string type = eq == std::string::npos ? "" : trim(item.substr(0, eq));
        if (!type.empty() && type.front() == '.') type.erase(0, 1);
        const std::string bytes = eq == std::string::npos ? "" : trim(item.substr(eq + 1));
        // An item with no '=' or with "=5" has an empty type and is rejected. Allowing at most 19
        // digits keeps stoull within 64 bits, since 19 nines is below 2^64.
        if (type.empty() || bytes.empty() ||
            bytes.find_first_not_of("0123456789") != std::string::npos || bytes.size() > 19)
            throw UsageError("--min-size: '" + item +
                             "' is not TYPE=BYTES (for example JPG=20000)");
        // Keys are stored in upper case, and a type given twice keeps its last size.
        out[asciiUpper(type)] = std::stoull(bytes);
    }
    return out;
}

// The progress line names what has been found so far, as the dialogs do.
class FoundOnProgressLine : public CarveListener {
  public:
    explicit FoundOnProgressLine(TerminalReporter& reporter) : reporter_(reporter) {}
    // This is called once for each carved file as it closes. The running tally of extensions
    // replaces the found text on the progress line.
    void fileClosed(const CarvedFile& file) override {
        tally_.add(file.extension);
        reporter_.setFound(tally_.text());
    }

  private:
    TerminalReporter& reporter_;
    FoundTally tally_;
};

void printSummary(std::ostream& out, const CarveOutcome& outcome) {
    out << "Output folder: " << escapeControlCharacters(outcome.searchRoot.string()) << "\n";
    std::uint64_t general = 0, thorough = 0;
    bool any = false;
    // Rows with nothing found are left out, and the header is printed only before the first row
    // that remains. Each row's Total is its found count, while the closing All line adds up the
    // General and Thorough columns: JPG with 3 general and 1 thorough counts 4 there.
    for (const auto& r : outcome.types.rows()) {
        if (r.found == 0) continue;
        if (!any) out << format("%-10s %10s %10s %10s\n", "Type", "General", "Thorough", "Total");
        any = true;
        out << format("%-10s %10llu %10llu %10llu\n", asciiUpper(r.extension).c_str(),
                      static_cast<unsigned long long>(r.foundGeneral),
                      static_cast<unsigned long long>(r.foundThorough),
                      static_cast<unsigned long long>(r.found));
        general += r.foundGeneral;
        thorough += r.foundThorough;
    }
    if (!any) {
        out << "No files found.\n";
        return;
    }
    out << format("%-10s %10llu %10llu %10llu\n", "All", static_cast<unsigned long long>(general),
                  static_cast<unsigned long long>(thorough),
                  static_cast<unsigned long long>(general + thorough));
}

void printNotes(std::ostream& out, const CarveOutcome& outcome) {
    for (const auto& note : carveOutcomeNotes(outcome)) out << escapeEachLine(note) << "\n";
}

// A carved file in the shape every command gives a file, with where it lies on the source
// and how it ended.
Json carvedFileJson(const CarvedFile& f, const fs::path& root) {
    // lexically_relative gives an empty path when the file cannot be expressed under the search
    // root. In that case the whole path is written, in generic form.
    const fs::path rel = f.path.lexically_relative(root);
    Json j = Json::object();
    j["path"] = rel.empty() ? f.path.generic_string() : rel.generic_string();
    j["name"] = f.name;
    j["size"] = f.bytes;
    j["type"] = f.extension;
    // Any pass other than General is reported as "thorough".
    j["pass"] = f.pass == CarvePassKind::General ? "general" : "thorough";
    j["startSector"] = f.startSector;
    Json runs = Json::array();
    for (const CarvedByteRun& r : f.byteRuns)
        runs.push_back(
            {{"fileOffset", r.fileOffset}, {"sourceOffset", r.sourceOffset}, {"length", r.length}});
    j["byteRuns"] = std::move(runs);
    j["whole"] = f.whole();
    j["ending"] = carveEndingKey(f.ending);
    j["reason"] = carveEndingReason(f.ending);
    j["damaged"] = f.damaged;
    return j;
}

void addOutcome(Json& doc, const CarveOutcome& outcome) {
    doc["outputFolder"] = outcome.searchRoot.string();
    // An empty report path, meaning no report.xml was written, becomes JSON null.
    doc["report"] = outcome.report.empty() ? Json(nullptr) : Json(outcome.report.string());
    doc["startedAt"] = outcome.startedAt;
    doc["thoroughRan"] = outcome.thoroughRan;
    doc["stopped"] = outcome.stopped;
    Json types = Json::array();
    for (const auto& r : outcome.types.rows())
        types.push_back({{"type", r.extension},
                         {"general", r.foundGeneral},
                         {"thorough", r.foundThorough},
                         {"found", r.found},
                         {"incomplete", r.incomplete},
                         {"rejected", r.rejected}});
    doc["types"] = std::move(types);
    Json files = Json::array();
    for (const CarvedFile& f : outcome.files)
        files.push_back(carvedFileJson(f, outcome.searchRoot));
    doc["files"] = std::move(files);
    doc["fragmentSearch"] = {{"searched", outcome.fragmentSearches},
                             {"joined", outcome.fragmentsJoined},
                             {"decodes", outcome.fragmentDecodes}};
    doc["notes"] = carveOutcomeNotes(outcome);
    doc["problems"] = outcome.problems;
}

// The signature files, the type list and --types are checked before the source is opened. The
// source is opened only to measure it, and the search later opens it again through its own opener.
int runCarve(CarveKind kind, const std::vector<std::string>& argv, CommandIo& io) {
    const std::string name = commandName(kind);
    auto args = parseArgs(argv, optionsOf(name));
    if (args.has("--help")) return printUsage(name, io);

    // Every definition file must be there before anything else happens.
    SignatureFiles files;
    // This also runs before --list-types, so listing types fails when a definition file is
    // missing.
    if (Status st = files.checkAll(); !st) {
        io.err << "pellorin " << name << ": " << escapeEachLine(st.error().message) << "\n";
        return kExitFailure;
    }
    std::vector<TypeListRow> types;
    // Photo carving has no type list; only video and raw read one and honour --list-types and
    // --types.
    if (kind != CarveKind::Photo) {
        auto rows = files.LoadTypeList(generalSignatureFile(kind), advanceSignatureFile(kind));
        if (!rows) return failSource(io, rows.error());
        types = std::move(rows.value());
        if (args.has("--list-types")) {
            printTypeList(io.out, types);
            return kExitOk;
        }
        if (auto list = args.value("--types"))
            if (Status st = checkOnlyTypes(types, *list); !st)
                throw UsageError("--types: " + st.error().message);
    }

    const std::string source = requireSource(args, name);
    auto out = args.value("--out");
    if (!out || out->empty())
        throw UsageError("--out DIR is required (the folder the files are written to)");

    auto opened = FileSourceOpener(io.devices).open(source);
    if (!opened) return failSource(io, opened.error());
    const std::uint64_t total = (*opened)->totalSectors();
    // A source smaller than one sector gives a total of 0, which leaves nothing to carve.
    if (total == 0) {
        io.err << "pellorin " << name << ": " << escapeControlCharacters(source)
               << " holds no whole sector\n";
        return kExitFailure;
    }
    SectorRange range{0, total};
    if (auto r = args.value("--range")) {
        auto [a, b] = parseRange(*r, "--range");
        // The range is half-open, so with 1000 sectors "0:1000" is accepted and "0:1001" is
        // refused.
        if (b > total)
            throw UsageError("--range: end sector " + std::to_string(b) + " is beyond the end of " +
                             source + " (" + std::to_string(total) + " sectors)");
        range = {a, b};
    }
    const std::uint64_t sizeBytes = (*opened)->sizeBytes();
    // The handle used to measure the source is dropped here, before the destination checks and the
    // search.
    opened.value().reset();

    if (int rc = checkOutputFolder(source, *out, name, io); rc != kExitOk) return rc;
    std::error_code ec;
    // An error from create_directories alone does not stop the command. What decides is whether
    // the path is a directory afterwards; any error message is then added to the complaint.
    fs::create_directories(*out, ec);
    if (!fs::is_directory(*out)) {
        io.err << "pellorin " << name << ": cannot use " << escapeControlCharacters(*out)
               << " as the destination folder" << (ec ? ": " + ec.message() : std::string())
               << "\n";
        return kExitFailure;
    }

    Session session(std::make_shared<FileSourceOpener>(io.devices));
    session.setMode(searchMode(kind));
    if (int rc = loadMediumMap(args, source, sizeBytes, session.medium, name, io); rc != kExitOk)
        return rc;
    FileSourceOpener opener(io.devices);
    PosixOutputFactory output;
    TerminalReporter reporter(io.err, io.errIsTerminal, "sectors", kSectorSize);
    reporter.setQuiet(args.has("--quiet"));
    // Here only stdin needs to be a terminal, and no collision policy is passed, so the default
    // Ask applies.
    CliDecisions decisions(std::cin, io.err, io.inIsTerminal);
    // This stop source is shared by the job and StopOnSignal, so a signal asks the search to stop
    // while the files already written are kept.
    std::stop_source stop;
    JobContext job = session.makeJob(reporter, decisions, stop);
    StopOnSignal stopOnSignal(stop, reporter, "Stopping the search...");

    CarveRequest request;
    request.kind = kind;
    request.drivePath = source;
    request.range = range;
    request.destination = *out;
    request.thorough = !args.has("--no-thorough");
    request.medium = &session.medium;
    request.wholeSectors = args.has("--whole-sectors");
    if (auto sizes = args.value("--min-size")) request.minSizes = parseMinSizes(*sizes);
    // Without --fragments the request keeps its default. Any value other than "on" or "off" is a
    // usage error.
    if (auto f = args.value("--fragments")) {
        if (*f != "on" && *f != "off")
            throw UsageError("--fragments: '" + *f + "' is neither on nor off");
        request.fragmentSearch = *f == "on";
    }
    // Deep Search names are added only when --names is given.
    if (auto n = args.value("--names")) {
        auto naming = parseCarveNaming(*n);
        if (!naming) throw UsageError("--names: '" + *n + "' is none of medium, exif, default");
        request.naming = *naming;
        // After a format the live file system names nothing: the entries a Deep Search
        // rebuilds name the files then.
        request.moreNames = addDeepSearchNames;
    }
    request.freeSpaceOnly = args.has("--free-space-only");

    JsonRun json(args.has("--json"), name, io);
    if (json) {
        json["source"] = source;
        json["range"] = {{"startSector", range.start}, {"endSector", range.end}};
    }
    FoundOnProgressLine found(reporter);
    Result<CarveOutcome> outcome = runCarveSearch(
        job, opener, output, request, files, kind == CarveKind::Photo ? nullptr : &types, &found);
    reporter.finish();
    if (!outcome) {
        if (json) json["error"] = outcome.error().message;
        io.err << "pellorin " << name << ": " << escapeEachLine(outcome.error().message) << "\n";
        // A search refused for an invalid argument exits with the usage code; any other error
        // exits as a plain failure.
        return outcome.error().kind == ErrorKind::InvalidArgument ? kExitUsage : kExitFailure;
    }
    for (const auto& p : outcome->problems)
        io.err << "pellorin " << name << ": warning: " << escapeEachLine(p) << "\n";
    std::vector<std::string> damaged;
    for (const auto& f : outcome->damagedFiles) damaged.push_back(f.string());
    // With --json, the table and the notes are left out of stdout, but the medium summary below is
    // still printed.
    if (json) {
        addOutcome(*json.doc(), *outcome);
        json["medium"] = mediumJson(session.medium, damaged);
        if (outcome->failure) json["error"] = outcome->failure->message;
    } else {
        printSummary(io.out, *outcome);
        printNotes(io.out, *outcome);
    }
    printMediumSummary(session.medium, damaged, io);
    // The checks run in a fixed order: a vanished medium first, then a save failure, a crash, and
    // a stop. A stop caused by a signal exits with 128 plus its number, and any other stop exits
    // as a failure.
    if (outcome->mediumGone) return reportMediumGone(name, source, session.medium.goneAt, io);
    if (outcome->failure) {
        io.err << kCannotSave << "\n(" << escapeEachLine(outcome->failure->message) << ")\n";
        return kExitFailure;
    }
    if (outcome->crashed) return kExitFailure;
    if (outcome->stopped) {
        io.err << "pellorin " << name << ": search stopped; the files found so far are kept\n";
        if (const int signal = stopOnSignal.signal(); signal != 0) return 128 + signal;
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runPhoto(const std::vector<std::string>& args, CommandIo& io) {
    return runCarve(CarveKind::Photo, args, io);
}
int runVideo(const std::vector<std::string>& args, CommandIo& io) {
    return runCarve(CarveKind::Video, args, io);
}
int runRaw(const std::vector<std::string>& args, CommandIo& io) {
    return runCarve(CarveKind::Raw, args, io);
}

}  // namespace pellorin::cli

namespace pellorin::cli {

// extern gives these namespace-scope constants external linkage; without it, a const at namespace
// scope would be visible only inside this file.
extern const char* const kPhotoUsage =
    "Usage: pellorin photo SOURCE --out DIR [--range START:END] [--no-thorough]\n"
    "                      [--whole-sectors] [--min-size TYPE=BYTES,...]\n"
    "                      [--fragments on|off] [--names medium|exif|default]\n"
    "                      [--free-space-only] [--json] [--quiet]\n"
    "\n"
    "Finds pictures on SOURCE by the bytes they begin with, whatever became of the file system,\n"
    "and writes each one at once to DIR/Pellorin/Photo Search/General/<type>/GNDR00001.<type>.\n"
    "The thorough pass that follows looks for rarer variants and writes to .../Omitted/ as\n"
    "THDR00001.<type>; --no-thorough skips it. --range limits the search to sectors\n"
    "[START, END). DIR is created when missing and should lie on another drive than SOURCE.\n"
    "Unreadable sectors are written as zeros and the files holding them named as damaged;\n"
    "--map FILE names a GNU ddrescue mapfile of SOURCE (default: SOURCE.map beside an image).\n"
    "\n"
    "Each file ends where its own structure ends (JPEG end of image, PNG IEND, box and chunk\n"
    "sizes, TIFF strips); one whose structure cannot be followed runs on to the next header\n"
    "or its size limit and is listed as possibly incomplete. --whole-sectors makes every file\n"
    "run on that way. Candidates with no valid structure are not written; --min-size drops\n"
    "files of a type shorter than BYTES (for example JPG=20000).\n"
    "\n"
    "A photo whose JPEG data breaks off is looked for as two fragments with other clusters\n"
    "between them and written rejoined when the joined photo decodes cleanly (--fragments off\n"
    "skips this). --names medium gives a file the name and folder of the file-system entry whose\n"
    "first cluster it starts at, when the file system on SOURCE still lists it or a Deep Search\n"
    "of that kind of file system finds the entry (a card formatted since); --names exif\n"
    "names photos by their Exif date and camera (2024-05-01_12-30-15_Canon-EOS-R6.jpg). With\n"
    "--free-space-only the clusters a live FAT, exFAT or NTFS file system on SOURCE uses are\n"
    "skipped, so its files are not carved a second time.\n"
    "\n"
    "Every search that carves a file leaves report.xml in DIR/Pellorin/<kind> Search/: each\n"
    "file's name, size and byte runs on SOURCE, and whether it is whole or why it may be\n"
    "incomplete, in the Digital Forensics XML form PhotoRec writes. --json prints the same as\n"
    "one JSON document (see 'pellorin --json-schema photo').\n";
extern const char* const kVideoUsage =
    "Usage: pellorin video SOURCE --out DIR [--types MP4,MOV] [--range START:END] [--no-thorough]\n"
    "       pellorin video --list-types\n"
    "\n"
    "Finds videos on SOURCE by their signatures and writes them to\n"
    "DIR/Pellorin/Video Search/General|Omitted/<TYPE>/<TYPE>00001.<TYPE>. --types limits the\n"
    "search to the listed types (see --list-types); --no-thorough skips the thorough pass.\n"
    "--whole-sectors, --min-size TYPE=BYTES, --names, --free-space-only and --json work as for\n"
    "'pellorin photo', which also describes report.xml.\n";
extern const char* const kRawUsage =
    "Usage: pellorin raw SOURCE --out DIR [--types PDF,ZIP] [--range START:END] [--no-thorough]\n"
    "       pellorin raw --list-types\n"
    "\n"
    "Finds documents, audio, archives and databases on SOURCE by their signatures and writes\n"
    "them to DIR/Pellorin/Raw Search/General|Omitted/<TYPE>/<TYPE>00001.<TYPE>. --types limits\n"
    "the search to the listed types (see --list-types); --no-thorough skips the thorough pass.\n"
    "--whole-sectors, --min-size TYPE=BYTES, --names, --free-space-only and --json work as for\n"
    "'pellorin photo', which also describes report.xml.\n";

}  // namespace pellorin::cli
