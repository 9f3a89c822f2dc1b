// SPDX-License-Identifier: GPL-3.0-or-later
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
        // Count only bounds the enum and has no text.
        case FsKind::Count:
            break;
    }
    return {};
}

std::string fsKindText(std::optional<FsKind> kind) {
    return kind ? std::string(fsKindText(*kind)) : std::string();
}

std::string fsKindName(std::optional<FsKind> kind) {
    // Comparing an optional with a value is false when the optional is empty, so no kind falls
    // through to empty text.
    if (kind == FsKind::Exfat) return "exFAT";
    return fsKindText(kind);
}

std::optional<FsKind> parseFsKind(std::string_view text) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Only ASCII a-z are upper-cased, by subtracting 32; "exFAT" becomes "EXFAT" and
            // matches, while other bytes must already match.
            const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
            if (x != b[i]) return false;
        }
        return true;
    };
    // Count is not in kAllFsKinds, so it is never parsed; empty or unknown text gives none.
    for (FsKind k : kAllFsKinds)
        if (same(text, fsKindText(k))) return k;
    return std::nullopt;
}

}  // namespace pellorin
