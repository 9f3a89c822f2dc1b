#include "fs/fs_kinds.h"

#include <array>

#include "fs/exfat_kind.h"
#include "fs/fat_directory.h"
#include "fs/ntfs_kind.h"

namespace pellorin {

namespace {

// One row per file-system kind; a kind whose functions are missing is listed but does nothing.
const std::array<FileSystemKind, 5> kKinds{{
    {"FAT12", fatBasicSearch, fatListFiles, fatFileLayout},
    {"FAT16", fatBasicSearch, fatListFiles, fatFileLayout},
    {"FAT32", fatBasicSearch, fatListFiles, fatFileLayout},
    {"NTFS", ntfsBasicSearch, ntfsListFiles, ntfsFileLayout},
    {"EXFAT", exfatBasicSearch, exfatListFiles, exfatFileLayout},
}};

}  // namespace

const FileSystemKind* findFileSystemKind(std::string_view kind) {
    for (const FileSystemKind& k : kKinds)
        if (kind == k.name) return &k;
    return nullptr;
}

}  // namespace pellorin
