// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_naming.h"

#include "support/text.h"

namespace pellorin {

// Matching is exact and case-sensitive, so "Exif" or " exif" gives nothing.
std::optional<CarveNaming> parseCarveNaming(std::string_view word) {
    if (word == "default") return CarveNaming::Default;
    if (word == "medium") return CarveNaming::Medium;
    if (word == "exif") return CarveNaming::Exif;
    return std::nullopt;
}

std::string MakeCarvedName(std::string_view prefix, std::string_view extension,
                           std::string_view suffix, std::uint64_t number) {
    // Only one leading dot is dropped: ".jpg" and "jpg" both give "jpg", while "..x" keeps ".x".
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string name(prefix);
    // "%05llu" pads to five digits but never cuts a longer number: 7 gives "00007", 123456 gives
    // "123456". With prefix "GNDR", suffix "_001", extension "jpg" and number 50001, the name is
    // "GNDR50001_001.jpg".
    name += format("%05llu", static_cast<unsigned long long>(number));
    name += suffix;
    // The dot is added even when the extension is empty, so such a name ends in ".".
    name += '.';
    name += extension;
    return name;
}

std::string nextFolderName(std::string_view extension, std::string_view current) {
    auto us = current.find('_');
    std::uint64_t n = 1;
    // The number after the first "_" is raised by one: "jpg_001" gives 2 and so "jpg_002". A
    // folder without "_" (the bare extension) gives 1. The result is built from `extension`, not
    // from the part of `current` before "_".
    if (us != std::string_view::npos) n = parseDecimal(current.substr(us + 1)) + 1;
    return std::string(extension) + "_" + format("%03llu", static_cast<unsigned long long>(n));
}

std::string folderSuffix(std::string_view folderName) {
    auto us = folderName.find('_');
    // "jpg_001" gives "_001". A name with no "_", or one starting with "_", gives an empty suffix.
    if (us == std::string_view::npos || us == 0) return {};
    return std::string(folderName.substr(us));
}

CarveTypeRow& CarveTypeTable::add(const std::string& extension) {
    // Adding an existing extension again returns its row with all fields unchanged.
    if (auto* row = find(extension)) return *row;
    CarveTypeRow row;
    row.extension = extension;
    row.folderName = extension;
    rows_.push_back(std::move(row));
    // A deque keeps references to its elements valid when it grows at the back, so earlier
    // returned rows stay usable.
    return rows_.back();
}

CarveTypeRow* CarveTypeTable::find(std::string_view extension) {
    for (auto& r : rows_)
        if (r.extension == extension) return &r;
    return nullptr;
}

// Only the folder placement is reset; found, rejected, lastFileNo and the last name and path carry
// over.
void CarveTypeTable::resetFolders() {
    for (auto& r : rows_) {
        r.count = 0;
        r.folderName = r.extension;
    }
}

const std::string& CarveTypeTable::placeNextFile(CarveTypeRow& row, std::uint64_t limit) {
    // With limit 50000, the 50000th file still goes into "jpg". At the 50001st file, count is set
    // to 1 and the folder becomes "jpg_001". A limit of 0 moves every file into a new folder.
    if (row.count + 1 <= limit) {
        row.count += 1;
    } else {
        row.count = 1;
        row.folderName = nextFolderName(row.extension, row.folderName);
    }
    return row.folderName;
}

std::string firstNumberedName(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return MakeCarvedName(kPhotoGeneralPrefix, "jpg", "", 1);
        case CarveKind::Video:
            return MakeCarvedName("mp4", "mp4", "", 1);
        case CarveKind::Raw:
            // Raw falls through to the "pdf" name below.
            break;
    }
    return MakeCarvedName("pdf", "pdf", "", 1);
}

}  // namespace pellorin
