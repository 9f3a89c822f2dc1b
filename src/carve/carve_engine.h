#pragma once
// The carving pass shared by Photo, Video and Raw Search: walk a sector range, start a file at
// every sector whose bytes match a signature, end it where the next one starts or where its
// size limit is reached, and lay the files out as
//   searchRoot / "General"|"Omitted" / type folder / name.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "carve/carve_naming.h"
#include "carve/carve_texts.h"
#include "io/carved_output.h"
#include "carve/chunk_pipeline.h"
#include "carve/signature_file.h"
#include "carve/signature_matcher.h"
#include "disk/medium_removed.h"
#include "disk/sector_access.h"
#include "support/job.h"

namespace pellorin {

// A finished carved file, as handed to the thumbnails (Photo) or the found-file list.
struct CarvedFile {
    std::string extension;  // without dot
    std::string name;
    std::filesystem::path path;
    std::uint64_t startSector = 0;
    std::uint64_t bytes = 0;
    CarvePassKind pass = CarvePassKind::General;
    bool damaged = false;  // holds sectors written as zeros because they could not be read
};

class CarveListener {
  public:
    virtual ~CarveListener() = default;
    virtual void fileClosed(const CarvedFile& file) { (void)file; }
};

struct CarveSettings {
    CarveKind kind = CarveKind::Photo;
    std::string drivePath;
    SectorRange range;
    std::filesystem::path searchRoot;  // DEST/Pellorin/<kind> Search
    std::uint64_t maxFilesPerFolder = kMaxFilesPerFolder;
    // Consecutive refused names tried before the destination counts as unusable.
    std::uint32_t maxRefusedNames = 1000;
    std::size_t readAhead = 6;  // chunks read ahead of the scanner
    // Receives the unreadable sectors; none: the engine keeps its own.
    MediumState* medium = nullptr;
};

struct CarvePassResult {
    std::uint64_t filesFound = 0;
    bool stopped = false;          // Stop, "Cancel Searching" or a failure ended the pass early
    std::optional<Error> failure;  // the destination could not be written: kCannotSave applies
    std::vector<std::filesystem::path> damagedFiles;  // carved files with zero-filled sectors
    bool mediumGone = false;                          // the medium stopped answering
};

class CarveEngine {
  public:
    CarveEngine(CarveSettings settings, SourceOpener& opener, CarvedOutputFactory& output,
                CarveTypeTable& types, CarveListener* listener = nullptr,
                std::chrono::milliseconds retryPause = std::chrono::milliseconds(1000));

    // `CarvePass`: one walk over the range with `set`. The type table's folders are reset;
    // Photo numbers restart at 1 per pass, Video and Raw numbers continue per type.
    CarvePassResult CarvePass(JobContext& job, const SignatureSet& set, CarvePassKind pass);

  private:
    struct OpenCarve {
        std::unique_ptr<CarvedOutput> out;
        std::string extension;
        std::uint64_t maxSize = 0;
        std::size_t findIndex = 0;  // the record that matched
        std::string name;
        std::filesystem::path path;
        std::size_t startOffset = 0;  // where the file continues within the current chunk
        std::uint64_t startSector = 0;
        std::uint64_t bytesWritten = 0;  // the count the size limit is checked against
        std::uint64_t bytesOnDisk = 0;
        bool damaged = false;
    };

    Status handleFind(const Chunk& chunk, std::size_t sectorIndex, const FileType1& record,
                      std::size_t recordIndex, CarvePassKind pass);
    // Appends bytes [from, to) of `chunk` to the open file.
    Status writeOpen(const Chunk& chunk, std::size_t from, std::size_t to);
    // Closes the open file and counts it; a file whose close fails is removed, not counted.
    Status CloseCarve(CarvePassKind pass);
    // Closes and removes the open file without counting it.
    void DiscardCarve();
    Status ensureFolder(const std::filesystem::path& folder);

    CarveSettings settings_;
    SourceOpener& opener_;
    CarvedOutputFactory& output_;
    CarveTypeTable& types_;
    CarveListener* listener_;
    MediumState ownMedium_;
    MediumState* medium_;
    std::vector<std::filesystem::path> damaged_;
    std::optional<OpenCarve> open_;
    std::uint64_t passCounter_ = 0;
    std::uint64_t passFound_ = 0;
    std::filesystem::path passFolder_;
    std::set<std::filesystem::path> madeFolders_;
};

}  // namespace pellorin
