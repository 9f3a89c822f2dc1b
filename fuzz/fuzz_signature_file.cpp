// SPDX-License-Identifier: GPL-3.0-or-later
// The input is the text of a signature definition file: the record parser, with and without a
// type filter, and the type-list reader must end without a fault whatever the lines hold.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "carve/signature_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LoadedSignatures all = parseSignatureText(text, "fuzz.dll");
    // The offsets are the distinct offsets of the records kept.
    if (all.set.offsets.size() > all.set.records.size()) __builtin_trap();
    const std::set<std::string> only{"JPG", "MOV", "CR2"};
    (void)parseSignatureText(text, "fuzz.dll", &only);
    std::vector<TypeListRow> rows;
    appendTypeList(rows, text);
    appendTypeList(rows, text);  // a second file with the same types adds none
    return 0;
}
