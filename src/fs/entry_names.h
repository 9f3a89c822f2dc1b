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

struct NamedEntry {
    std::vector<std::string> folders;  // from the volume's root down, as the medium stores them
    std::string name;
    bool deleted = false;
};

class FirstClusterNames {
  public:
    // Adds an entry; a live entry wins over a deleted one of the same sector.
    void add(std::uint64_t sector, NamedEntry entry);
    // The entry whose first cluster starts at `sector`, or nullptr.
    const NamedEntry* find(std::uint64_t sector) const;
    bool empty() const { return bySector_.empty(); }
    std::size_t size() const { return bySector_.size(); }

  private:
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
