// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines a finished carving search adds under its count, the same in the terminal and in
// the dialogs: files that may be incomplete, candidates that were not written, what the
// fragment search did, the report.xml left beside the files (or why it is missing), and a
// search that a failure ended early.

#include <string>
#include <vector>

#include "carve/carve_search.h"

namespace pellorin {

// What a found list says beside a carved file that may not be whole; empty for a whole one.
std::string carvedFileNote(const CarvedFile& file);

// One line per note that applies, in the order above; none when nothing needs saying.
std::vector<std::string> carveOutcomeNotes(const CarveOutcome& outcome);

}  // namespace pellorin
