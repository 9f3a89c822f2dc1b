#include "support/fs_kind.h"

namespace pellorin {

std::string_view fsKindText(FsKind kind) {
    switch (kind) {
        case FsKind::Fat16:
            return "FAT16";
        case FsKind::Fat32:
            return "FAT32";
        case FsKind::Ntfs:
            return "NTFS";
        case FsKind::Fat12:
            return "FAT12";
        case FsKind::Exfat:
            return "EXFAT";
        case FsKind::Count:
            break;
    }
    return {};
}

std::string fsKindText(std::optional<FsKind> kind) {
    return kind ? std::string(fsKindText(*kind)) : std::string();
}

std::optional<FsKind> parseFsKind(std::string_view text) {
    for (FsKind k : kAllFsKinds)
        if (text == fsKindText(k)) return k;
    return std::nullopt;
}

}  // namespace pellorin
