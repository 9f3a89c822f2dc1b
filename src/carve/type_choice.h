// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which types a Video or Raw Search carves: the rows of the type list (LoadTypeList) with their
// check marks. The command line's --types and the dialog's check boxes both set them here.

#include <string>
#include <string_view>
#include <vector>

#include "carve/signature_file.h"
#include "support/result.h"

namespace pellorin {

// The key a type is chosen and counted by: its extension in capitals ("jpg" -> "JPG").
std::string typeKey(std::string extension);

// Checks every row (`checked`) or none.
void checkAllTypes(std::vector<TypeListRow>& rows, bool checked);

// Checks only the types named in `list` ("MP4,mov,.avi": commas between names, any case, a
// leading dot allowed, blanks ignored). An unknown name leaves `rows` as they were and fails
// with InvalidArgument, naming it and the known types.
Status checkOnlyTypes(std::vector<TypeListRow>& rows, std::string_view list);

// How many rows are checked.
std::size_t checkedTypeCount(const std::vector<TypeListRow>& rows);

}  // namespace pellorin
