// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Photo, Video and Raw Search from start to end: the start checks, the search root folders,
// the General pass and, when asked for, the Thorough pass.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "carve/carve_engine.h"
#include "carve/signature_file.h"

namespace pellorin {

struct CarveRequest {
    CarveKind kind = CarveKind::Photo;
    std::string drivePath;
    SectorRange range;
    std::string destination;  // an existing folder
    bool thorough = true;     // "Also perform Thorough Scanning Algorithm Search"
    std::uint64_t maxFilesPerFolder = kMaxFilesPerFolder;
    std::chrono::milliseconds retryPause{1000};
    // Collects the unreadable sectors and knows the ddrescue areas; none: the search keeps its
    // own (and retryPause applies).
    MediumState* medium = nullptr;
    // Files run on to the next header or their size limit instead of ending by their structure.
    bool wholeSectors = false;
    // Minimum sizes by extension (without dot, any case): shorter files are not written.
    std::map<std::string, std::uint64_t> minSizes;
    // Photos whose JPEG data breaks off are looked for as two fragments and written rejoined.
    bool fragmentSearch = true;
    // How the files are named (carve_naming.h).
    CarveNaming naming = CarveNaming::Default;
    // Clusters a live file system on the source uses are not carved (allocation_map.h).
    bool freeSpaceOnly = false;
    // With Medium naming: adds names found otherwise (the entries a Deep Search rebuilds once
    // the file system was formatted) for sectors the live file systems do not name. Called
    // once, before the passes.
    std::function<void(FirstClusterNames&, SourceOpener&, const CarveRequest&, JobContext&)>
        moreNames;
};

struct CarveOutcome {
    std::filesystem::path searchRoot;
    CarveTypeTable types;
    std::uint64_t generalFound = 0;
    std::uint64_t thoroughFound = 0;
    bool thoroughRan = false;
    bool stopped = false;
    // The destination could not be written; the text to show is kCannotSave.
    std::optional<Error> failure;
    // The job failed unexpectedly (already reported through the job's error report).
    bool crashed = false;
    // Definition-file records that were refused.
    std::vector<std::string> problems;
    // Carved files that hold sectors written as zeros because they could not be read.
    std::vector<std::filesystem::path> damagedFiles;
    // The medium stopped answering and the search ended for it.
    bool mediumGone = false;
    // The fragment search: broken photos looked for, rejoined, candidates decoded, time taken.
    std::uint64_t fragmentSearches = 0;
    std::uint64_t fragmentsJoined = 0;
    std::uint64_t fragmentDecodes = 0;
    std::chrono::milliseconds fragmentTime{0};
    // Every carved file with where it lies on the medium, both passes, in the order written.
    std::vector<CarvedFile> files;
    std::string startedAt;  // ISO 8601 with offset
    // The report.xml written into searchRoot (carve_report.h); empty when no file was carved
    // (the search leaves no folder behind then) or when it could not be written.
    std::filesystem::path report;
    std::optional<Error> reportFailure;
};

// The start checks and folders: a range whose end is not after its start is refused with
// kEndNotAfterStart, a missing destination with kNoDestination; then
// destination/Pellorin/<kind> Search is created and returned.
Result<std::filesystem::path> prepareCarveSearch(const CarveRequest& request,
                                                 CarvedOutputFactory& output);

// Photo Search with the two Photo sets, loaded at start-up.
Result<CarveOutcome> runPhotoSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureSet& general, const SignatureSet& advance,
                                    CarveListener* listener = nullptr);

// Video or Raw Search over the checked rows of `types`; each pass loads its set from the
// kind's definition file. Refused with kNoTypeChecked when no row is checked.
Result<CarveOutcome> runTypedSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureFiles& files,
                                    const std::vector<TypeListRow>& types,
                                    CarveListener* listener = nullptr);

// The one entry of the three carving searches: loads what `request.kind` needs from `files`
// and runs it. Photo Search reads its two definition files whole; Video and Raw Search search
// the checked rows of `types`, or every type of their files when `types` is null. Records the
// files refuse are listed in the outcome's problems.
Result<CarveOutcome> runCarveSearch(JobContext& job, SourceOpener& opener,
                                    CarvedOutputFactory& output, const CarveRequest& request,
                                    const SignatureFiles& files,
                                    const std::vector<TypeListRow>* types = nullptr,
                                    CarveListener* listener = nullptr);

// The General and Advance definition files of a kind.
const char* generalSignatureFile(CarveKind kind);
const char* advanceSignatureFile(CarveKind kind);

}  // namespace pellorin
