// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A listed file's modification time as ISO 8601 text, from the raw values behind its date and
// time cells.

#include <string>

#include "results/result_list.h"

namespace pellorin {

// NTFS keeps UTC and is given with "+00:00"; FAT and exFAT entries keep the wall-clock time of
// the device that wrote them without a zone, so theirs has no offset. Empty when the row has
// no valid time.
std::string rowModifiedIso(const ListRow& row);

}  // namespace pellorin
