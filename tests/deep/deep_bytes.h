// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builders of on-disk sectors for the Deep Search tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pellorin::test {

// Stores `v` little-endian, low byte first: 512 (0x0200) becomes 0x00 at `off`, 0x02 at `off+1`.
// `b` must already hold `off+2` bytes, since indexing does not grow it.
inline void put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
    b[off] = v & 0xFF;
    b[off + 1] = v >> 8;
}
// Same little-endian order as put16, over four bytes.
inline void put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}
// Copies the characters without a terminating zero, so the field keeps the exact width of `s`.
inline void putText(std::vector<std::uint8_t>& b, std::size_t off, const std::string& s) {
    std::memcpy(b.data() + off, s.data(), s.size());
}

// A FAT32 boot sector as mkfs.fat writes it.
inline std::vector<std::uint8_t> fat32Boot(std::uint8_t spc, std::uint16_t reserved,
                                           std::uint32_t spf, std::uint32_t total,
                                           std::uint32_t rootCluster = 2) {
    // The fields follow the FAT boot sector layout: bytes per sector at 0x0B, sectors per cluster
    // at 0x0D, reserved sectors at 0x0E and the FAT count at 0x10.
    std::vector<std::uint8_t> b(512);
    b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
    putText(b, 3, "mkfs.fat");
    put16(b, 0x0B, 512);
    b[0x0D] = spc;
    put16(b, 0x0E, reserved);
    b[0x10] = 2;
    put32(b, 0x20, total);
    put32(b, 0x24, spf);
    put32(b, 0x2C, rootCluster);
    putText(b, 0x52, "FAT32   ");
    // The 0x55 0xAA signature closes the sector.
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

inline std::vector<std::uint8_t> fat16Boot(std::uint8_t spc, std::uint16_t reserved,
                                           std::uint16_t spf, std::uint16_t rootEntries,
                                           std::uint16_t total16, std::uint32_t total32 = 0) {
    std::vector<std::uint8_t> b(512);
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    putText(b, 3, "mkfs.fat");
    put16(b, 0x0B, 512);
    b[0x0D] = spc;
    put16(b, 0x0E, reserved);
    b[0x10] = 2;
    put16(b, 0x11, rootEntries);
    // The 16-bit total at 0x13 is the one FAT16 reads; `total32` at 0x20 counts only when
    // `total16` is zero.
    put16(b, 0x13, total16);
    put16(b, 0x16, spf);
    put32(b, 0x20, total32);
    putText(b, 0x36, "FAT16   ");
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

// The first sector of a directory cluster: "." naming `self`, ".." naming `parent`.
inline std::vector<std::uint8_t> dirStart(std::uint32_t self, std::uint32_t parent,
                                          std::uint16_t date = 0x5A21,
                                          std::uint16_t time = 0x6C40) {
    std::vector<std::uint8_t> b(512);
    putText(b, 0x00, ".          ");
    b[0x0B] = 0x10;
    // A cluster number is split across two words: 0x00012345 puts 0x0001 at 0x14 and 0x2345 at
    // 0x1A.
    put16(b, 0x14, self >> 16);
    put16(b, 0x16, time);
    put16(b, 0x18, date);
    put16(b, 0x1A, self & 0xFFFF);
    putText(b, 0x20, "..         ");
    // Attribute 0x10 marks ".." as a directory; unlike ".", it gets no time or date.
    b[0x2B] = 0x10;
    put16(b, 0x34, parent >> 16);
    put16(b, 0x3A, parent & 0xFFFF);
    return b;
}

}  // namespace pellorin::test
