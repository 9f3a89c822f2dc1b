// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pellorin {

// The five ways of searching a medium; the numbers are the ones stored in recovery logs.
enum class SearchMode : int { None = 0, Basic = 1, Deep = 2, Photo = 3, Video = 4, Raw = 5 };

// "Basic Search", "Deep Search", ... ; empty text for None.
const char* searchModeName(SearchMode mode);

}  // namespace pellorin
