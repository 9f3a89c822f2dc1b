// SPDX-License-Identifier: GPL-3.0-or-later
// pellorin drives [--image FILE ...] [--details] [--json]: the drive tree.

#include <ostream>

#include "args.h"
#include "command.h"
#include "commands_common.h"
#include "disk/drive_discovery.h"
#include "drive_output.h"
#include "json.h"
#include "platform/file_source.h"
#include "support/display_escape.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

namespace {

// Labels are trimmed and padded to the longest one. Labels "Model" and "Capacity" give width 8, so
// "Model" prints as "Model   " followed by two spaces and the escaped value.
void printDetails(std::ostream& out, const DetailLines& lines, const std::string& indent) {
    std::size_t width = 0;
    for (const auto& [label, value] : lines) width = std::max(width, trim(label).size());
    for (const auto& [label, value] : lines) {
        std::string l = trim(label);
        l.resize(width, ' ');
        out << indent << l << "  " << escapeControlCharacters(value) << "\n";
    }
}

// Each depth indents two more spaces. Depths 0 and 1 print no kind tag, and the function calls
// itself for each child.
void printNode(std::ostream& out, const DriveInventory& inv, const DriveTreeNode& node, int depth,
               bool details) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out << indent << escapeControlCharacters(node.label);
    if (depth > 1) out << "  [" << node.kindText() << "]";
    out << "\n";
    if (details) {
        const std::string panelIndent = indent + "    ";
        // The node kind selects the panel. Part and Recognised nodes get one only when they belong
        // to a disk (diskIndex at least 0), and the indices are used as stored in the node.
        if (node.kind == DriveItemKind::HardDisk) {
            printDetails(out, diskDetails(inv.disks[node.diskIndex]), panelIndent);
        } else if (node.kind == DriveItemKind::Logical) {
            printDetails(out, volumeDetails(inv.volumes[node.volumeIndex]), panelIndent);
        } else if ((node.kind == DriveItemKind::Part || node.kind == DriveItemKind::Recognised) &&
                   node.diskIndex >= 0) {
            const DiskEntry& disk = inv.disks[node.diskIndex];
            printDetails(out, partitionDetails(disk, disk.partitions[node.partitionIndex]),
                         panelIndent);
        }
    }
    for (const auto& child : node.children) printNode(out, inv, child, depth + 1, details);
}

// The details panel: its labels are what people read, so they are values here, not keys.
Json detailsJson(const DetailLines& lines) {
    Json list = Json::array();
    for (const auto& [label, value] : lines)
        list.push_back({{"label", trim(label)}, {"value", value}});
    return list;
}

}  // namespace

Json partitionJson(const PartitionEntry& p) {
    Json j = Json::object();
    j["number"] = p.number;
    j["label"] = p.label();
    // Any origin other than Search is reported as "table".
    j["origin"] = p.origin == PartitionOrigin::Search ? "search" : "table";
    j["fileSystem"] = std::string(fsKindText(p.fsKind));
    j["startSector"] = p.startSector;
    j["endSector"] = p.endSector;
    // This flag comes from gptEnd and tells readers whether endSector is part of the partition.
    j["endInclusive"] = p.gptEnd;
    j["sectors"] = p.sectorCount();
    return j;
}

Json partitionsJson(const std::vector<PartitionEntry>& parts) {
    Json list = Json::array();
    for (const auto& p : parts) list.push_back(partitionJson(p));
    return list;
}

// The details list repeats the panel text next to the raw figures, so readers may use either.
Json diskJson(const DiskEntry& d) {
    Json j = Json::object();
    j["diskNumber"] = d.diskNumber;
    j["label"] = d.treeLabel();
    j["image"] = d.isImage;
    j["devicePath"] = d.devicePath;
    j["model"] = d.model;
    j["media"] = d.mediaText;
    j["interface"] = d.interfaceName;
    j["capacityBytes"] = d.capacityBytes;
    j["totalSectors"] = d.totalSectors;
    j["cylinders"] = d.cylinders;
    j["heads"] = d.heads;
    j["sectorsPerTrack"] = d.sectorsPerTrack;
    j["bytesPerSector"] = d.bytesPerSector;
    j["details"] = detailsJson(diskDetails(d));
    j["partitions"] = partitionsJson(d.partitions);
    return j;
}

Json volumeJson(const VolumeEntry& v) {
    Json j = Json::object();
    j["label"] = v.treeLabel();
    j["image"] = v.isImage;
    j["devicePath"] = v.devicePath;
    j["volume"] = v.volume;
    j["fileSystem"] = v.fileSystem;
    j["endSector"] = v.endSector;
    j["dynamic"] = v.dynamic;
    j["details"] = detailsJson(volumeDetails(v));
    j["partitions"] = partitionsJson(v.partitions);
    return j;
}

// The command takes no positionals; images come only through --image. It discovers disks and
// volumes, prints notes to stderr and then prints either JSON or an indented tree.
int runDrives(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("drives"));
    if (args.has("--help")) return printUsage("drives", io);
    if (!args.positionals().empty())
        throw UsageError("unexpected argument '" + args.positionals()[0] +
                         "' (images go after --image)");

    // The system view reads the Linux device listing; the opener opens the images and devices it
    // finds.
    auto system = makeLinuxSystemView();
    FileSourceOpener opener;
    TerminalReporter reporter(io.err, io.errIsTerminal);
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions);
    DiscoveryOptions options;
    options.imagePaths = args.values("--image");
    options.allDisks = args.has("--all");
    options.imageSectorSize = sectorSizeOption(args);
    DriveInventory inv = discoverDrives(*system, opener, job, options);

    // Notes go to stderr in both modes and are also put in the JSON document.
    for (const auto& note : inv.notes)
        io.err << "pellorin drives: " << escapeEachLine(note) << "\n";
    if (args.has("--json")) {
        Json doc = jsonDocument("drives");
        doc["disks"] = Json::array();
        for (const auto& d : inv.disks) doc["disks"].push_back(diskJson(d));
        doc["volumes"] = Json::array();
        for (const auto& v : inv.volumes) doc["volumes"].push_back(volumeJson(v));
        doc["notes"] = inv.notes;
        printJson(doc, io);
    } else {
        // The tree's root is printed at depth 0, so its first level also carries no kind tag.
        printNode(io.out, inv, buildDriveTree(inv, true), 0, args.has("--details"));
    }
    // Images the user named that could not be used make the run a failure.
    std::size_t usable = 0;
    // Each disk or volume entry made from an image adds one, because the bool converts to 0 or 1.
    // With two --image files and only one opened, 1 < 2 makes the run fail.
    for (const auto& d : inv.disks) usable += d.isImage;
    for (const auto& v : inv.volumes) usable += v.isImage;
    return usable < options.imagePaths.size() ? kExitFailure : kExitOk;
}

}  // namespace pellorin::cli
