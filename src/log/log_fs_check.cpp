// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_fs_check.h"

#include "fs/exfat_volume.h"
#include "fs/fat_reader.h"
#include "fs/ntfs_volume.h"
#include "log/log_session.h"

namespace pellorin {

namespace {

// Decides whether the medium at the logged target still carries the file system that a Basic
// Search log indexes. It validates the boot sector at the logged start and compares the layout it
// finds with the logged one. sameFatLayout serves the FAT kinds and exFAT, while NTFS compares
// cluster size, MFT start and record size. Deep logs are answered Unknown without any read, and a
// failed validation, a mismatch, or logged parameters that name no kind give Different.
bool sameFatLayout(const FsParams& logged, const FsParams& found) {
    return logged.kind == found.kind && logged.spc == found.spc && logged.spf == found.spf &&
           logged.reserveSectors == found.reserveSectors &&
           logged.cluster0Start == found.cluster0Start && logged.firstFat == found.firstFat &&
           logged.rootStart == found.rootStart;
}

}  // namespace

LoggedFsCheck checkLoggedFileSystem(SectorReader& reader, const RecoveryLog& log) {
    if (log.isDeep()) return LoggedFsCheck::Unknown;
    const FsParams logged = loggedFsParams(log);
    if (!logged.kind) return LoggedFsCheck::Different;
    const std::uint64_t start = log.target.startSector;
    const std::uint64_t sectors = log.target.sectorCount;
    switch (*logged.kind) {
        case FsKind::Fat12:
        case FsKind::Fat16:
        case FsKind::Fat32: {
            // The validator is given the logged kind and extent; whatever it finds must still
            // match the logged layout field by field.
            auto found = ValidateFat(reader, FatVolume{logged.kind, start, sectors});
            return found && sameFatLayout(logged, *found) ? LoggedFsCheck::Same
                                                          : LoggedFsCheck::Different;
        }
        case FsKind::Exfat: {
            auto found = ValidateExfat(reader, start, sectors);
            return found && sameFatLayout(logged, found->params) ? LoggedFsCheck::Same
                                                                 : LoggedFsCheck::Different;
        }
        case FsKind::Ntfs: {
            const NtfsParams ntfs = loggedNtfsParams(log);
            // NTFS is validated up to the logged end sector, whereas the FAT kinds and exFAT are
            // validated by the logged sector count.
            auto found = ValidateNtfs(reader, start, log.target.endSector);
            return found && found->spc == ntfs.spc && found->mftStart == ntfs.mftStart &&
                           found->recordSectors == ntfs.recordSectors
                       ? LoggedFsCheck::Same
                       : LoggedFsCheck::Different;
        }
        case FsKind::Count:
            break;
    }
    return LoggedFsCheck::Different;
}

}  // namespace pellorin
