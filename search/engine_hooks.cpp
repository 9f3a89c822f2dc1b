/*
 * Maps each search mode to the scan function that runs it, and builds the default set: the basic
 * folder search, three carving searches made by one closure factory, and a partition-search hook.
 * Every scan returns a message with a success flag. hooks.deep is not assigned here, so it stays
 * default-constructed.
 */
#include "search/engine_hooks.h"

#include "carve/carve_search.h"
#include "carve/carve_texts.h"
#include "disk/partition_search.h"
#include "fs/basic_search.h"
#include "platform/file_source.h"
#include "platform/output_file.h"
#include "support/text.h"

namespace pellorin::gui {

const ScanEngine& EngineHooks::scanFor(SearchMode mode) const {
    // A function-local static, so the returned reference stays valid. None, and any value the
    // switch does not list, get this empty engine.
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

ScanSummary basicSearch(Session& session, JobContext& job, const ScanOptions&) {
    auto outcome = runBasicSearch(session, job);
    // The checks run in order: engine error, then no parameters, then nothing found. Each of them
    // ends the search with the flag false.
    if (!outcome) return {outcome.error().message, false};
    if (!outcome->paramsFound) return {kUnableToCalculateParameters, false};
    if (outcome->empty) return {"No folders were found on the selected partition.", false};
    return {format("%llu folders recovered. The result view that lists and saves them is on its "
                   "way; the command \"pellorin basic\" saves them today.",
                   static_cast<unsigned long long>(outcome->directoriesFound)),
            true};
}

ScanEngine carveSearch(CarveKind kind, std::vector<std::filesystem::path> signatureFolders) {
    // signatureFolders is captured by value, so the engine keeps its own copy after the caller's
    // vector is gone.
    return [kind, signatureFolders](Session& session, JobContext& job,
                                    const ScanOptions& options) -> ScanSummary {
        // Signature files are loaded again on each run. An empty folder list falls back to
        // SignatureFiles::defaultFolders().
        SignatureFiles files(signatureFolders.empty() ? SignatureFiles::defaultFolders()
                                                      : signatureFolders);
        SourceOpener& opener = session.opener();
        PosixOutputFactory output;
        CarveRequest request;
        request.kind = kind;
        request.drivePath = session.selection.drivePath;
        request.range = session.selection.range;
        request.destination = options.destinationFolder;
        // Both branches below assign outcome, so this initial error is never what gets returned.
        Result<CarveOutcome> outcome = makeError(ErrorKind::Io, "not run");
        // Photo loads two named signature sets, general then advance, and stops at the first one
        // that fails to load. Video and Raw load one type list from the general and advance files
        // of their kind.
        if (kind == CarveKind::Photo) {
            auto general = files.LoadSignatureFile(kPhotoGeneralFile);
            if (!general) return {general.error().message, false};
            auto advance = files.LoadSignatureFile(kPhotoAdvanceFile);
            if (!advance) return {advance.error().message, false};
            outcome = runPhotoSearch(job, opener, output, request, general->set, advance->set);
        } else {
            auto types = files.LoadTypeList(generalSignatureFile(kind), advanceSignatureFile(kind));
            if (!types) return {types.error().message, false};
            outcome = runTypedSearch(job, opener, output, request, files, types.value());
        }
        if (!outcome) return {outcome.error().message, false};
        // A carve that ran but reported failure is shown as kCannotSave.
        if (outcome->failure) return {kCannotSave, false};
        // Both phases count. For example, 3 general and 2 thorough finds give "5 files recovered
        // into <root>" with success true, while 0 finds give the flag false.
        const std::uint64_t found = outcome->generalFound + outcome->thoroughFound;
        return {format("%llu files recovered into %s", static_cast<unsigned long long>(found),
                       outcome->searchRoot.string().c_str()),
                found > 0};
    };
}

}  // namespace

EngineHooks defaultEngineHooks(const std::vector<std::filesystem::path>& signatureFolders) {
    EngineHooks hooks;
    hooks.basic = basicSearch;
    hooks.photo = carveSearch(CarveKind::Photo, signatureFolders);
    hooks.video = carveSearch(CarveKind::Video, signatureFolders);
    hooks.raw = carveSearch(CarveKind::Raw, signatureFolders);
    // Deep Search joins here when it is part of the build.
    hooks.partitionSearch = [](const CatalogDisk& disk, int searchMode, JobContext& job,
                               const std::function<void(CatalogPartition)>& found) {
        DiskEntry entry = disk.entry;
        PartitionSearchOptions options;
        // Any searchMode other than Advanced's integer value runs a Standard search.
        options.mode = searchMode == static_cast<int>(PartitionSearchMode::Advanced)
                           ? PartitionSearchMode::Advanced
                           : PartitionSearchMode::Standard;
        // Each partition is converted with toCatalog and handed to `found` as it is added during
        // searchMorePartitions.
        options.onAdded = [&](const PartitionEntry& p) { found(toCatalog(p)); };
        FileSourceOpener opener;
        searchMorePartitions(job, opener, entry, options);
    };
    return hooks;
}

}  // namespace pellorin::gui
