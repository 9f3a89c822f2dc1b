// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_encoding.h"

#include "support/text.h"

namespace pellorin {

namespace {

// The tag that marks a string of 16-bit characters: a length byte of FF followed by the
// 16-bit escape FFFE.
constexpr std::uint8_t kEscapeByte = 0xFF;
// Only the writer uses this tag: an FF length byte followed by FFFE marks the string as UTF-16,
// where any other 16-bit value after FF would be a length.
constexpr std::uint16_t kWideTag = 0xFFFE;
// In the 16-bit length slot, FFFF means the real length follows as 32 bits; in the 32-bit slot,
// FFFFFFFF means it follows as 64 bits (the reader handles both).
constexpr std::uint16_t kLongerLength16 = 0xFFFF;
constexpr std::uint32_t kLongerLength32 = 0xFFFFFFFF;

// Each UTF-16 unit becomes two little-endian bytes, and a surrogate pair is written as two units,
// so every length here counts units, not characters.
void putUnits(std::string& out, const std::u16string& units) {
    for (char16_t u : units) putLe16(out, static_cast<std::uint16_t>(u));
}

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined, which are kept as the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Worked example: "abc" becomes FF FE FF 03 61 00 62 00 63 00, and 300 units give FF FE FF FF 2C
// 01 before the units. A count below FF fits in one byte, since FF is the escape.
void LogWriter::string(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    const std::uint64_t n = units.size();
    out_.push_back(static_cast<char>(kEscapeByte));
    putLe16(out_, kWideTag);
    if (n < 0xFF) {
        out_.push_back(static_cast<char>(n));
    } else if (n < 0xFFFE) {
        out_.push_back(static_cast<char>(kEscapeByte));
        putLe16(out_, static_cast<std::uint16_t>(n));
    } else {
        out_.push_back(static_cast<char>(kEscapeByte));
        putLe16(out_, kLongerLength16);
        putLe32(out_, static_cast<std::uint32_t>(n));
    }
    putUnits(out_, units);
}

// No length prefix is written; LogReader::line finds the end by the LF unit.
void LogWriter::line(std::string_view utf8) {
    putUnits(out_, utf8ToUtf16(utf8));
    putLe16(out_, u'\r');
    putLe16(out_, u'\n');
}

// Comparing against remaining(), instead of adding `n` to pos_, keeps a 64-bit length taken from
// the file from wrapping the position.
void LogReader::need(std::uint64_t n, const char* what) const {
    if (n > remaining())
        throw LogFormatError(std::string(what) + " at offset " + std::to_string(pos_) + " needs " +
                             std::to_string(n) + " byte(s), the file has " +
                             std::to_string(remaining()) + " left");
}

std::uint8_t LogReader::byte() {
    need(1, "field");
    return bytes_[pos_++];
}

std::uint16_t LogReader::u16() {
    need(2, "16-bit field");
    auto v = le16(bytes_, pos_);
    pos_ += 2;
    return v;
}

std::uint32_t LogReader::u32() {
    need(4, "32-bit field");
    auto v = le32(bytes_, pos_);
    pos_ += 4;
    return v;
}

std::uint64_t LogReader::u64() {
    need(8, "64-bit field");
    auto v = le64(bytes_, pos_);
    pos_ += 8;
    return v;
}

// Every FF byte escapes to a 16-bit word. Only the wide tag loops back, so the tag must follow the
// first FF. Example: FF FE FF 05 reads the tag, then length 5.
std::string LogReader::string() {
    const std::size_t start = pos_;
    bool wide = false;
    std::uint64_t length = 0;
    for (;;) {
        std::uint8_t b = byte();
        if (b < kEscapeByte) {
            length = b;
            break;
        }
        std::uint16_t w = u16();
        if (w == kWideTag) {
            // The tag may appear once, in front of the real length.
            if (wide)
                throw LogFormatError("string at offset " + std::to_string(start) +
                                     " carries its 16-bit tag twice");
            wide = true;
            continue;
        }
        if (w < kLongerLength16) {
            length = w;
            break;
        }
        std::uint32_t d = u32();
        // A 32-bit value below FFFFFFFF is the length itself; otherwise a 64-bit length follows.
        length = d < kLongerLength32 ? d : u64();
        break;
    }
    if (!wide) {
        // Checked before the string_view is built, so the view never reaches past the buffer.
        need(length, "8-bit string");
        std::string_view raw(reinterpret_cast<const char*>(bytes_.data() + pos_),
                             static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return windows1252ToUtf8(raw);
    }
    // Compared before doubling so that a huge length cannot overflow.
    if (length > remaining() / 2)
        throw LogFormatError("UTF-16 string at offset " + std::to_string(start) + " claims " +
                             std::to_string(length) + " characters, the file has " +
                             std::to_string(remaining()) + " byte(s) left");
    std::u16string units;
    // The reserve is bounded by the check above, which keeps `length` at or below half of what
    // remains.
    units.reserve(static_cast<std::size_t>(length));
    for (std::uint64_t i = 0; i < length; ++i) units.push_back(static_cast<char16_t>(u16()));
    // Embedded NUL units are kept rather than ending the string.
    return utf16ToUtf8(units, /*stopAtNul=*/false);
}

bool LogReader::line(std::string& utf8) {
    // Only a clean end between lines returns false. A line that has begun but has no LF throws,
    // and so does a lone trailing byte.
    if (atEnd()) return false;
    const std::size_t start = pos_;
    std::u16string units;
    for (;;) {
        if (remaining() < 2)
            throw LogFormatError("text line at offset " + std::to_string(start) +
                                 " is cut off by the end of the file");
        char16_t u = static_cast<char16_t>(u16());
        if (u == u'\n') break;
        units.push_back(u);
    }
    // Only the one CR directly before the LF is dropped; a CR elsewhere in the line stays.
    if (!units.empty() && units.back() == u'\r') units.pop_back();
    utf8 = utf16ToUtf8(units, /*stopAtNul=*/false);
    return true;
}

// Bytes below 0x80 and from 0xA0 up keep their value as the code point, so 0xE9 becomes U+00E9,
// written as two UTF-8 bytes. The reserve is a lower bound, since the output can be longer than
// the input.
std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        char32_t cp = b;
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace pellorin
