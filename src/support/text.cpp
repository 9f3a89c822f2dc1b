// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/text.h"

#include "support/display_escape.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace pellorin {

// Only the ASCII bytes a-z change, so UTF-8 multi-byte sequences are never altered.
std::string asciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    // A string that is empty or all whitespace yields an empty string.
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without end, so the text is returned
    // unchanged.
    if (from.empty()) return s;
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so a `to` that contains `from` is not
        // replaced again: replaceAll("aa", "a", "aa") gives "aaaa".
        pos += to.size();
    }
    return s;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring call consumes `ap`, so the writing call needs this untouched copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One extra byte leaves room for the terminator vsnprintf writes, and the string is shrunk
        // back afterwards. A zero length or an encoding error (negative n) gives an empty string.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Lone surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD. For
    // example, U+00E9 takes the two-byte branch and yields C3 A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(const std::u16string& units, bool stopAtNul) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u == 0 && stopAtNul) break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. An unpaired surrogate goes on to
            // appendUtf8 and becomes U+FFFD.
            char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            // A truncated or malformed sequence yields U+FFFD and advances only one byte, so the
            // next byte is examined afresh as a possible lead byte.
            if (i + len > s.size()) {
                cp = 0xFFFD;
                len = 1;
            } else {
                // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for
                // three and 0x07 for four.
                cp = c & (0x7F >> len);
                bool valid = true;
                for (std::size_t k = 1; k < len; ++k) {
                    unsigned char cc = static_cast<unsigned char>(s[i + k]);
                    if ((cc & 0xC0) != 0x80) valid = false;
                    cp = (cp << 6) | (cc & 0x3F);
                }
                if (!valid) {
                    cp = 0xFFFD;
                    len = 1;
                }
            }
        }
        // Code points above the BMP are split into a surrogate pair for UTF-16.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
        i += len;
    }
    return out;
}

std::uint64_t parseDecimal(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
        // Parsing stops at the first non-digit: "12ab" gives 12, and "" or "x1" gives 0.
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<UnsafeChar> unsafeCharAt(std::string_view s, std::size_t at) {
    if (at >= s.size()) return std::nullopt;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[at + k]); };
    const unsigned char u = byte(0);
    // C0 controls and DEL are one byte, and the code point equals the byte.
    if (u < 0x20 || u == 0x7F) return UnsafeChar{u, 1};
    // C1 controls U+0080-U+009F are encoded as C2 80 to C2 9F, so the second byte is itself the
    // code point.
    if (u == 0xC2 && at + 1 < s.size() && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return UnsafeChar{byte(1), 2};
    if (u == 0xE2 && at + 2 < s.size()) {
        // U+202A-U+202E are E2 80 AA-AE, U+2066-U+2069 are E2 81 A6-A9.
        if ((byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) ||
            (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9))
            return UnsafeChar{
                // Rebuilds the code point from the last two bytes: E2 80 AE gives 0x2000 + (0 <<
                // 6) + 0x2E = U+202E, and E2 81 A6 gives 0x2000 + 0x40 + 0x26 = U+2066.
                static_cast<char32_t>(0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F)), 3};
    }
    return std::nullopt;
}

std::string escapeControlCharacters(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        // Doubling the backslash keeps a literal "\x1B" in a name distinct from an escaped ESC
        // byte.
        if (s[i] == '\\') {
            out += "\\\\";
            ++i;
        } else if (auto bad = unsafeCharAt(s, i)) {
            out += bad->codePoint < 0x80 ? format("\\x%02X", static_cast<unsigned>(bad->codePoint))
                                         : format("\\u%04X", static_cast<unsigned>(bad->codePoint));
            i += bad->bytes;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// Escapes each line on its own but keeps the '\n' between lines as a real line break. "a\nb" gives
// escape("a"), a newline, then escape("b"); a trailing '\n' leaves an empty last segment.
std::string escapeEachLine(std::string_view s) {
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t nl = s.find('\n', from);
        out +=
            escapeControlCharacters(s.substr(from, nl == std::string_view::npos ? nl : nl - from));
        if (nl == std::string_view::npos) return out;
        out += '\n';
        from = nl + 1;
    }
}

}  // namespace pellorin
