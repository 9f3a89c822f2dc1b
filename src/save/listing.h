// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The listing walk: the rows of a directory of the result tree. Folder rows come from the node
// list; file rows come from the file-system kind of the directory (FAT directory sectors, NTFS
// store rows), see fs/fs_kinds.h.

#include <string>
#include <vector>

#include "results/result_list.h"

namespace pellorin {

// Fills the rows for the selected tree item: its subfolders (folders first, from the node
// list, same fsKey) and then its files from the kind's listing. "Root" lists the top-level
// directories and the files of the root directory.
std::vector<ListRow> populateList(ListContext& ctx, TreeItemId selected);

// Only the files of a directory item (no folder rows): what the save engine walks. Rows of
// files stored past the end of the medium are marked pastMediumEnd.
std::vector<ListRow> listFiles(ListContext& ctx, TreeItemId folder);

// The times of a folder's own entry as its node keeps them: the modification time on FAT and
// exFAT (as local time: the node keeps no UTC offset), the creation time on NTFS. Empty for
// PXT_Miscellaneous, which no entry describes.
EntryTimes folderTimes(const ListContext& ctx, const RecoveredNode& node);

// What a file marked pastMediumEnd is told by.
inline constexpr const char* kPastMediumEndNote =
    "Stored past the end of the medium: it cannot be saved whole.";

// Said once for a result whose medium ends before its file system does: the sectors of both
// ends. Empty when the medium holds the whole file system.
std::string mediumShorterNote(ListContext& ctx);

}  // namespace pellorin
