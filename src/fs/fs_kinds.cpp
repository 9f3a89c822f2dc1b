// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fs_kinds.h"

#include <array>

#include "disk/sector_access.h"
#include "fs/exfat_kind.h"
#include "fs/fat_directory.h"
#include "fs/lznt1.h"
#include "fs/ntfs_kind.h"

namespace pellorin {

namespace {

// One row per file-system kind, in enum order; a kind whose functions are missing is listed
// but does nothing.
constexpr std::array<FileSystemKind, kFsKindCount> kKinds{{
    {FsKind::Fat16, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Fat32, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Ntfs, ntfsBasicSearch, ntfsListFiles, ntfsFileLayout},
    {FsKind::Fat12, fatBasicSearch, fatListFiles, fatFileLayout},
    {FsKind::Exfat, exfatBasicSearch, exfatListFiles, exfatFileLayout},
}};

// Checked at compile time because findFileSystemKind indexes kKinds by the enum's value, so a row
// out of order would hand a kind another kind's readers.
constexpr bool rowsInEnumOrder() {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].kind != kAllFsKinds[i]) return false;
    return true;
}
static_assert(rowsInEnumOrder(), "one row per FsKind, in enum order");

}  // namespace

Status readCompressedUnit(SectorReader& reader, const FileExtent& extent,
                          std::vector<std::uint8_t>& unit) {
    // A unit stored compressed takes fewer clusters than it stands for; more is no unit.
    std::uint64_t storedSectors = 0;
    for (const StoredRun& s : extent.compressed) {
        // The limit is the unit's sectors minus those already counted, which avoids overflow in
        // the sum: with a 128-sector unit and 120 sectors counted, a 9-sector run is refused
        // because 9 > 8.
        if (s.sectors > extent.unitBytes / kSectorSize - storedSectors)
            return makeError(ErrorKind::Corrupt,
                             "compressed unit stored in more clusters than it holds");
        storedSectors += s.sectors;
    }
    // The runs are read back to back into one buffer in stored order, so their chunks form one
    // continuous input for the decoder.
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(storedSectors * kSectorSize));
    std::size_t at = 0;
    for (const StoredRun& s : extent.compressed) {
        const auto n = static_cast<std::size_t>(s.sectors * kSectorSize);
        auto got = reader.read(s.sector, MutableByteSpan(stored).subspan(at, n));
        if (!got) return got.error();
        // A short read means this run lies past the end of the medium.
        if (*got < n)
            return makeError(
                ErrorKind::OutOfRange,
                "compressed unit at sector " + std::to_string(s.sector) + " lies past the end");
        at += n;
    }
    // The unit is sized to unitBytes before decoding, and lznt1Decompress writes every byte of it
    // with decoded blocks or zeros.
    unit.assign(static_cast<std::size_t>(extent.unitBytes), 0);
    auto decoded = lznt1Decompress(stored, unit);
    if (!decoded)
        return decoded.error().withContext("compressed unit at sector " +
                                           std::to_string(extent.compressed.front().sector));
    return Status::success();
}

const FileSystemKind* findFileSystemKind(std::optional<FsKind> kind) {
    // Count marks the end of the enum and is no kind, so it yields nullptr just like an absent
    // kind.
    if (!kind || *kind == FsKind::Count) return nullptr;
    return &kKinds[static_cast<std::size_t>(*kind)];
}

}  // namespace pellorin
