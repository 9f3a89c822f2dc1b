#include "fs/fs_kinds.h"

#include <array>

#include "fs/fat_directory.h"
#include "fs/ntfs_kind.h"

namespace pellorin {

namespace {

// One row per file-system kind; a kind whose functions are missing is listed but does nothing.
const std::array<FileSystemKind, 3> kKinds{{
    {"FAT16", fatBasicSearch, fatListFiles, fatFileLayout},
    {"FAT32", fatBasicSearch, fatListFiles, fatFileLayout},
    {"NTFS", ntfsBasicSearch, ntfsListFiles, ntfsFileLayout},
}};

}  // namespace

const FileSystemKind* findFileSystemKind(std::string_view kind) {
    for (const FileSystemKind& k : kKinds)
        if (kind == k.name) return &k;
    return nullptr;
}

}  // namespace pellorin
