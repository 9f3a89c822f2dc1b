// SPDX-License-Identifier: GPL-3.0-or-later
#include "basic_volume.h"

#include <ostream>

#include "commands_common.h"
#include "fs/fs_kinds.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

constexpr const char* kReadableKinds = "FAT12, FAT16, FAT32, exFAT or NTFS";

void listVolumes(const std::vector<LocatedVolume>& volumes, CommandIo& io) {
    for (const auto& v : volumes)
        io.err << "  " << escapeControlCharacters(describeVolume(v)) << "\n";
}

}  // namespace

std::string describeVolume(const LocatedVolume& v) {
    const std::string kind = v.kind ? fsKindName(v.kind) : "not recognised";
    if (v.number == 0 && v.start != 0)
        return format("volume at sector %llu: %llu sectors, %s",
                      static_cast<unsigned long long>(v.start),
                      static_cast<unsigned long long>(v.sectors), kind.c_str());
    return format("partition %d: start %llu, %llu sectors, %s", v.number,
                  static_cast<unsigned long long>(v.start),
                  static_cast<unsigned long long>(v.sectors), kind.c_str());
}

std::optional<LocatedVolume> chooseBasicVolume(const ParsedArgs& args, SectorReader& probe,
                                               const std::string& source,
                                               const std::string& command, CommandIo& io) {
    const std::string prefix = "pellorin " + command + ": ";
    // Naming the volume both ways is a usage error, raised before anything is read from the probe.
    if (args.has("--offset") && args.has("--partition"))
        throw UsageError("--offset and --partition name the volume twice; give one of them");
    // The probe must know its logical sector size before volumeAt or locateVolumes reads it,
    // because both the start sectors given and the ones reported are counted in that unit.
    probe.setLogicalSectorSize(sectorSizeOption(args));
    std::optional<LocatedVolume> chosen;
    if (auto start = args.number("--offset")) {
        // For --offset, nothing back means the sector could not be read at all. A volume whose
        // kind is 0 was read, but its first sector was not recognised as a boot sector.
        chosen = volumeAt(probe, *start);
        if (!chosen) {
            io.err << prefix << escapeControlCharacters(source) << " cannot be read at sector "
                   << *start << " (it holds " << probe.totalSectors() << " sectors)\n";
            return std::nullopt;
        }
        if (!chosen->kind) {
            io.err << prefix << "sector " << *start << " of " << escapeControlCharacters(source)
                   << " is not the boot sector of a " << kReadableKinds << " file system\n";
            return std::nullopt;
        }
    } else {
        const std::vector<LocatedVolume> volumes = locateVolumes(probe);
        // The partition number is compared as an unsigned value. If two volumes carry the same
        // number, the last one in locateVolumes' order is the one kept, since the loop does not
        // stop at the first match.
        if (auto n = args.number("--partition")) {
            for (const auto& v : volumes)
                if (static_cast<std::uint64_t>(v.number) == *n) chosen = v;
            if (!chosen) {
                io.err << prefix << escapeControlCharacters(source) << " has no partition " << *n
                       << "\n";
                listVolumes(volumes, io);
                return std::nullopt;
            }
            if (!chosen->kind) {
                io.err << prefix << escapeControlCharacters(describeVolume(*chosen)) << ": not a "
                       << kReadableKinds << " partition\n";
                return std::nullopt;
            }
        } else {
            // With neither option, the first volume whose kind findFileSystemKind accepts is
            // taken. A recognised kind that has no supported file system is passed over here, so
            // that a later supported partition can still be found.
            for (const auto& v : volumes)
                if (findFileSystemKind(v.kind)) {
                    chosen = v;
                    break;
                }
            if (!chosen) {
                io.err << prefix << "no " << kReadableKinds << " partition found on "
                       << escapeControlCharacters(source) << "\n";
                listVolumes(volumes, io);
                return std::nullopt;
            }
        }
    }
    // Only the --offset and --partition paths reach this with an unsupported kind: one that
    // fsKindName can name but findFileSystemKind does not accept.
    if (!findFileSystemKind(chosen->kind)) {
        io.err << prefix << fsKindName(chosen->kind) << " partitions are not supported yet\n";
        return std::nullopt;
    }
    return chosen;
}

void selectBasicVolume(Session& session, const std::string& source, const LocatedVolume& volume,
                       std::uint64_t totalSectors) {
    session.selection.drivePath = source;
    session.selection.fsKind = volume.kind;
    // The range is half-open, [start, start + sectors). For example, start 2048 with 260096
    // sectors gives {2048, 262144}.
    session.selection.range = {volume.start, volume.start + volume.sectors};
    session.selection.totalSectors = totalSectors;
    // The mode is switched last, after every selection field has been filled in.
    session.setMode(SearchMode::Basic);
}

}  // namespace pellorin::cli
