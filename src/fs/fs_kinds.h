#pragma once
// The file-system kinds the result tree and the save engine know: each kind (support/fs_kind.h)
// brings its own Basic Search, its folder listing and the step that finds where a file's bytes
// lie. Everything above the readers dispatches through this table; a new kind plugs in here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/result_list.h"
#include "support/fs_kind.h"
#include "support/job.h"
#include "support/result.h"

namespace pellorin {

class Session;
class SectorReader;

// Where a file's bytes lie: extents of whole sectors read in order, trimmed to `size`; or,
// for data held inside a record, the bytes themselves.
struct FileExtent {
    std::uint64_t sector = 0;  // first sector (absolute on the drive path)
    std::uint64_t bytes = 0;   // bytes to take from there
    bool sparse = false;       // no sectors: `bytes` zero bytes
};
struct FileLayout {
    std::uint64_t size = 0;
    std::vector<FileExtent> extents;
    bool resident = false;
    std::vector<std::uint8_t> residentBytes;
};

// Outcome of a Basic Search job.
struct BasicSearchOutcome {
    bool paramsFound = false;  // false: "Unable to calculate partition parameters..."
    bool stopped = false;      // Stop ended the scan; the tree holds what was gathered
    bool empty = true;         // the tree is empty (nothing found)
    std::uint64_t directoriesFound = 0;
};

struct FileSystemKind {
    FsKind kind;
    // Runs the Basic Search on session.selection (drive path, range) into the session's
    // stores, node list and tree.
    BasicSearchOutcome (*basicSearch)(Session& session, JobContext& job, SectorReader& reader);
    // Appends the file rows of a directory item (no folder rows).
    void (*listFiles)(ListContext& ctx, const RecoveredNode* folder, TreeItemId folderItem,
                      std::vector<ListRow>& out);
    // Where the bytes of a listed file lie.
    Result<FileLayout> (*fileLayout)(ListContext& ctx, const ListRow& file);
};

// The readers of a kind, or nullptr when there is no kind.
const FileSystemKind* findFileSystemKind(std::optional<FsKind> kind);

}  // namespace pellorin
