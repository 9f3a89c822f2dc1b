// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the result list: the subfolders and files of the directory selected in the result
// tree, as plain rows, with their date texts, Find and sorting. save/listing.h fills them: folder
// rows from the node list, file rows from the file-system kind of the directory.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/records.h"
#include "results/result_tree.h"
#include "support/entry_times.h"

namespace pellorin {

class SearchState;
class SectorReader;

struct ListRow {
    std::string name;  // "Name" (long name when known)
    std::string type;  // "FOLDER" or the file-type description
    std::uint64_t size = 0;
    std::string date;  // as shown: "%02d-%02d-%04d" style text (empty when unknown)
    std::string time;
    std::uint32_t selfCluster = 0;  // folder rows: the node's selfCluster
    std::uint32_t fsKey = 0;
    TreeItemId treeItem = kNoTreeItem;  // folder rows: its item; file rows: the shown folder
    std::string sfn;                    // short name of the entry (FAT)
    bool isFolder = false;
    bool deleted = false;
    bool encrypted = false;  // NTFS EFS: listed, but not recoverable without the owner's key
    // A recycled file ("$R...") listed again under its name before deletion: the path it had
    // below its drive ("Holiday/IMG_0042.JPG"), read from its "$I..." record.
    std::string originalPath;
    bool checked = false;  // the row's check mark in the list
    // What the file-system kind needs to gather the file's bytes.
    std::optional<FsKind> kind;
    std::uint64_t firstCluster = 0;  // FAT: first cluster; NTFS: MFT record number
    std::uint64_t entrySector = 0;   // sector that holds the entry or record
    std::uint8_t attr = 0;
    std::uint64_t dateWord = 0;  // raw date/time values behind the texts
    std::uint64_t timeWord = 0;
    // The entry's times as Unix times, each only when the entry holds a possible one.
    EntryTimes times;
    // exFAT: the bytes written (past them the file reads as zeros), whether the clusters are one
    // contiguous run (NoFatChain), and whether the entry set's checksum failed.
    std::uint64_t validDataLength = 0;
    bool contiguous = false;
    bool checksumMismatch = false;
    // A volume-label entry that owns clusters or lies outside the root: data hidden as a label.
    bool fromLabelEntry = false;
    // The file's clusters run on past the end of the medium (a truncated image, a card that
    // reports less than its file system holds): it cannot be saved whole.
    bool pastMediumEnd = false;
};

// Everything the file listing of one kind needs: the session (parameters, stores, tree) and
// an open reader of its drive path.
struct ListContext {
    SearchState& session;
    SectorReader& reader;
    std::stop_token stop = {};
    // The parameters of the file system a node or row belongs to, by its fsKey. Unset: the
    // session's one file system (Basic Search). The Deep Search, which finds several, sets it.
    std::function<const FsParams*(std::uint32_t fsKey)> paramsForKey = {};

    const FsParams& paramsFor(std::uint32_t fsKey) const;

    // Where an exFAT folder's entries lie: its parent's entry set holds the length and the
    // chain flag. Kept for the listing or save this context serves, so a walk down a deep tree
    // reads each parent once rather than the whole way down from the root for every folder.
    struct FolderExtent {
        std::uint32_t firstCluster = 0;
        std::uint64_t dataLength = 0;
        bool contiguous = false;
        bool named = false;  // false: no parent entry names it (an orphan, a Deep Search find)
    };
    std::unordered_map<TreeItemId, FolderExtent> folderExtents = {};
};

// FAT date and time words as shown in the list ("31-12-2024", "23:59:58"); empty for 0.
std::string formatFatDate(std::uint64_t dateWord);
std::string formatFatTime(std::uint64_t timeWord);
// The current date and time of day as the PXT_Miscellaneous folder shows them.
std::string currentDateText();
std::string currentTimeText();

// Find: the rows whose name equals `text` ignoring case or contains it (ignoring case).
struct FindResult {
    std::vector<std::size_t> matches;  // row indices
    std::string message;  // "%d item(s) found.", "No item found." or "Please enter some text."
};
FindResult findItems(const std::vector<ListRow>& rows, std::string_view text);

// Sorting a list by one column, ascending: as text ignoring case, or numerically (signed 32-bit
// decimal, empty = 0). Columns as the list shows them: 0 Name, 1 Type, 2 Size, 3 Date, 4 Time.
enum class SortMode { Text, Numeric };
void sortRows(std::vector<ListRow>& rows, int column, SortMode mode);

}  // namespace pellorin
