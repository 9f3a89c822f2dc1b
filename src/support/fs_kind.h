// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-system kinds the engines know. Inside the core a kind is this enum; its text
// ("FAT16", "FAT32", "NTFS") appears only where a person or a file sees it: command-line
// arguments, recovery-log fields, working-store cells, labels.
//
// Adding a kind: a new enumerator before `Count`, its text in fs_kind.cpp, and its row of
// readers in fs/fs_kinds.cpp (a missing row fails to compile there).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

// Fat12 and Exfat come after the first three so the values of the older kinds stay as they were.
enum class FsKind : unsigned char { Fat16, Fat32, Ntfs, Fat12, Exfat, Count };

inline constexpr std::size_t kFsKindCount = static_cast<std::size_t>(FsKind::Count);

// Every kind, in enum order.
inline constexpr std::array<FsKind, kFsKindCount> kAllFsKinds{
    FsKind::Fat16, FsKind::Fat32, FsKind::Ntfs, FsKind::Fat12, FsKind::Exfat};

// "FAT16", "FAT32", "NTFS", "FAT12", "EXFAT".
std::string_view fsKindText(FsKind kind);
// As above; empty text when there is no kind.
std::string fsKindText(std::optional<FsKind> kind);
// The kind as people read it in labels and messages: "exFAT" for exFAT, else fsKindText.
std::string fsKindName(std::optional<FsKind> kind);
// The kind a text names ("FAT32", "exFAT", "ntfs": case does not matter), or none.
std::optional<FsKind> parseFsKind(std::string_view text);

// The kinds the FAT reader reads (exFAT has a reader of its own).
inline bool isFatKind(std::optional<FsKind> kind) {
    return kind == FsKind::Fat12 || kind == FsKind::Fat16 || kind == FsKind::Fat32;
}

}  // namespace pellorin
