#include "json.h"

#include "support/text.h"

namespace pellorin::cli {

std::string jsonQuote(std::string_view raw) {
    // Round-trip through UTF-16 to replace malformed bytes from media names.
    std::string s = utf16ToUtf8(utf8ToUtf16(raw), false);
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                    out += format("\\u%04x", c);
                else
                    out.push_back(ch);
        }
    }
    out += "\"";
    return out;
}

}  // namespace pellorin::cli
