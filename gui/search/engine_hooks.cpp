// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/engine_hooks.h"

#include <QCoreApplication>

#include <algorithm>

#include "carve/carve_outcome_notes.h"
#include "carve/carve_search.h"
#include "carve/carve_texts.h"
#include "deep/deep_fat_tree.h"
#include "deep/deep_found_list.h"
#include "deep/deep_records.h"
#include "deep/deep_scan.h"
#include "disk/partition_search.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "results/result_list.h"
#include "save/save_selection.h"
#include "session/basic_search.h"
#include "session/deep_search.h"
#include "session/found_names.h"
#include "session/session.h"
#include "support/text.h"

namespace pellorin::gui {

namespace {

// The summaries in the user's language; asked from the worker (translate() is thread-safe).
std::string shown(const QString& text) {
    return text.toStdString();
}

}  // namespace

// Maps the dialog's mode to its hook. None, or any value the switch does not list, gets a
// function-local static empty engine, so the caller always receives a valid reference and can test
// it for emptiness.
const ScanEngine& EngineHooks::scanFor(SearchMode mode) const {
    static const ScanEngine kNone;
    switch (mode) {
        case SearchMode::Basic:
            return basic;
        case SearchMode::Deep:
            return deep;
        case SearchMode::Photo:
            return photo;
        case SearchMode::Video:
            return video;
        case SearchMode::Raw:
            return raw;
        case SearchMode::None:
            break;
    }
    return kNone;
}

namespace {

// The Basic engines report in the units of their phase: sectors of the data-area scan, MFT
// records, then arranged folders. The dialog's field counts sectors of the drive, so record
// counts are spread over the range and the arranging that follows the scan is not shown as a
// fall back to "1 sectors scanned".
class BasicDialogReporter : public JobReporter {
  public:
    // Holds references to the job's reporter and the session, so both must outlive the reporter;
    // basicSearch keeps all of them on one stack frame.
    BasicDialogReporter(JobReporter& outer, const Session& session)
        : outer_(outer), session_(session) {}

    // A report whose total equals range.end is taken as the data-area sector scan and passed
    // through clamped. Any other total is a record count spread over the range. For example, range
    // 2048..10240 with 500 of 1000 records gives 2048 + 0.5 × 8192 = 6144 of 10240.
    void progress(std::uint64_t done, std::uint64_t total) override {
        const SectorRange& range = session_.selection.range;
        if (total == range.end) {
            sectors_ = true;
            outer_.progress(std::min(done, total), range.end);
            return;
        }
        // Once a sector scan or the arranging phase has been seen, later record counts are dropped
        // so the field never moves backwards. A zero total is dropped to avoid dividing by zero.
        if (sectors_ || total == 0) return;
        // When end is not above start the span is 0, and every record count reports range.start.
        const std::uint64_t span = range.end > range.start ? range.end - range.start : 0;
        const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
        outer_.progress(range.start + static_cast<std::uint64_t>(part * static_cast<double>(span)),
                        range.end);
    }
    void status(const std::string& text) override {
        // Arranging follows the scan; setting the flag here stops its folder counts from being
        // drawn as sectors.
        if (text == kStoringDirectoryInformation) sectors_ = true;  // arranging: no sectors
        outer_.status(text);
    }
    void notice(const std::string& text) override { outer_.notice(text); }
    void errorReported(const ErrorReport& report) override { outer_.errorReported(report); }

  private:
    JobReporter& outer_;
    const Session& session_;
    bool sectors_ = false;
};

// Runs the Basic engine through a wrapping reporter. The new JobContext keeps the outer decisions,
// stop source, mode and error log, so Stop and the engine's questions still reach the dialog. Only
// a non-empty run with found parameters sets hasResults.
ScanSummary basicSearch(Session& session, JobContext& job, const ScanOptions&) {
    BasicDialogReporter reporter(job.reporter(), session);
    JobContext basicJob(reporter, job.decisions(), job.stopSource(), job.mode(), job.errorLog());
    auto outcome = runBasicSearch(session, basicJob);
    if (!outcome) return {outcome.error().message, false};
    if (!outcome->paramsFound) return {kUnableToCalculateParameters, false};
    if (outcome->empty)
        return {shown(QCoreApplication::translate(
                    "pellorin::gui::EngineHooks",
                    "No folders were found on the selected partition. Deep Search may find the "
                    "folders of a lost file system there, and Photo Search your photos by their "
                    "contents.")),
                false};
    // One folder gets its own translatable sentence rather than a plural suffix.
    if (outcome->directoriesFound == 1)
        return {
            shown(QCoreApplication::translate("pellorin::gui::EngineHooks", "1 folder recovered.")),
            true};
    // The translated pattern is formatted after translation; the count is cast to match %llu.
    return {format(shown(QCoreApplication::translate("pellorin::gui::EngineHooks",
                                                     "%llu folders recovered."))
                       .c_str(),
                   static_cast<unsigned long long>(outcome->directoriesFound)),
            true};
}

// The Deep engine counts its sector scan from the range start and names the total once as a
// notice, as a terminal wants it. The dialog shows the absolute sector beside its own "sectors
// scanned of total" line, so the scan's progress is moved onto the drive's sectors and that
// notice is not shown as a message box. The later phases count store rows, not sectors: their
// status texts are shown, their counts would only make the sector field jump back.
class DeepDialogReporter : public JobReporter {
  public:
    DeepDialogReporter(JobReporter& outer, const Session& session)
        : outer_(outer), session_(session) {}

    // Progress is forwarded only while the last status was one of the two scanning texts. The
    // count is offset by range.start, so done 1000 in a range starting at 4096 shows 5096 of
    // range.end.
    void progress(std::uint64_t done, std::uint64_t total) override {
        if (!scanning_) return;
        const SectorRange& range = session_.selection.range;
        outer_.progress(range.start + std::min(done, total), range.end);
    }
    void status(const std::string& text) override {
        // Any other status, such as a later phase, clears the flag, so that phase's row counts
        // never reach the sector field.
        scanning_ = text == kDeepScanningStatus || text == kDeepNtfsScanningStatus;
        outer_.status(text);
    }
    void notice(const std::string& text) override {
        const auto end = static_cast<unsigned long long>(session_.selection.range.end);
        // Only the exact "scanned of total" text built from this range's end is swallowed; every
        // other notice is passed on.
        if (text == format(kDeepScannedOfTotal, end)) return;
        outer_.notice(text);
    }
    void errorReported(const ErrorReport& report) override { outer_.errorReported(report); }

  private:
    JobReporter& outer_;
    const Session& session_;
    bool scanning_ = false;
};

struct DeepCounts {
    std::size_t folders = 0;
    std::size_t files = 0;
};

// Folders and files of the rebuilt tree, as the result view will list them: the core's
// listing walk (each folder with its own file system's geometry).
DeepCounts countDeepResult(Session& s) {
    // Walks the result as the listing does. A folder counts only when it has a node whose
    // selfCluster is not the miscellaneous cluster, while the files of every walked folder are
    // added. The walk's own result is ignored.
    DeepCounts counts;
    (void)walkResult(s, [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
        if (folder.node && folder.node->selfCluster != kMiscellaneousCluster) ++counts.folders;
        counts.files += files.size();
    });
    return counts;
}

// Runs the Deep engine for the chosen file-system kind, then reads how many file systems the
// FileSystems store now holds. An empty outcome names the kind searched for and reports no
// results.
ScanSummary deepSearch(Session& session, JobContext& job, const ScanOptions& options) {
    DeepDialogReporter reporter(job.reporter(), session);
    JobContext deepJob(reporter, job.decisions(), job.stopSource(), job.mode(), job.errorLog());
    auto outcome = runDeepSearch(session, deepJob, options.fsKind);
    if (!outcome) return {outcome.error().message, false};
    const std::size_t fileSystems = session.stores.get(StoreId::FileSystems).rowCount();
    if (outcome->empty)
        return {
            format(
                shown(
                    QCoreApplication::translate(
                        "pellorin::gui::EngineHooks",
                        "No lost %s file system was found in the selected range. Photo Search may "
                        "still find your photos by their contents."))
                    .c_str(),
                fsKindName(options.fsKind).c_str()),
            false};
    // Sent through the outer job, not deepJob, so the status goes straight to the dialog while the
    // walk below runs on the worker.
    job.status(shown(QCoreApplication::translate("pellorin::gui::EngineHooks",
                                                 "Counting the recovered folders and files...")));
    const DeepCounts counts = countDeepResult(session);
    // The English plural suffixes come from the counts. For example, 1 file system, 3 folders and
    // 1 file give "Found 1 FAT32 file system: 3 folders and 1 file recovered."
    std::string text = format(
        shown(QCoreApplication::translate(
                  "pellorin::gui::EngineHooks",
                  "Found %zu %s file system%s: %zu folder%s and %zu file%s recovered."))
            .c_str(),
        fileSystems, fsKindName(options.fsKind).c_str(), fileSystems == 1 ? "" : "s",
        counts.folders, counts.folders == 1 ? "" : "s", counts.files, counts.files == 1 ? "" : "s");
    // Where each one lies, as the command line lists them.
    for (const std::string& line : foundFileSystemLines(session.stores.get(StoreId::FileSystems)))
        text += "\n" + line;
    return {text, true};
}

// The carving engines count sectors from the range start; the dialog's sector field and bar
// follow the drive's own sector numbers.
class RangeOffsetReporter : public JobReporter {
  public:
    // Forwards everything unchanged except progress, which is shifted by range.start and clamped
    // to the engine's total.
    RangeOffsetReporter(JobReporter& outer, const Session& session)
        : outer_(outer), session_(session) {}

    void progress(std::uint64_t done, std::uint64_t total) override {
        const SectorRange& range = session_.selection.range;
        outer_.progress(range.start + std::min(done, total), range.end);
    }
    void status(const std::string& text) override { outer_.status(text); }
    void notice(const std::string& text) override { outer_.notice(text); }
    void errorReported(const ErrorReport& report) override { outer_.errorReported(report); }

  private:
    JobReporter& outer_;
    const Session& session_;
};

// The engine captures the kind and a copy of the folder list, so it does not depend on the
// caller's vector. The definition files are read anew on each run, from the default folders when
// the list is empty.
ScanEngine carveSearch(CarveKind kind, std::vector<std::filesystem::path> signatureFolders) {
    return [kind, signatureFolders](Session& session, JobContext& job,
                                    const ScanOptions& options) -> ScanSummary {
        RangeOffsetReporter reporter(job.reporter(), session);
        JobContext carveJob(reporter, job.decisions(), job.stopSource(), job.mode(),
                            job.errorLog());
        SignatureFiles files(signatureFolders.empty() ? SignatureFiles::defaultFolders()
                                                      : signatureFolders);
        SourceOpener& opener = session.opener();
        PosixOutputFactory output;
        CarveRequest request;
        request.kind = kind;
        request.drivePath = session.selection.drivePath;
        request.range = session.selection.range;
        request.destination = options.destinationFolder;
        request.thorough = options.thorough;
        request.wholeSectors = options.wholeSectors;
        request.naming = options.naming;
        request.moreNames = addDeepSearchNames;
        request.freeSpaceOnly = options.freeSpaceOnly;
        request.fragmentSearch = options.fragmentSearch;
        // Unreadable sectors and a map of the medium are the session's, as for the other
        // searches, so the summary and the error report see them.
        session.medium.startSearch();
        request.medium = &session.medium;
        // When the options carry a type list, its address is passed, otherwise null. The pointer
        // stays valid because options outlives this call.
        Result<CarveOutcome> outcome =
            runCarveSearch(carveJob, opener, output, request, files,
                           options.types ? &*options.types : nullptr, options.listener);
        if (!outcome) return {outcome.error().message, false};
        // A failed outcome reports kCannotSave, whatever was found before it.
        if (outcome->failure) return {kCannotSave, false};
        const std::uint64_t found = outcome->generalFound + outcome->thoroughFound;
        // A medium that stopped answering is reported ahead of a user Stop when nothing was found,
        // and each zero case sets hasResults false.
        if (found == 0 && outcome->mediumGone)
            return {shown(QCoreApplication::translate(
                        "pellorin::gui::EngineHooks",
                        "No file was found before the medium stopped answering. No folders were "
                        "left behind in the destination.")),
                    false};
        if (found == 0)
            return {
                outcome->stopped
                    ? shown(QCoreApplication::translate(
                          "pellorin::gui::EngineHooks",
                          "The search was stopped before any file was found. No folders were left "
                          "behind in the destination."))
                    : shown(QCoreApplication::translate(
                          "pellorin::gui::EngineHooks",
                          "No files were found in the selected range. Nothing was written, and "
                          "the empty folders made for the search were removed again.")),
                false};
        std::string text =
            format(shown(QCoreApplication::translate("pellorin::gui::EngineHooks",
                                                     "%llu files recovered into %s"))
                       .c_str(),
                   static_cast<unsigned long long>(found), outcome->searchRoot.string().c_str());
        for (const auto& note : carveOutcomeNotes(*outcome)) text += "\n" + note;
        // Paths of files that hold zero-filled sectors are passed to the dialog as plain strings.
        ScanSummary summary{text, true, {}};
        for (const auto& f : outcome->damagedFiles) summary.damagedFiles.push_back(f.string());
        return summary;
    };
}

}  // namespace

EngineHooks defaultEngineHooks(const std::vector<std::filesystem::path>& signatureFolders,
                               std::shared_ptr<SourceOpener> opener) {
    // A null opener becomes a plain file opener. Both partition hooks capture this one shared_ptr,
    // so it lives as long as either hook.
    if (!opener) opener = std::make_shared<FileSourceOpener>();
    EngineHooks hooks;
    hooks.basic = basicSearch;
    hooks.photo = carveSearch(CarveKind::Photo, signatureFolders);
    hooks.video = carveSearch(CarveKind::Video, signatureFolders);
    hooks.raw = carveSearch(CarveKind::Raw, signatureFolders);
    hooks.deep = deepSearch;
    // Each call builds a fresh SignatureFiles and loads the general and advanced files for the
    // kind.
    hooks.carveTypes = [signatureFolders](CarveKind kind) {
        SignatureFiles files(signatureFolders.empty() ? SignatureFiles::defaultFolders()
                                                      : signatureFolders);
        return files.LoadTypeList(generalSignatureFile(kind), advanceSignatureFile(kind));
    };
    hooks.partitionSearch = [opener](const CatalogDisk& disk, int searchMode, JobContext& job,
                                     const std::function<void(CatalogPartition)>& found) {
        // The disk's entry is copied because the catalog disk is const and the search works on its
        // own record.
        DiskEntry entry = disk.entry;
        PartitionSearchOptions options;
        // Only the integer value of Advanced selects Advanced; any other number runs Standard.
        options.mode = searchMode == static_cast<int>(PartitionSearchMode::Advanced)
                           ? PartitionSearchMode::Advanced
                           : PartitionSearchMode::Standard;
        // Each partition the search adds is converted to the dialog's form and handed on. The
        // callback captures found by reference, which holds only during the search call below.
        options.onAdded = [&](const PartitionEntry& p) { found(toCatalog(p)); };
        searchMorePartitions(job, *opener, entry, options);
    };
    hooks.volumePartitionSearch = [opener](const CatalogVolume& volume, JobContext& job,
                                           const std::function<void(CatalogPartition)>& found) {
        // The stored record's path, end sector and partition list are replaced by the catalog's
        // current ones, including partitions found by earlier searches.
        VolumeEntry entry = volume.entry;
        entry.devicePath = volume.devicePath;
        entry.endSector = volume.endSector;
        entry.partitions.clear();
        for (const auto& p : volume.partitions) entry.partitions.push_back(toPartitionEntry(p));
        PartitionSearchOptions options;
        options.mode = PartitionSearchMode::Advanced;
        options.onAdded = [&](const PartitionEntry& p) { found(toCatalog(p)); };
        auto reader = SectorReader::open(*opener, volume.devicePath);
        // When the volume cannot be opened, the hook returns without calling found or reporting
        // anything.
        if (!reader) return;
        searchVolumePartitions(job, *reader, entry, options);
    };
    return hooks;
}

}  // namespace pellorin::gui
