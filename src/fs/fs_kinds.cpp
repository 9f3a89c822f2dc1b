#include "fs/fs_kinds.h"

#include <array>

#include "fs/exfat_kind.h"
#include "fs/fat_directory.h"
#include "fs/ntfs_kind.h"

namespace pellorin {

namespace {

// One row per file-system kind, in enum order; a kind whose functions are missing is listed
// but does nothing.
constexpr std::array<FileSystemKind, kFsKindCount> kKinds{{
    {FsKind::Fat16, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Fat32, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Ntfs, ntfsBasicSearch, ntfsListFiles, ntfsFileLayout},
    {FsKind::Fat12, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Exfat, exfatBasicSearch, exfatListFiles, exfatFileLayout},
}};

constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].kind != kAllFsKinds[i]) return false;
    return true;
}
static_assert(rowsInEnumOrder(), "one row per FsKind, in enum order");

}  // namespace

const FileSystemKind* findFileSystemKind(std::optional<FsKind> kind) {
    if (!kind || *kind == FsKind::Count) return nullptr;
    return &kKinds[static_cast<std::size_t>(*kind)];
}

}  // namespace pellorin
