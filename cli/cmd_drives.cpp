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

void printDetails(std::ostream& out, const DetailLines& lines, const std::string& indent) {
    std::size_t width = 0;
    for (const auto& [label, value] : lines) width = std::max(width, trim(label).size());
    for (const auto& [label, value] : lines) {
        std::string l = trim(label);
        l.resize(width, ' ');
        out << indent << l << "  " << escapeControlCharacters(value) << "\n";
    }
}

void printNode(std::ostream& out, const DriveInventory& inv, const DriveTreeNode& node, int depth,
               bool details) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out << indent << escapeControlCharacters(node.label);
    if (depth > 1) out << "  [" << node.kindText() << "]";
    out << "\n";
    if (details) {
        const std::string panelIndent = indent + "    ";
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

std::string detailsJson(const DetailLines& lines) {
    std::string s = "[";
    for (std::size_t i = 0; i < lines.size(); ++i)
        s += (i ? ", " : "") + format("[%s, %s]", jsonQuote(lines[i].first).c_str(),
                                      jsonQuote(lines[i].second).c_str());
    return s + "]";
}

}  // namespace

std::string partitionJson(const PartitionEntry& p) {
    return format(
        "{\"number\": %d, \"label\": %s, \"kind\": %s, \"fileSystem\": %s, \"startSector\": %llu, "
        "\"endSector\": %llu, \"endInclusive\": %s, \"sectors\": %llu}",
        p.number, jsonQuote(p.label()).c_str(), jsonQuote(p.treeKind()).c_str(),
        jsonQuote(fsKindText(p.fsKind)).c_str(), static_cast<unsigned long long>(p.startSector),
        static_cast<unsigned long long>(p.endSector), p.gptEnd ? "true" : "false",
        static_cast<unsigned long long>(p.sectorCount()));
}

std::string partitionsJson(const std::vector<PartitionEntry>& parts) {
    std::string s = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? ", " : "") + partitionJson(parts[i]);
    return s + "]";
}

std::string diskJson(const DiskEntry& d) {
    return format(
        "{\"diskNumber\": %d, \"label\": %s, \"kind\": \"Hard Disk\", \"image\": %s, "
        "\"devicePath\": %s, "
        "\"model\": %s, \"media\": %s, \"interface\": %s, \"capacityBytes\": %llu, "
        "\"totalSectors\": %llu, \"cylinders\": %llu, \"heads\": %u, \"sectorsPerTrack\": %u, "
        "\"bytesPerSector\": %u, \"details\": %s, \"partitions\": %s}",
        d.diskNumber, jsonQuote(d.treeLabel()).c_str(), d.isImage ? "true" : "false",
        jsonQuote(d.devicePath).c_str(), jsonQuote(d.model).c_str(), jsonQuote(d.mediaText).c_str(),
        jsonQuote(d.interfaceName).c_str(), static_cast<unsigned long long>(d.capacityBytes),
        static_cast<unsigned long long>(d.totalSectors),
        static_cast<unsigned long long>(d.cylinders), d.heads, d.sectorsPerTrack, d.bytesPerSector,
        detailsJson(diskDetails(d)).c_str(), partitionsJson(d.partitions).c_str());
}

std::string volumeJson(const VolumeEntry& v) {
    return format(
        "{\"label\": %s, \"kind\": \"Logical\", \"image\": %s, \"devicePath\": %s, \"volume\": %s, "
        "\"fileSystem\": %s, \"endSector\": %llu, \"dynamic\": %s, \"details\": %s, "
        "\"partitions\": %s}",
        jsonQuote(v.treeLabel()).c_str(), v.isImage ? "true" : "false",
        jsonQuote(v.devicePath).c_str(), jsonQuote(v.volume).c_str(),
        jsonQuote(v.fileSystem).c_str(), static_cast<unsigned long long>(v.endSector),
        v.dynamic ? "true" : "false", detailsJson(volumeDetails(v)).c_str(),
        partitionsJson(v.partitions).c_str());
}

int runDrives(const std::vector<std::string>& argv, CommandIo& io) {
    auto args = parseArgs(argv, optionsOf("drives"));
    if (args.has("--help")) return printUsage("drives", io);
    if (!args.positionals().empty())
        throw UsageError("unexpected argument '" + args.positionals()[0] +
                         "' (images go after --image)");

    auto system = makeLinuxSystemView();
    FileSourceOpener opener;
    TerminalReporter reporter(io.err, io.errIsTerminal);
    NonInteractiveDecisions decisions;
    JobContext job(reporter, decisions);
    DiscoveryOptions options;
    options.imagePaths = args.values("--image");
    options.allDisks = args.has("--all");
    DriveInventory inv = discoverDrives(*system, opener, job, options);

    for (const auto& note : inv.notes)
        io.err << "pellorin drives: " << escapeEachLine(note) << "\n";
    if (args.has("--json")) {
        std::string disks, volumes, notes;
        for (const auto& d : inv.disks) disks += (disks.empty() ? "" : ", ") + diskJson(d);
        for (const auto& v : inv.volumes) volumes += (volumes.empty() ? "" : ", ") + volumeJson(v);
        for (const auto& n : inv.notes) notes += (notes.empty() ? "" : ", ") + jsonQuote(n);
        io.out << "{\"disks\": [" << disks << "], \"volumes\": [" << volumes << "], \"notes\": ["
               << notes << "]}\n";
    } else {
        printNode(io.out, inv, buildDriveTree(inv, true), 0, args.has("--details"));
    }
    // Images the user named that could not be used make the run a failure.
    std::size_t usable = 0;
    for (const auto& d : inv.disks) usable += d.isImage;
    for (const auto& v : inv.volumes) usable += v.isImage;
    return usable < options.imagePaths.size() ? kExitFailure : kExitOk;
}

}  // namespace pellorin::cli
