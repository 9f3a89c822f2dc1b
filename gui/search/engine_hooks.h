// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engines a search dialog can start. Each hook runs on a worker thread under a JobContext:
// it reports progress and status through it, polls it for Stop and asks through its decisions.
// An empty hook is an engine this build does not have yet; the dialog then says so instead of
// scanning.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carve/carve_engine.h"
#include "carve/signature_file.h"
#include "search/drive_catalog.h"
#include "session/session.h"
#include "support/job.h"

namespace pellorin::gui {

// What the user chose beside drive and range.
struct ScanOptions {
    std::string destinationFolder;  // Photo, Video, Raw: where carved files are written
    std::optional<FsKind> fsKind;   // Deep: the file-system type to look for
    bool thorough = true;           // carving: "Also perform Thorough Scanning Algorithm Search"
    bool wholeSectors = false;      // carving: files run on to the next header or size limit
    CarveNaming naming = CarveNaming::Default;  // carving: numbered, from the medium, by Exif
    bool freeSpaceOnly = false;                 // carving: skip what a live file system uses
    bool fragmentSearch = true;                 // Photo: rejoin photos broken in two
    // Video and Raw: the type list with the user's check marks; none: every type.
    std::optional<std::vector<TypeListRow>> types;
    // Carving: told of every carved file as it is closed, on the worker.
    CarveListener* listener = nullptr;
};

// What a finished scan leaves for the dialog's plain summary.
struct ScanSummary {
    std::string text;
    bool hasResults = false;
    // Carved files that hold sectors written as zeros because the medium would not give them.
    std::vector<std::string> damagedFiles = {};
};

using ScanEngine = std::function<ScanSummary(Session&, JobContext&, const ScanOptions&)>;

// Standard (5) or Advanced (10); `found` is called for every new partition, from the worker.
using PartitionSearchEngine =
    std::function<void(const CatalogDisk&, int searchMode, JobContext&,
                       const std::function<void(CatalogPartition)>& found)>;

// The search inside a logical drive: every sector of the volume with the boot-sector tests;
// `found` is called for every new file system, from the worker.
using VolumePartitionSearchEngine = std::function<void(
    const CatalogVolume&, JobContext&, const std::function<void(CatalogPartition)>& found)>;

// Writes the recovery log of the shown results; false when it could not be written.
using SaveLogEngine = std::function<bool(Session&, const std::string& path)>;

// The type list of Video or Raw Search, from the definition files the engine reads.
using CarveTypeLister = std::function<Result<std::vector<TypeListRow>>(CarveKind)>;

struct EngineHooks {
    ScanEngine basic, deep, photo, video, raw;
    CarveTypeLister carveTypes;
    PartitionSearchEngine partitionSearch;
    VolumePartitionSearchEngine volumePartitionSearch;
    SaveLogEngine saveLog;

    const ScanEngine& scanFor(SearchMode mode) const;
};

// The engines built into this program; the carving searches read their definition files from
// `signatureFolders` (empty: beside the executable, then the installed data folder). The
// partition searches open drives through `opener`, the scans' own (null: plain files and
// devices).
EngineHooks defaultEngineHooks(const std::vector<std::filesystem::path>& signatureFolders = {},
                               std::shared_ptr<SourceOpener> opener = nullptr);

}  // namespace pellorin::gui
