// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// exFAT directory entry sets: a file entry (0x85) followed by its stream extension (0xC0) and
// name entries (0xC1), each 32 bytes. A deleted set keeps its bytes with the in-use bit (0x80)
// of every type byte cleared (0x05, 0x40, 0x41). Parsed from the bytes of a directory, so the
// Basic Search, the Deep Search and the fuzzer share one parser.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace pellorin {

inline constexpr std::size_t kExfatEntrySize = 32;
inline constexpr std::uint8_t kExfatInUse = 0x80;
namespace exfattype {
inline constexpr std::uint8_t kEnd = 0x00, kBitmap = 0x81, kUpcase = 0x82, kLabel = 0x83,
                              kFile = 0x85, kStream = 0xC0, kName = 0xC1;
}
inline constexpr std::uint16_t kExfatAttrDirectory = 0x10;
// A file name holds at most 255 UTF-16 units, 15 per name entry: at most 17 secondaries are
// needed for a name, and the count field allows 2..18 for a set with a stream and a name.
inline constexpr std::size_t kExfatMaxNameUnits = 255;
inline constexpr std::size_t kExfatNameUnitsPerEntry = 15;

// A 32-bit DOS timestamp with its 10 ms increment (0-199) and UTC offset byte (bit 7: valid,
// bits 0-6: signed offset in 15-minute steps).
struct ExfatTimestamp {
    std::uint32_t dos = 0;
    std::uint8_t tenMs = 0;
    std::uint8_t utcOffset = 0;
    std::uint16_t dateWord() const { return static_cast<std::uint16_t>(dos >> 16); }
    std::uint16_t timeWord() const { return static_cast<std::uint16_t>(dos & 0xFFFF); }
    // Offset from UTC in minutes, or nothing when the offset field is not marked valid.
    std::optional<int> utcOffsetMinutes() const;
    // Milliseconds past the even second of the DOS time (0-1990).
    int extraMilliseconds() const { return tenMs <= 199 ? tenMs * 10 : 0; }
};

struct ExfatEntrySet {
    std::size_t offset = 0;      // byte offset of the file entry in the parsed buffer
    std::size_t entryCount = 0;  // entries read: file entry + secondaries present
    bool deleted = false;        // the file entry's in-use bit is clear
    bool checksumOk = false;     // the set checksum over all its entries matches
    bool complete = false;       // the stream extension and every name entry were there
    std::uint16_t attributes = 0;
    std::string name;  // UTF-8
    std::uint8_t nameLength = 0;
    bool allocationPossible = false;
    bool noFatChain = false;  // the clusters are contiguous; the FAT is not consulted
    std::uint32_t firstCluster = 0;
    std::uint64_t validDataLength = 0;
    std::uint64_t dataLength = 0;
    ExfatTimestamp created, modified, accessed;
    bool isDirectory() const { return (attributes & kExfatAttrDirectory) != 0; }
};

// A primary entry that describes clusters outside the file sets (allocation bitmap 0x81,
// up-case table 0x82).
struct ExfatMetaEntry {
    std::uint8_t type = 0;
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;
    std::uint32_t checksum = 0;  // up-case table: its table checksum
    std::uint8_t flags = 0;      // bitmap: bit 0 selects the second FAT's bitmap
};

struct ExfatDirectory {
    std::vector<ExfatEntrySet> sets;  // live and deleted, in directory order
    std::vector<ExfatMetaEntry> meta;
    std::optional<std::string> label;  // volume label entry (0x83), UTF-8
    bool endSeen = false;              // an end-of-directory entry (type 0) was met
};

// The set checksum of `entries` (the file entry and its secondaries): every byte but the
// checksum field (bytes 2-3 of the file entry). With `asInUse` the in-use bit of each type byte
// counts as set, which is how a deleted set is checked against the checksum it was written with.
std::uint16_t exfatSetChecksum(ByteSpan entries, bool asInUse);

// Parses the entry set whose file entry (0x85 or deleted 0x05) lies at `offset` of `dir`;
// nothing when the entry there is no file entry or the set lacks a stream extension.
std::optional<ExfatEntrySet> parseExfatEntrySet(ByteSpan dir, std::size_t offset);

// Parses the entries of a directory's bytes (its clusters in order) until the end entry.
// `includeDeleted` also returns deleted sets.
ExfatDirectory parseExfatDirectory(ByteSpan dir, bool includeDeleted = true);

// True when the 32 bytes at `offset` begin a plausible entry set: a file entry (live or
// deleted) with 2-18 secondaries whose next entry is a matching stream extension. The
// Deep Search's signature test on raw sectors.
bool looksLikeExfatEntrySet(ByteSpan bytes, std::size_t offset);

}  // namespace pellorin
