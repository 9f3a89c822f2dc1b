// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery log seen from the drive tree: what a log records for the picked item, and the
// attached media a loaded log is compared against (the disks, volumes and images listed now).

#include <string>

#include "log/log_session.h"
#include "search/drive_catalog.h"

namespace pellorin::gui {

// Where in the catalog the scanned item lies.
struct CatalogPick {
    enum class Group { Disk, Image, Volume } group = Group::Disk;
    int index = -1;
    int partition = -1;  // -1: the disk or volume itself
    std::string caption;
};

LogSourceInfo logSourceOf(const DriveCatalog& catalog, const CatalogPick& pick);

// Every listed disk, image and volume, in the identity forms the loader compares.
LogLoadOptions attachedMediaOf(const DriveCatalog& catalog, SearchMode expectedMode);

}  // namespace pellorin::gui
