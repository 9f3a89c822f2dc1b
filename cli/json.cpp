// SPDX-License-Identifier: GPL-3.0-or-later
#include "json.h"

#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

std::string jsonQuote(std::string_view raw) {
    // Round-trip through UTF-16 to replace malformed bytes from media names.
    const std::string s = utf16ToUtf8(utf8ToUtf16(raw), false);
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const char* shortForm = c == '"'    ? "\\\""
                                : c == '\\' ? "\\\\"
                                : c == '\b' ? "\\b"
                                : c == '\f' ? "\\f"
                                : c == '\n' ? "\\n"
                                : c == '\r' ? "\\r"
                                : c == '\t' ? "\\t"
                                            : nullptr;
        if (shortForm) {
            out += shortForm;
            ++i;
        } else if (auto bad = unsafeCharAt(s, i)) {
            // Beyond what JSON demands (C0): DEL, C1 and the bidi controls also go as \u, so a
            // viewer of the output shows the name as it is.
            out += format("\\u%04x", static_cast<unsigned>(bad->codePoint));
            i += bad->bytes;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    out += "\"";
    return out;
}

}  // namespace pellorin::cli
