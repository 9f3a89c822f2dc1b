// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hand-built disks for the partition tests: MBR and EBR entries, GPT entries and boot sectors
// written byte by byte into an in-memory image.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/partition_table.h"

namespace pellorin::test {

class DiskBytes {
  public:
    explicit DiskBytes(std::uint64_t sectors) : bytes(sectors * 512, 0) {}

    std::uint8_t* sector(std::uint64_t s) { return bytes.data() + s * 512; }

    void put16(std::uint64_t s, std::size_t off, std::uint16_t v) {
        for (int i = 0; i < 2; ++i) sector(s)[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put32(std::uint64_t s, std::size_t off, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) sector(s)[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void put64(std::uint64_t s, std::size_t off, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) sector(s)[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void text(std::uint64_t s, std::size_t off, const std::string& t) {
        std::memcpy(sector(s) + off, t.data(), t.size());
    }
    void sign(std::uint64_t s) {
        sector(s)[510] = 0x55;
        sector(s)[511] = 0xAA;
    }

    // MBR / EBR entry `index` of the table in sector `s`; signs the sector.
    void entry(std::uint64_t s, int index, std::uint8_t type, std::uint32_t first,
               std::uint32_t count) {
        const std::size_t off = 446 + static_cast<std::size_t>(index) * 16;
        sector(s)[off + 4] = type;
        put32(s, off + 8, first);
        put32(s, off + 12, count);
        sign(s);
    }

    // Boot sectors as the formatters write them (only the fields the tests read).
    void fat32Boot(std::uint64_t s, std::uint32_t total, std::uint16_t backup = 6) {
        sector(s)[0] = 0xEB;
        text(s, 3, "MSDOS5.0");
        put32(s, 32, total);
        put16(s, 50, backup);
        text(s, 82, "FAT32   ");
        sign(s);
    }
    void fat16Boot(std::uint64_t s, std::uint16_t total16, std::uint32_t total32) {
        sector(s)[0] = 0xEB;
        text(s, 3, "MSDOS5.0");
        put16(s, 19, total16);
        put32(s, 32, total32);
        text(s, 54, "FAT16   ");
        sign(s);
    }
    void ntfsBoot(std::uint64_t s, std::uint64_t total) {
        sector(s)[0] = 0xEB;
        text(s, 3, "NTFS    ");
        put64(s, 40, total);
        sign(s);
    }

    // GPT entry `index` (0..127) in the entry sectors from sector 2.
    void gptEntry(int index, const std::vector<std::uint8_t>& typeGuid, std::uint64_t first,
                  std::uint64_t last) {
        const std::uint64_t s = 2 + static_cast<std::uint64_t>(index) / 4;
        const std::size_t off = static_cast<std::size_t>(index % 4) * 128;
        std::memcpy(sector(s) + off, typeGuid.data(), 16);
        put64(s, off + 32, first);
        put64(s, off + 40, last);
    }

    // The GPT header at sector 1 over `count` entries from sector 2, both checksums right;
    // written after the entries.
    void gptHeader(std::uint32_t count = 128) {
        const std::uint64_t total = bytes.size() / 512;
        text(1, 0, "EFI PART");
        put32(1, 8, 0x10000);
        put32(1, 12, 92);
        put64(1, 24, 1);
        put64(1, 32, total - 1);
        put64(1, 72, 2);
        put32(1, 80, count);
        put32(1, 84, 128);
        put32(1, 88, crc32(ByteSpan(sector(2), std::size_t{count} * 128)));
        put32(1, 16, 0);
        put32(1, 16, crc32(ByteSpan(sector(1), 92)));
    }

    std::vector<std::uint8_t> bytes;
};

// The basic-data type as stored on disk (mixed endian).
inline const std::vector<std::uint8_t> kBasicDataGuid = {
    0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB9, 0xB7, 0xB2, 0x65, 0x99};
inline const std::vector<std::uint8_t> kReservedGuid = {
    0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
inline const std::vector<std::uint8_t> kLdmDataGuid = {
    0xA0, 0x60, 0x9B, 0xAF, 0x31, 0x14, 0x62, 0x4F, 0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD};

}  // namespace pellorin::test
