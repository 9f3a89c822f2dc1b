// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_search.h"

#include <algorithm>
#include <exception>

#include "carve/carve_report.h"
#include "disk/bad_sector_map.h"
#include "platform/same_device.h"
#include "support/iso_time.h"

namespace pellorin {

namespace fs = std::filesystem;

const char* generalSignatureFile(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return kPhotoGeneralFile;
        case CarveKind::Video:
            return kVideoGeneralFile;
        case CarveKind::Raw:
            return kRawGeneralFile;
    }
    return kPhotoGeneralFile;
}

const char* advanceSignatureFile(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return kPhotoAdvanceFile;
        case CarveKind::Video:
            return kVideoAdvanceFile;
        case CarveKind::Raw:
            return kRawAdvanceFile;
    }
    return kPhotoAdvanceFile;
}

Result<fs::path> prepareCarveSearch(const CarveRequest& request, CarvedOutputFactory& output) {
    if (request.range.start >= request.range.end)
        return makeError(ErrorKind::InvalidArgument, kEndNotAfterStart);
    std::error_code ec;
    const fs::path dest(request.destination);
    if (request.destination.empty() || !fs::is_directory(dest, ec))
        return makeError(ErrorKind::NotFound, kNoDestination);
    // Every carved file written onto the medium being searched may land on a lost one.
    if (destinationOnSource(request.drivePath, request.destination))
        return makeError(ErrorKind::InvalidArgument,
                         destinationOnSourceRefusal(request.destination, request.drivePath));
    // The destination is taken as it stands now; "Pellorin" and the search folder below it
    // are made without following links planted there.
    if (Status st = output.useDestination(dest); !st) return st.error();
    fs::path root = dest / kCarveRootFolder;
    if (Status st = output.makeFolder(root); !st) return st.error();
    root /= carveSearchFolder(request.kind);
    if (Status st = output.makeFolder(root); !st) return st.error();
    return root;
}

namespace {

// The folders a search may make, deepest first: the pass folders, the search folder, "Pellorin".
std::vector<fs::path> searchFolders(const CarveRequest& request) {
    const fs::path root = fs::path(request.destination) / kCarveRootFolder;
    const fs::path search = root / carveSearchFolder(request.kind);
    return {search / carvePassFolder(CarvePassKind::General),
            search / carvePassFolder(CarvePassKind::Thorough), search, root};
}

// Which of the search's folders are there before it starts.
std::vector<bool> foldersPresent(CarvedOutputFactory& output, const CarveRequest& request) {
    std::vector<bool> present;
    std::error_code ec;
    if (request.destination.empty() || !fs::is_directory(request.destination, ec)) return present;
    if (!output.useDestination(request.destination)) return present;
    for (const auto& f : searchFolders(request)) present.push_back(output.exists(f));
    return present;
}

// A search that found nothing leaves no empty folders behind: those it made are removed again
// (only when empty; folders of an earlier search stay).
void removeEmptyFoldersMade(CarvedOutputFactory& output, const CarveRequest& request,
                            const std::vector<bool>& presentBefore, const CarveOutcome& outcome) {
    if (outcome.generalFound + outcome.thoroughFound > 0) return;
    const std::vector<fs::path> folders = searchFolders(request);
    for (std::size_t i = 0; i < folders.size() && i < presentBefore.size(); ++i)
        if (!presentBefore[i]) (void)output.removeEmptyFolder(folders[i]);
}

CarveSettings settingsFor(const CarveRequest& request, const fs::path& root) {
    CarveSettings s;
    s.kind = request.kind;
    s.drivePath = request.drivePath;
    s.range = request.range;
    s.searchRoot = root;
    s.maxFilesPerFolder = request.maxFilesPerFolder;
    s.medium = request.medium;
    s.wholeSectors = request.wholeSectors;
    s.minSizes = request.minSizes;
    s.fragmentSearch = request.fragmentSearch;
    s.freeSpaceOnly = request.freeSpaceOnly;
    s.naming = request.naming;
    return s;
}

// What the live file systems of the source say, when an option needs it: their allocation
// (free space, cluster sizes). A source without one, or one that cannot be opened, gives none.
// What the file systems know only helps: a medium whose records cannot be read is carved
// without it.
void learnMedium(CarveSettings& s, SourceOpener& opener, const CarveRequest& request,
                 JobContext& job) {
    // Only photos are looked for in fragments; they need the cluster sizes alone.
    const bool fragments = request.fragmentSearch && request.kind == CarveKind::Photo;
    if (!request.freeSpaceOnly && !fragments && request.naming != CarveNaming::Medium) return;
    try {
        auto reader = SectorReader::open(opener, request.drivePath);
        if (!reader) return;
        auto map =
            std::make_shared<AllocationMap>(readAllocationMap(*reader, request.freeSpaceOnly));
        if (!map->empty()) s.allocation = std::move(map);
        if (request.naming == CarveNaming::Medium) {
            auto names = std::make_shared<FirstClusterNames>(readFirstClusterNames(*reader));
            if (request.moreNames) request.moreNames(*names, opener, request, job);
            if (!names->empty()) s.names = std::move(names);
        }
    } catch (const std::exception&) {
        s.allocation.reset();
        s.names.reset();
    }
}

void takePass(CarveOutcome& outcome, const CarvePassResult& pass, CarvePassKind kind) {
    (kind == CarvePassKind::General ? outcome.generalFound : outcome.thoroughFound) +=
        pass.filesFound;
    if (pass.stopped) outcome.stopped = true;
    if (pass.failure) outcome.failure = pass.failure;
    if (pass.mediumGone) outcome.mediumGone = true;
    outcome.fragmentSearches += pass.fragmentSearches;
    outcome.fragmentsJoined += pass.fragmentsJoined;
    outcome.fragmentDecodes += pass.fragmentDecodes;
    outcome.fragmentTime += pass.fragmentTime;
    outcome.damagedFiles.insert(outcome.damagedFiles.end(), pass.damagedFiles.begin(),
                                pass.damagedFiles.end());
    outcome.files.insert(outcome.files.end(), pass.files.begin(), pass.files.end());
}

// Leaves report.xml beside the pass folders, for the files kept so far even when the search
// was stopped or failed. A search that carved nothing leaves no folder and so no report.
void writeReport(SourceOpener& opener, CarvedOutputFactory& output, const CarveRequest& request,
                 CarveOutcome& outcome) {
    if (outcome.files.empty()) return;
    CarveReportSource source;
    source.imagePath = request.drivePath;
    source.range = request.range;
    source.startTime = outcome.startedAt;
    source.kind = request.kind;
    if (auto reader = SectorReader::open(opener, request.drivePath))
        source.imageBytes = reader->sizeBytes();
    const std::string xml = carveReportXml(source, outcome.files, outcome.searchRoot);
    if (Status st = writeCarveReport(output, outcome.searchRoot, xml); !st)
        outcome.reportFailure = st.error();
    else
        outcome.report = outcome.searchRoot / kCarveReportName;
}

// The two passes of a search that has its folders: the General pass, then, when asked for and
// nothing ended the search, the Thorough pass over the set `thoroughSet` gives (none: nothing
// to look for). A pass that failed marks the outcome; the empty folders made are removed.
template <typename ThoroughSet>
void runPasses(JobContext& job, SourceOpener& opener, CarvedOutputFactory& output,
               const CarveRequest& request, const std::filesystem::path& root,
               const std::vector<bool>& present, const StepId& searchStep, const StepId& passStep,
               const SignatureSet& general, ThoroughSet thoroughSet, CarveListener* listener,
               CarveOutcome& outcome) {
    outcome.startedAt = isoLocalTime(std::time(nullptr));
    const bool ok = runGuardedStep(job, searchStep, [&] {
        CarveSettings settings = settingsFor(request, root);
        learnMedium(settings, opener, request, job);
        CarveEngine engine(std::move(settings), opener, output, outcome.types, listener,
                           request.retryPause);
        bool passOk = runGuardedStep(job, passStep, [&] {
            takePass(outcome, engine.CarvePass(job, general, CarvePassKind::General),
                     CarvePassKind::General);
        });
        if (!passOk) {
            outcome.crashed = true;
            return;
        }
        if (!request.thorough || job.stopRequested() || outcome.failure) return;
        const SignatureSet* advance = thoroughSet();
        if (!advance) return;
        outcome.thoroughRan = true;
        passOk = runGuardedStep(job, passStep, [&] {
            takePass(outcome, engine.CarvePass(job, *advance, CarvePassKind::Thorough),
                     CarvePassKind::Thorough);
        });
        if (!passOk) outcome.crashed = true;
    });
    if (!ok) outcome.crashed = true;
    writeReport(opener, output, request, outcome);
    removeEmptyFoldersMade(output, request, present, outcome);
    if (request.medium)
        logUnreadableSectors(job.errorLog(), request.drivePath, request.medium->unreadable);
}

}  // namespace

Result<CarveOutcome> runPhotoSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureSet& general, const SignatureSet& advance,
                                    CarveListener* listener) {
    const std::vector<bool> present = foldersPresent(output, request);
    auto root = prepareCarveSearch(request, output);
    if (!root) return root.error();
    CarveOutcome outcome;
    outcome.searchRoot = *root;
    // One row per distinct extension, General records first.
    for (const auto* set : {&general, &advance})
        for (const auto& r : set->records) outcome.types.add(r.bareExtension());

    runPasses(
        job, opener, output, request, *root, present, steps::kSearchingForImageData,
        steps::kSearchingForPhotos, general, [&] { return &advance; }, listener, outcome);
    return outcome;
}

Result<CarveOutcome> runTypedSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureFiles& files,
                                    const std::vector<TypeListRow>& types,
                                    CarveListener* listener) {
    const bool anyChecked =
        std::any_of(types.begin(), types.end(), [](const TypeListRow& r) { return r.checked; });
    const std::vector<bool> present = foldersPresent(output, request);
    auto root = prepareCarveSearch(request, output);
    if (!root) return root.error();
    if (!anyChecked) {
        removeEmptyFoldersMade(output, request, present, CarveOutcome{});
        return makeError(ErrorKind::InvalidArgument, kNoTypeChecked);
    }

    auto general = files.LoadCheckedSignatures(generalSignatureFile(request.kind), types);
    if (!general) return general.error();

    CarveOutcome outcome;
    outcome.searchRoot = *root;
    outcome.problems = general->problems;
    for (const auto& r : types)
        if (r.checked) outcome.types.add(r.extension);

    std::optional<LoadedSignatures> advance;
    auto thoroughSet = [&]() -> const SignatureSet* {
        auto loaded = files.LoadCheckedSignatures(advanceSignatureFile(request.kind), types);
        if (!loaded) {
            outcome.failure = loaded.error();
            return nullptr;
        }
        advance = std::move(*loaded);
        outcome.problems.insert(outcome.problems.end(), advance->problems.begin(),
                                advance->problems.end());
        // No checked type has a Thorough signature: there is nothing to look for.
        return advance->set.empty() ? nullptr : &advance->set;
    };
    runPasses(job, opener, output, request, *root, present, steps::kSearchingForData,
              steps::kSearchingForDataFiles, general->set, thoroughSet, listener, outcome);
    return outcome;
}

Result<CarveOutcome> runCarveSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureFiles& files,
                                    const std::vector<TypeListRow>* types,
                                    CarveListener* listener) {
    if (request.kind == CarveKind::Photo) {
        auto general = files.LoadSignatureFile(kPhotoGeneralFile);
        if (!general) return general.error();
        auto advance = files.LoadSignatureFile(kPhotoAdvanceFile);
        if (!advance) return advance.error();
        auto outcome =
            runPhotoSearch(job, opener, output, request, general->set, advance->set, listener);
        if (outcome) {
            std::vector<std::string> problems = general->problems;
            problems.insert(problems.end(), advance->problems.begin(), advance->problems.end());
            outcome->problems.insert(outcome->problems.begin(), problems.begin(), problems.end());
        }
        return outcome;
    }
    if (types) return runTypedSearch(job, opener, output, request, files, *types, listener);
    auto all =
        files.LoadTypeList(generalSignatureFile(request.kind), advanceSignatureFile(request.kind));
    if (!all) return all.error();
    return runTypedSearch(job, opener, output, request, files, *all, listener);
}

}  // namespace pellorin
