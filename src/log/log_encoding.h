// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The primitive encodings of the recovery log (.RMX): little-endian integers, length-prefixed
// strings tagged as UTF-16, and UTF-16LE text lines ended by CR LF. Other installations read
// and write the same bytes, so the layout here is exact.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/bytes.h"

namespace pellorin {

// A log that cannot be read as one: a length past the end, a malformed string prefix, a field
// cut off by the end of the file. The loader turns it into the "invalid or corrupted" message.
class LogFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Appends fields to a byte buffer. Strings are UTF-8 in the program and UTF-16LE in the file.
class LogWriter {
  public:
    void u16(std::uint16_t v) { putLe16(out_, v); }
    void u32(std::uint32_t v) { putLe32(out_, v); }
    void u64(std::uint64_t v) { putLe64(out_, v); }
    // FF FE FF, the length in UTF-16 units (1, 3 or 7 bytes), then the units.
    void string(std::string_view utf8);
    // The text as UTF-16LE followed by CR LF.
    void line(std::string_view utf8);

    const std::string& bytes() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// Reads fields in order from a whole log held in memory. Every read checks what is left of the
// buffer first and throws LogFormatError instead of reading past it; no length read from the
// file leads to an allocation larger than the bytes that remain.
class LogReader {
  public:
    explicit LogReader(ByteSpan bytes) : bytes_(bytes) {}

    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // A string with the UTF-16 tag, or without it 8-bit characters (Windows-1252, the code
    // page such logs were written in), returned as UTF-8.
    std::string string();
    // A text line: UTF-16LE units up to LF, with the CR before it removed. Nothing when the
    // file has ended before any unit of the line.
    bool line(std::string& utf8);

    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool atEnd() const { return pos_ == bytes_.size(); }

  private:
    std::uint8_t byte();
    // Throws unless `n` more bytes are there.
    void need(std::uint64_t n, const char* what) const;

    ByteSpan bytes_;
    std::size_t pos_ = 0;
};

// Windows-1252 bytes to UTF-8 (the five undefined bytes map to themselves as C1 controls).
std::string windows1252ToUtf8(std::string_view bytes);

}  // namespace pellorin
