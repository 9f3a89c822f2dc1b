// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The carving pass shared by Photo, Video and Raw Search: walk a sector range, start a file at
// every sector whose bytes match a signature, end it where its own structure ends (JPEG EOI,
// PNG IEND, ISO box sizes ...), and lay the files out as
//   searchRoot / "General"|"Omitted" / type folder / name.
// A file whose structure cannot be followed ends where the next header starts or where its
// size limit is reached, and is reported as possibly incomplete; with `wholeSectors` every
// file ends that way, as carvers did before they read structures.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "carve/carve_naming.h"
#include "carve/carve_texts.h"
#include "carve/chunk_pipeline.h"
#include "carve/fragment_search.h"
#include "carve/jpeg_decode_check.h"
#include "carve/signature_file.h"
#include "carve/signature_matcher.h"
#include "carve/walk/structure_walker.h"
#include "disk/medium_removed.h"
#include "disk/sector_access.h"
#include "fs/allocation_map.h"
#include "fs/entry_names.h"
#include "io/carved_output.h"
#include "support/job.h"

namespace pellorin {

// Bytes [fileOffset, fileOffset + length) of a carved file, read from sourceOffset of the medium.
struct CarvedByteRun {
    std::uint64_t fileOffset = 0;
    std::uint64_t sourceOffset = 0;
    std::uint64_t length = 0;
    bool operator==(const CarvedByteRun&) const = default;
};

// What ended a carved file.
enum class CarveEnding {
    Structure,   // its own structure (JPEG EOI, PNG IEND, box sizes ...)
    NextHeader,  // the next file's header
    SizeLimit,   // the size limit of its type
    RangeEnd,    // the end of the range, or a stop, came first
    ReadGap,     // the reading skipped an area of the medium there
    Overrun,     // its structure named an end before bytes already written
};

// A finished carved file, as handed to the thumbnails (Photo) or the found-file list.
struct CarvedFile {
    std::string extension;  // without dot
    std::string name;
    std::filesystem::path path;
    std::uint64_t startSector = 0;
    std::uint64_t bytes = 0;
    CarvePassKind pass = CarvePassKind::General;
    // Ended by the next header or the size limit, not by its own structure.
    bool incomplete = false;
    bool damaged = false;  // holds sectors written as zeros because they could not be read
    CarveEnding ending = CarveEnding::Structure;
    // Where its bytes lie on the medium, in file order (two runs for a rejoined photo).
    std::vector<CarvedByteRun> byteRuns;
    // Why an incomplete file ended where it did, when that is more than the next header or
    // the size limit; empty otherwise.
    std::string incompleteReason;

    // Ended by its own structure and read without unreadable sectors.
    bool whole() const { return ending == CarveEnding::Structure && !damaged; }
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
    // Every file runs on to the next header or its size limit, whatever its structure says.
    bool wholeSectors = false;
    // Files shorter than this many bytes are not written, by extension (without dot, any case).
    std::map<std::string, std::uint64_t> minSizes;
    // Receives the unreadable sectors; none: the engine keeps its own.
    MediumState* medium = nullptr;
    // A JPEG whose entropy data breaks off is looked for as two fragments with a gap between
    // (fragment_search.h) and written rejoined when one candidate decodes cleanly.
    bool fragmentSearch = false;
    // The medium's allocation unit in bytes (from its boot sector); 0: unknown, fragments are
    // then looked for on 4 KiB boundaries, which every common cluster size is a multiple of.
    std::uint64_t clusterBytes = 0;
    FragmentSearchLimits fragmentLimits;
    // The live file systems of the source: their cluster sizes set the fragment boundaries,
    // and with `freeSpaceOnly` no file is started in a sector they use.
    std::shared_ptr<const AllocationMap> allocation;
    bool freeSpaceOnly = false;
    // How files are named; `names` are the entries of the source's file systems for Medium.
    CarveNaming naming = CarveNaming::Default;
    std::shared_ptr<const FirstClusterNames> names;
};

struct CarvePassResult {
    std::uint64_t filesFound = 0;
    std::uint64_t incomplete = 0;  // files among them that are possibly incomplete
    std::uint64_t rejected = 0;    // candidates not written (invalid structure, too small)
    bool stopped = false;          // Stop, "Cancel Searching" or a failure ended the pass early
    std::optional<Error> failure;  // the destination could not be written: kCannotSave applies
    std::vector<std::filesystem::path> damagedFiles;  // carved files with zero-filled sectors
    bool mediumGone = false;                          // the medium stopped answering
    std::uint64_t fragmentSearches = 0;               // broken photos looked for as two fragments
    std::uint64_t fragmentsJoined = 0;                // of them written rejoined
    std::uint64_t fragmentDecodes = 0;                // candidates decoded
    std::chrono::milliseconds fragmentTime{0};
    std::vector<CarvedFile> files;  // every file written, in the order they were closed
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
        std::unique_ptr<CarvedOutput> out;  // created with the first bytes that are kept
        const FileType1* record = nullptr;
        std::string extension;  // the record's, or the type its structure names
        std::uint64_t maxSize = 0;
        std::size_t findIndex = 0;  // the record that matched
        std::string name;
        std::filesystem::path path;
        std::size_t startOffset = 0;  // where the file continues within the current chunk
        std::uint64_t startSector = 0;
        std::uint64_t bytesWritten = 0;  // the count the size limit is checked against
        std::uint64_t bytesOnDisk = 0;
        std::unique_ptr<StructureWalker> walker;  // null: the type has no walkable structure
        std::uint64_t fileStart = 0;              // byte offset on the medium
        std::uint64_t minSize = 0;
        std::vector<std::uint8_t> held;  // bytes kept back until the file reaches minSize
        bool incomplete = false;
        std::string incompleteReason;
        CarvePassKind pass = CarvePassKind::General;
        bool damaged = false;  // holds sectors written as zeros because they could not be read
        CarveEnding ending = CarveEnding::Structure;
        std::vector<CarvedByteRun> byteRuns;  // set when the file is written other than whole
    };

    Status handleFind(const Chunk& chunk, std::size_t sectorIndex, const FileType1& record,
                      std::size_t recordIndex, CarvePassKind pass,
                      std::unique_ptr<StructureWalker> walker);
    Status writeOpen(const std::uint8_t* data, std::size_t length);
    // Appends bytes [from, to) of `chunk`, noting sectors in them that were written as zeros.
    Status writeOpen(const Chunk& chunk, std::size_t from, std::size_t to);
    // Closes and removes the open file without counting it.
    void DiscardCarve();
    // Names and creates the open file's output (the file is created only once kept).
    Status materialize(CarvePassKind pass);
    // Makes `out` the open file's output and writes the bytes held back so far.
    Status adopt(OpenCarve& c, std::unique_ptr<CarvedOutput> out, std::string name,
                 std::filesystem::path path);
    // Creates the open file as `name` in `folder` (made when missing), or as a "_dd_N" variant
    // when a file of this search has the name. Nothing when the destination refuses the
    // names (the caller names the file by number); an error when it cannot be written.
    std::optional<Status> createNamed(OpenCarve& c, const std::filesystem::path& folder,
                                      const std::string& name);
    // The Exif name of the open JPEG, read from the medium; empty when it has none.
    std::string exifNameFor(const OpenCarve& c);
    Status CloseCarve(CarvePassKind pass);
    // A closed JPEG whose walk broke: looks for its second fragment and, when found, writes
    // the file again as the two fragments joined. Errors are those of writing.
    Status rejoinFragments(OpenCarve& carve);
    // Reads `out.size()` bytes of the medium from byte `offset` through a reader of its own.
    bool readMedium(std::uint64_t offset, std::vector<std::uint8_t>& out);
    // Feeds the walker the bytes of `chunk` it has not seen; `last`: no chunk follows.
    static void feedWalker(StructureWalker& walker, std::uint64_t fileStart, const Chunk& chunk,
                           bool last);
    // Closes the open file when its structure ended within `chunk`. `beforeHeaders`: the
    // chunk's headers are still to be looked at, so a file whose end is only claimed past what
    // its walk verified stays open until they are (one of them may end it sooner).
    Status endByStructure(const Chunk& chunk, CarvePassKind pass, bool beforeHeaders = false);
    // Ends the open file where a file of an earlier pass begins in what it only claims.
    Status endAtEarlierFile(const Chunk& chunk, CarvePassKind pass);
    // The open file reaches past `offset` (a byte offset on the medium) by its structure.
    bool insideOpen(std::uint64_t offset) const;
    // `offset` lies past what the open file's walk verified, in what its structure only claims.
    bool inOpenClaimOnly(std::uint64_t offset) const;
    void reject(const FileType1& record);
    std::uint64_t minSizeFor(const std::string& extension) const;
    Status ensureFolder(const std::filesystem::path& folder);

    CarveSettings settings_;
    SourceOpener& opener_;
    CarvedOutputFactory& output_;
    CarveTypeTable& types_;
    CarveListener* listener_;
    MediumState ownMedium_;
    MediumState* medium_;
    std::vector<std::filesystem::path> damaged_;
    std::vector<CarvedFile> passFiles_;
    std::optional<OpenCarve> open_;
    std::uint64_t passCounter_ = 0;
    std::uint64_t passFound_ = 0;
    std::uint64_t passIncomplete_ = 0;
    std::uint64_t passRejected_ = 0;
    std::uint64_t insideUntil_ = 0;  // the end of the last file closed by its structure
    // Where the files of earlier passes begin (bytes, sorted): a later pass's file that only
    // claims such a place ends there, as it would at a header of its own pass.
    std::vector<std::uint64_t> earlierStarts_;
    std::optional<SectorReader> sideReader_;  // reads for the fragment search
    bool sideReaderFailed_ = false;
    std::unique_ptr<JpegDecodeCheck> decodeCheck_;
    JobContext* job_ = nullptr;  // the pass's job, for Stop during a fragment search
    std::uint64_t passFragmentSearches_ = 0;
    std::uint64_t passFragmentsJoined_ = 0;
    std::uint64_t passFragmentDecodes_ = 0;
    std::chrono::steady_clock::duration passFragmentTime_{};
    std::filesystem::path passFolder_;
    std::set<std::filesystem::path> madeFolders_;
    std::set<std::filesystem::path> usedPaths_;  // files created in this pass
};

}  // namespace pellorin
