// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Media named by a path (an image file, a partition device, a whole disk) as the recovery log
// records them and finds them again: their size and, for a device that tells them, vendor,
// model and serial. What the system says comes through SystemView, so the rules run the same
// on a fake system in tests.

#include <cstdint>
#include <string>

#include "io/sector_source.h"
#include "io/system_view.h"
#include "log/log_session.h"

namespace pellorin {

// What is known of the medium at `path`.
struct PathMedium {
    std::string path;          // as given
    std::string absolutePath;  // normalised absolute form, the name an image is logged under
    bool exists = false;
    bool blockDevice = false;
    std::uint64_t sectors = 0;
    // "model serial" of a block device, as the drive tree names disks; empty for an image file
    // or a device that tells neither.
    std::string description;
};
PathMedium examinePath(SystemView& system, const std::string& path);

// The disk identity a log records for a path: its description, or its absolute path when it
// has none, "|0".
std::string pathDiskIdentity(const PathMedium& medium);

// What a log records of `path`: `isVolume` when the search read a volume without a partition
// table (logical form), else partition `partitionNumber` of a disk (physical form). A removable
// disk listed by discovery is named as the drive tree names it, so that the log loads wherever
// the same card is attached.
LogSourceInfo logSourceForPath(SystemView& system, SourceOpener& opener, const std::string& path,
                               bool isVolume, int partitionNumber, const std::string& caption);

// Adds `path`, when it exists, to the media a log may be loaded against, as a volume and as a
// disk.
void addPathMedia(SystemView& system, const std::string& path, LogLoadOptions& options);
// Adds the removable disks and volumes attached now.
void addAttachedMedia(SystemView& system, SourceOpener& opener, LogLoadOptions& options);
// Sets `path` as the medium the user named as the saved one (a volume when `asVolume`); the
// loader checks it against the log and asks before reading a different one.
void setNamedMedium(SystemView& system, const std::string& path, bool asVolume,
                    LogLoadOptions& options);

}  // namespace pellorin
