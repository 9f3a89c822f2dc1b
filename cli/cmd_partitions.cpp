// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin partitions SOURCE [--search standard|advanced] [--json]: the partitions of a disk or
// image, and with --search the ones found from their boot sectors.

#include <sys/stat.h>

#include <filesystem>
#include <ostream>

#include "args.h"
#include "command.h"
#include "commands_common.h"
#include "disk/boot_sector.h"
#include "disk/drive_discovery.h"
#include "disk/format_size.h"
#include "disk/partition_search.h"
#include "disk/partition_table.h"
#include "drive_output.h"
#include "json.h"
#include "platform/file_source.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// The device's disk number when SOURCE is one of the probed devices, else the first image
// number: the result texts name it.
int diskNumberFor(SystemView& system, const std::string& source) {
    // canonical resolves symlinks, so a link to a block device compares by the file name of its
    // target, e.g. "sdb" for /dev/sdb. A canonical error, a failed stat or a file that is not a
    // block device, such as an image, returns kFirstImageDiskNumber.
    std::error_code ec;
    const std::string name = std::filesystem::canonical(source, ec).filename().string();
    struct stat st {};
    if (ec || ::stat(source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return kFirstImageDiskNumber;
    std::vector<std::string> names;
    for (auto& n : system.blockDevices())
        if (!isExcludedDeviceName(n)) names.push_back(n);
    // Numbers follow probeOrder over the block devices that are not excluded, capped at
    // kMaxProbedDisks. If that order is sda, sdb and SOURCE resolves to sdb, the result is 1. A
    // device past the cap falls back to the image number.
    names = probeOrder(names);
    for (std::size_t i = 0; i < names.size() && i < static_cast<std::size_t>(kMaxProbedDisks); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return kFirstImageDiskNumber;
}

// Sizes are sectorCount() times 512 whatever the disk's logical sector size, matching the 512-byte
// start and end numbers: 2048 sectors give 1048576 bytes to FormatSize, and its text is trimmed.
void printPartitions(std::ostream& out, const std::vector<PartitionEntry>& parts) {
    for (const auto& p : parts)
        out << "  " << escapeControlCharacters(p.label()) << "  [" << p.treeKind() << "]  start "
            << p.startSector << "  end " << p.endSector << (p.gptEnd ? " (last)" : "") << "  size "
            << trim(FormatSize(p.sectorCount() * 512)) << "\n";
}

// None breaks out of the switch to the final return, so it and any value outside the enum give
// "none".
const char* schemeText(PartitionScheme s) {
    switch (s) {
        case PartitionScheme::Mbr:
            return "MBR";
        case PartitionScheme::Gpt:
            return "GPT";
        case PartitionScheme::None:
            break;
    }
    return "none";
}

}  // namespace

// Opens SOURCE, reads sector 0 and takes one of two paths. A volume boot sector gives a volume
// with no table; anything else is a disk whose table is read. --search then looks for more
// partitions on either path, and whether the medium went away during that search sets the exit
// code for both text and JSON output.
int runPartitions(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("partitions"));
    if (args.has("--help")) return printUsage("partitions", io);
    const std::string source = requireSource(args, "partitions");
    std::optional<PartitionSearchMode> searchMode;
    // The mode is checked before SOURCE is opened, so a bad --search value fails with exit 2
    // without touching the medium.
    if (auto m = args.value("--search")) {
        if (*m == "standard")
            searchMode = PartitionSearchMode::Standard;
        else if (*m == "advanced")
            searchMode = PartitionSearchMode::Advanced;
        else
            throw UsageError("--search takes 'standard' or 'advanced', not '" + *m + "'");
    }
    const bool json = args.has("--json");

    FileSourceOpener opener(io.devices);
    auto opened = SectorReader::open(opener, source);
    if (!opened) return failSource(io, opened.error());
    SectorReader& reader = *opened;
    // Set right after opening, before any read or size query below.
    reader.setLogicalSectorSize(sectorSizeOption(args));
    // An empty source ends here with exit 1; a non-empty one shorter than kSectorSize is refused a
    // few steps below.
    if (reader.sizeBytes() == 0) {
        io.err << "pellorin partitions: " << escapeControlCharacters(source)
               << " is empty (0 bytes)\n";
        return kExitFailure;
    }
    auto system = makeLinuxSystemView();
    // A medium that stops answering during --search ends it: the reporter says where, what was
    // found is listed, and the command fails.
    TerminalReporter reporter(io.err, io.errIsTerminal);
    reporter.setQuiet(args.has("--quiet"));
    // No question is ever asked by this command; the reporter and job exist only for the searches.
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions);

    std::vector<std::uint8_t> sector0(kSectorSize, 0);
    if (reader.sizeBytes() < kSectorSize) {
        io.err << "pellorin partitions: " << escapeControlCharacters(source)
               << " is shorter than one sector\n";
        return kExitFailure;
    }
    // A read that succeeds but returns fewer than kSectorSize bytes is refused too; the error text
    // is appended only when the read itself failed.
    if (auto got = reader.read(0, sector0); !got || *got < kSectorSize) {
        io.err << "pellorin partitions: sector 0 of " << escapeControlCharacters(source)
               << " cannot be read"
               << (got ? std::string() : ": " + escapeEachLine(got.error().message)) << "\n";
        return kExitFailure;
    }

    // A source that starts with a boot sector is a volume: its own table is no table.
    if (classifySector0(sector0) == SourceLayout::VolumeBootSector) {
        VolumeEntry volume;
        volume.devicePath = source;
        volume.volume = std::filesystem::path(source).filename().string();
        volume.root = volume.volume;
        // The volume spans the whole source: its end is the reader's total sector count.
        volume.endSector = reader.totalSectors();
        volume.fileSystem = fsKindText(bootSectorFsKind(sector0));
        PartitionSearchResult found;
        if (searchMode) {
            PartitionSearchOptions options;
            options.mode = *searchMode;
            // The search's finds are read back from volume.partitions below, for both JSON and
            // text.
            found = searchVolumePartitions(job, reader, volume, options);
            reporter.finish();
        }
        if (json) {
            Json doc = jsonDocument("partitions");
            doc["source"] = source;
            doc["layout"] = "volume";
            doc["fileSystem"] = volume.fileSystem;
            doc["totalSectors"] = volume.endSector;
            doc["found"] = partitionsJson(volume.partitions);
            // Without --search, found stays default-constructed: no message is written, but its
            // mediumGone is still output and still decides the exit code.
            if (searchMode) doc["message"] = found.message;
            doc["mediumGone"] = found.mediumGone;
            printJson(doc, io);
            return found.mediumGone ? kExitFailure : kExitOk;
        }
        io.out << escapeControlCharacters(source) << ": a "
               << escapeControlCharacters(volume.fileSystem)
               << " volume without a partition table (" << volume.endSector << " sectors)\n";
        if (searchMode) {
            printPartitions(io.out, volume.partitions);
            io.out << escapeControlCharacters(found.message) << "\n";
        }
        return found.mediumGone ? kExitFailure : kExitOk;
    }

    DiskEntry disk = diskEntryForPath(*system, source, diskNumberFor(*system, source),
                                      reader.sizeBytes(), SearchMode::None);
    // The table is read in the sector size tableSectorSize picks for the reader; it is stored on
    // the disk for the text line below and passed in the options.
    disk.bytesPerSector = tableSectorSize(reader);
    PartitionTableOptions tableOptions;
    tableOptions.sectorSize = disk.bytesPerSector;
    PartitionTableResult table = readPartitionTable(reader, disk.totalSectors, tableOptions);
    disk.partitions = table.partitions;
    // Table warnings go to stderr and do not stop the command.
    for (const auto& w : table.warnings)
        io.err << "pellorin partitions: " << escapeControlCharacters(source) << ": "
               << escapeControlCharacters(w) << "\n";

    // The count is taken before the search so that the partitions it adds can be split off. With 2
    // from the table and 1 found, tableParts holds entries 0 and 1 and foundParts holds entry 2.
    const std::size_t fromTable = disk.partitions.size();
    PartitionSearchResult found;
    if (searchMode) {
        PartitionSearchOptions options;
        options.mode = *searchMode;
        found = searchMorePartitions(job, reader, disk, options);
        reporter.finish();
    }
    const std::vector<PartitionEntry> tableParts(disk.partitions.begin(),
                                                 disk.partitions.begin() + fromTable);
    const std::vector<PartitionEntry> foundParts(disk.partitions.begin() + fromTable,
                                                 disk.partitions.end());

    if (json) {
        Json doc = jsonDocument("partitions");
        doc["source"] = source;
        doc["layout"] = "disk";
        doc["scheme"] = schemeText(table.scheme);
        doc["totalSectors"] = disk.totalSectors;
        doc["cylinders"] = disk.cylinders;
        doc["heads"] = disk.heads;
        doc["sectorsPerTrack"] = disk.sectorsPerTrack;
        doc["dynamic"] = table.dynamicDisk;
        doc["partitions"] = partitionsJson(tableParts);
        if (searchMode) {
            doc["found"] = partitionsJson(foundParts);
            doc["message"] = found.message;
        }
        doc["mediumGone"] = found.mediumGone;
        printJson(doc, io);
        return found.mediumGone ? kExitFailure : kExitOk;
    }
    io.out << escapeControlCharacters(source) << ": " << disk.totalSectors << " sectors ("
           << trim(disk.capacityText) << "), " << disk.cylinders << " cylinders x " << disk.heads
           << " heads x " << disk.sectorsPerTrack
           << " sectors per track, partition table: " << schemeText(table.scheme)
           << (table.dynamicDisk ? " (dynamic disk)" : "");
    // Sectors listed count 512 bytes; the table itself counted in the disk's larger ones.
    if (disk.bytesPerSector != kSectorSize)
        io.out << ", in " << disk.bytesPerSector << "-byte logical sectors";
    io.out << "\n";
    // Printed with or without --search; partitions found by a search are listed separately below.
    if (tableParts.empty())
        io.out << "  no FAT12, FAT16, FAT32, exFAT or NTFS partition in the table\n";
    printPartitions(io.out, tableParts);
    if (searchMode) {
        io.out << "Found by "
               << (*searchMode == PartitionSearchMode::Standard ? "Standard" : "Advanced")
               << " Mode search:\n";
        printPartitions(io.out, foundParts);
        io.out << escapeControlCharacters(found.message) << "\n";
    }
    return found.mediumGone ? kExitFailure : kExitOk;
}

}  // namespace pellorin::cli
