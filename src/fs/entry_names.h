// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names the FAT, exFAT and NTFS file systems on the source still give their files, live and
// deleted, by the sector their first cluster starts at. A carved file that starts there is that
// file's first cluster, so it can take the entry's name and folder.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/sector_access.h"

namespace pellorin {

// Folders are kept once each, as a table of (parent, name), and entries refer to theirs by
// index: a card of half a million files in deep folders holds each folder name once.
struct NamedEntry {
    std::uint32_t folder = 0;  // index in the folder table; 0 is the volume's root
    std::string name;
    bool deleted = false;
};

class FirstClusterNames {
  public:
    static constexpr std::uint32_t kTopFolder = 0;

    // A folder `name` below `parent`; its index. A parent not in the table counts as the top.
    std::uint32_t addFolder(std::uint32_t parent, std::string name);
    // The names of a folder and its parents, from the volume's root down, as the medium
    // stores them; empty for the top.
    std::vector<std::string> folderPath(std::uint32_t folder) const;
    std::size_t folderCount() const { return folders_.size(); }

    // Adds an entry; a live entry wins over a deleted one of the same sector.
    void add(std::uint64_t sector, NamedEntry entry);
    // The entry whose first cluster starts at `sector`, or nullptr.
    const NamedEntry* find(std::uint64_t sector) const;
    bool empty() const { return bySector_.empty(); }
    std::size_t size() const { return bySector_.size(); }

  private:
    struct Folder {
        std::uint32_t parent = 0;
        std::string name;
    };
    std::vector<Folder> folders_{Folder{}};
    std::unordered_map<std::uint64_t, NamedEntry> bySector_;
};

// Walks the directory trees of every FAT12/16/32 volume of the source that its boot sector lets
// be read: live directories, and the first cluster of deleted ones; and the file records of
// every NTFS volume's MFT, in use or not, whose unnamed $DATA starts in a cluster, placed in
// the folders their $FILE_NAME parents name. Bounded in depth, in directories, in entries and
// in records; a directory met twice is read once. exFAT volumes are walked as FAT ones, their
// deleted entry sets and deleted directories included.
FirstClusterNames readFirstClusterNames(SectorReader& reader);

}  // namespace pellorin
