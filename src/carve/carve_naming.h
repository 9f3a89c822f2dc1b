// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and folders of carved files: "GNDR00001.jpg" in General/jpg/, the 50,001st file of a
// type in jpg_001/ as "GNDR50001_001.jpg", and the per-type table that tracks both.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "carve/carve_texts.h"

namespace pellorin {

// A type folder holds at most this many carved files before the next one ("_001", "_002" ...).
inline constexpr std::uint64_t kMaxFilesPerFolder = 50000;

// How carved files are named: by number (the default), after the file-system entry that still
// names the cluster the file starts at ("medium"), or photos by Exif date and camera ("exif").
enum class CarveNaming { Default, Medium, Exif };
// "default", "medium", "exif"; nothing for another word.
std::optional<CarveNaming> parseCarveNaming(std::string_view word);

// `MakeCarvedName`: prefix, the number with at least five digits, the folder suffix, ".", the
// extension (a leading "." of `extension` is dropped).
std::string MakeCarvedName(std::string_view prefix, std::string_view extension,
                           std::string_view suffix, std::uint64_t number);

// The first numbered name a search of `kind` gives ("GNDR00001.jpg", "mp400001.mp4",
// "pdf00001.pdf"), for showing what the numbered names look like.
std::string firstNumberedName(CarveKind kind);

// The folder after `current` for `extension`: "jpg" -> "jpg_001", "jpg_001" -> "jpg_002",
// "jpg_999" -> "jpg_1000".
std::string nextFolderName(std::string_view extension, std::string_view current);

// The part of a folder name from its first "_" on, when the "_" is not its first character.
std::string folderSuffix(std::string_view folderName);

// One row per file type: where its files go now and what was found.
struct CarveTypeRow {
    std::string extension;         // without dot
    std::uint64_t count = 0;       // files in the current folder
    std::string folderName;        // the current folder, initially the extension
    std::uint64_t lastFileNo = 0;  // the last number used in a name (Video and Raw)
    std::uint64_t found = 0;       // files closed in this search
    std::uint64_t foundGeneral = 0;
    std::uint64_t foundThorough = 0;
    std::uint64_t incomplete = 0;  // files ended by the next header or the size limit
    std::uint64_t rejected = 0;    // candidates not written: invalid structure or too small
    std::string lastName;          // the last file of the type
    std::string lastPath;
};

class CarveTypeTable {
  public:
    // Adds a row for `extension` (without dot) unless one exists; returns it.
    CarveTypeRow& add(const std::string& extension);
    // The row of exactly this extension, or nullptr. (A prefix match would put "TIF" files
    // into a "TIFF" row listed before it.)
    CarveTypeRow* find(std::string_view extension);
    const std::deque<CarveTypeRow>& rows() const { return rows_; }

    // At the start of a pass: counts to 0, folder names back to the extension.
    void resetFolders();
    // Counts one more file into the row's current folder, moving on to the next folder once
    // `limit` files are there; returns the folder name to use.
    const std::string& placeNextFile(CarveTypeRow& row, std::uint64_t limit = kMaxFilesPerFolder);

  private:
    // A deque, so rows handed out stay where they are when more are added.
    std::deque<CarveTypeRow> rows_;
};

}  // namespace pellorin
