// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/type_choice.h"

#include <algorithm>
#include <string>

#include "support/text.h"

namespace pellorin {

std::string typeKey(std::string extension) {
    return asciiUpper(std::move(extension));
}

void checkAllTypes(std::vector<TypeListRow>& rows, bool checked) {
    for (auto& r : rows) r.checked = checked;
}

// Works on a copy, so a failure leaves `rows` untouched; they are replaced only after every name
// is known.
Status checkOnlyTypes(std::vector<TypeListRow>& rows, std::string_view list) {
    std::vector<TypeListRow> chosen = rows;
    checkAllTypes(chosen, false);
    std::size_t pos = 0;
    // `<=` reads the name after the last comma. An empty list yields one empty name, which is
    // skipped, so every row ends unchecked and the call succeeds.
    while (pos <= list.size()) {
        auto comma = list.find(',', pos);
        if (comma == std::string_view::npos) comma = list.size();
        std::string name = typeKey(trim(std::string(list.substr(pos, comma - pos))));
        pos = comma + 1;
        // The dot is stripped after trimming and capitalising, so " .mov " becomes "MOV".
        if (!name.empty() && name.front() == '.') name.erase(0, 1);
        if (name.empty()) continue;
        bool known = false;
        for (auto& r : chosen)
            if (r.extension == name) r.checked = known = true;
        if (!known) {
            std::string all;
            // Lists every row's extension, separated by commas, for the error message.
            for (const auto& r : rows) all += (all.empty() ? "" : ",") + r.extension;
            return makeError(ErrorKind::InvalidArgument,
                             "unknown type '" + name + "' (known: " + all + ")");
        }
    }
    rows = std::move(chosen);
    return Status::success();
}

std::size_t checkedTypeCount(const std::vector<TypeListRow>& rows) {
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const TypeListRow& r) { return r.checked; }));
}

}  // namespace pellorin
