// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte builders written independently of the log writer, so golden tests compare against the
// file layout itself, and sample logs shared by the log tests.

#include <cstdint>
#include <string>
#include <vector>

#include "log/log_format.h"

namespace pellorin::test {

struct Bytes {
    std::vector<std::uint8_t> b;

    Bytes& raw(std::initializer_list<int> v) {
        for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& u16(std::uint64_t v) { return le(v, 2); }
    Bytes& u32(std::uint64_t v) { return le(v, 4); }
    Bytes& u64(std::uint64_t v) { return le(v, 8); }
    // ASCII text as a tagged string with a one-byte length.
    Bytes& str(const std::string& ascii) {
        raw({0xFF, 0xFE, 0xFF, static_cast<int>(ascii.size())});
        for (char c : ascii) raw({c, 0});
        return *this;
    }
    // ASCII text as a UTF-16LE line with CR LF.
    Bytes& line(const std::string& ascii) {
        for (char c : ascii) raw({c, 0});
        return raw({0x0D, 0, 0x0A, 0});
    }
    Bytes& record(const std::string& name, std::uint32_t self, std::uint32_t fsKey,
                  std::uint64_t date, std::uint64_t time, std::uint32_t deleted) {
        return str(name).u32(self).u32(fsKey).u64(date).u64(time).u32(deleted);
    }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    std::string text() const { return std::string(b.begin(), b.end()); }

  private:
    Bytes& le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

inline ByteSpan spanOf(const std::string& s) {
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// A result with FAT values, a small tree (Root, DCIM > 100CAMRA, PXT_Miscellaneous) and, as
// the mode and file system ask, the store sections.
RecoveryLog sampleLog(std::uint32_t mode, const std::string& fsText);

}  // namespace pellorin::test
