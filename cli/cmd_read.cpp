// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin read SOURCE --sector N [--count K]: a hex dump of raw sectors.

#include <ostream>
#include <vector>

#include "args.h"
#include "command.h"
#include "commands_common.h"
#include "disk/sector_access.h"
#include "json.h"
#include "platform/file_source.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

// At most 64 MiB in one dump.
constexpr std::uint64_t kMaxReadSectors = 131072;

// Prints 16 bytes per line: the absolute offset as 8 hex digits, then the bytes with an extra gap
// after the eighth, then ASCII 0x20 to 0x7E with '.' for the rest. A short last line is padded
// with three spaces per missing byte so that its ASCII column lines up.
void hexDump(std::ostream& out, std::uint64_t baseOffset, ByteSpan bytes) {
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        out << format("%08llx ", static_cast<unsigned long long>(baseOffset + line));
        std::string ascii;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) out << ' ';
            if (line + i < bytes.size()) {
                std::uint8_t b = bytes[line + i];
                out << format(" %02x", b);
                ascii.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
            } else {
                out << "   ";
            }
        }
        out << "  |" << ascii << "|\n";
    }
}

}  // namespace

int runRead(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("read"));
    if (args.has("--help")) return printUsage("read", io);
    const std::string source = requireSource(args, "read");
    auto sector = args.number("--sector");
    if (!sector) throw UsageError("--sector N is required");
    // Both bounds are checked before SOURCE is opened; the upper one keeps the buffer of count
    // times kSectorSize bytes within the stated limit.
    std::uint64_t count = args.number("--count").value_or(1);
    if (count == 0) throw UsageError("--count must be at least 1");
    if (count > kMaxReadSectors)
        throw UsageError("--count is limited to " + std::to_string(kMaxReadSectors) + " sectors");

    auto opened = FileSourceOpener(io.devices).open(source);
    if (!opened) return failSource(io, opened.error());
    SectorReader reader(std::move(opened.value()));
    // totalSectors appears only in messages and the JSON; the range check below uses the byte
    // size.
    const std::uint64_t total = reader.totalSectors();
    const std::uint64_t sizeBytes = reader.sizeBytes();
    if (sizeBytes == 0) {
        io.err << "pellorin read: " << escapeControlCharacters(source) << " is empty (0 bytes)\n";
        return kExitFailure;
    }
    // An empty result from sectorToByteOffset and an offset at or past the end get the same
    // message and exit 1.
    auto firstByte = sectorToByteOffset(*sector);
    if (!firstByte || *firstByte >= sizeBytes) {
        io.err << "pellorin read: sector " << *sector << " is beyond the end of "
               << escapeControlCharacters(source) << " (" << total << " sectors, " << sizeBytes
               << " bytes)\n";
        return kExitFailure;
    }

    std::vector<std::uint8_t> buffer(count * kSectorSize);
    auto got = reader.read(*sector, buffer);
    if (!got) return failSource(io, got.error());
    const std::size_t n = *got;
    // A read that stops early only gets a warning; the dump and the JSON cover just the n bytes
    // actually read.
    if (n < buffer.size())
        io.err << "pellorin read: " << escapeControlCharacters(source) << " ends after " << n
               << " of " << buffer.size() << " requested bytes\n";

    if (args.has("--json")) {
        std::string hex;
        hex.reserve(n * 2);
        for (std::size_t i = 0; i < n; ++i) hex += format("%02x", buffer[i]);
        Json doc = jsonDocument("read");
        doc["source"] = source;
        doc["sector"] = *sector;
        doc["count"] = count;
        doc["bytesRead"] = n;
        doc["totalSectors"] = total;
        doc["hex"] = std::move(hex);
        printJson(doc, io);
        return kExitOk;
    }
    // One block per sector, the last one possibly short. With n = 700, sector N is dumped with 512
    // bytes at the first byte offset and sector N+1 with 188 bytes 512 bytes further on. The loop
    // then ends, since 1024 is not below 700.
    for (std::uint64_t s = 0; s * kSectorSize < n; ++s) {
        std::size_t from = static_cast<std::size_t>(s * kSectorSize);
        std::size_t len = std::min<std::size_t>(kSectorSize, n - from);
        io.out << "Sector " << (*sector + s) << ":\n";
        hexDump(io.out, *firstByte + from, ByteSpan(buffer).subspan(from, len));
    }
    return kExitOk;
}

}  // namespace pellorin::cli
