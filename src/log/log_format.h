// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery log (.RMX) as plain data, and its exact byte layout. A log holds the index of a
// Basic or Deep Search result (tree, file-system parameters, the stores the save engine needs),
// never file data, so it is only useful while the same medium is attached.
//
// Field order: source kind, marker, target caption, search mode, the medium (logical "LOG" or
// physical "PHY" form), ScanTarget, FsParams, ActiveFsParams, [Deep, not NTFS: File System
// rows], node count, the tree as tab-indented text lines each followed by a node record, the end
// line, [ActiveFsParams "NTFS": NTFS Deep rows, their sorted flag, [Deep: drive partitions]].

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_encoding.h"
#include "support/fs_kind.h"
#include "support/result.h"

namespace pellorin {

inline constexpr std::string_view kLogMarker = "PXTWIN7SR2015";
// The end line is the marker followed by eight characters no file or folder name may hold, so
// no tree line can be mistaken for it.
inline constexpr std::string_view kLogEndLine = "PXTWIN7SR2015/:*?\"<>|";
inline constexpr std::string_view kLogRootText = "Root";
inline constexpr std::string_view kLogRootRecordName = "Root_Item";
inline constexpr std::string_view kLogMediumLogical = "LOG";
inline constexpr std::string_view kLogMediumPhysical = "PHY";
inline constexpr std::uint32_t kLogModeBasic = 1;
inline constexpr std::uint32_t kLogModeDeep = 2;
// exFAT results carry modes of their own, so that a reader that knows only FAT and NTFS refuses
// them instead of misreading them; their layout is that of the Basic and Deep logs. 3 to 5 are
// the carving searches, which write no log.
inline constexpr std::uint32_t kLogModeExfatBasic = 11;
inline constexpr std::uint32_t kLogModeExfatDeep = 12;

// The search a mode field stands for (kLogModeBasic or kLogModeDeep), 0 for an unknown mode.
constexpr std::uint32_t logSearchMode(std::uint32_t mode) {
    if (mode == kLogModeBasic || mode == kLogModeExfatBasic) return kLogModeBasic;
    if (mode == kLogModeDeep || mode == kLogModeExfatDeep) return kLogModeDeep;
    return 0;
}
// The mode field for a search (kLogModeBasic or kLogModeDeep) over a file system of `kind`.
constexpr std::uint32_t logModeFor(std::uint32_t search, std::optional<FsKind> kind) {
    if (kind != FsKind::Exfat) return search;
    return search == kLogModeDeep ? kLogModeExfatDeep : kLogModeExfatBasic;
}

// Cells per row of the stores a log carries.
inline constexpr std::size_t kLogFileSystemCells = 12;     // store 1122 without "Read_4_fat_0"
inline constexpr std::size_t kLogNtfsDeepCells = 6;        // store 1119 without "padding", "VCN"
inline constexpr std::size_t kLogDrivePartitionCells = 6;  // store 1124

// The descriptor of the scanned target.
struct ScanTarget {
    std::uint16_t diskNumber = 0;
    std::uint32_t partitionNumber = 0;  // 0 when not set
    std::string fsText;                 // "FAT16", "FAT32", "NTFS" or empty
    std::string searchName;             // "Basic Search" or "Deep Search"
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;        // one past the last sector, within the disk
    std::uint64_t readLimitSector = 0;  // end sector cut to the disk's size
    std::uint64_t sectorCount = 0;
    std::uint64_t sizeBytes = 0;  // sectorCount * 512

    bool operator==(const ScanTarget&) const = default;
};

// The twelve file-system values as the log stores them, FAT values first, then NTFS values.
// The widths are the file's: sector numbers other than the cluster-0 and MFT sectors are 32-bit.
struct LogFsParams {
    std::uint32_t spf = 0;
    std::uint32_t spc = 0;
    std::uint32_t rootSectors = 0;
    std::uint32_t rootStart = 0;
    std::uint32_t reserveSectors = 0;
    std::uint64_t cluster0Start = 0;
    std::uint32_t firstFat = 0;
    std::uint32_t secondFat = 0;
    std::uint64_t mftStart = 0;
    std::uint64_t mftMirrorStart = 0;
    std::uint32_t sectorsPerMftRecord = 0;
    std::uint32_t sectorsPerIndexRecord = 0;

    bool operator==(const LogFsParams&) const = default;
};

// The values of the file system whose tree is shown, with its kind text; the text decides
// whether the NTFS sections are present.
struct ActiveFsParams {
    LogFsParams values;
    std::string fsText;

    bool operator==(const ActiveFsParams&) const = default;
};

enum class LogMediumForm { Logical, Physical };

// Where the scanned medium was. Logical: the volume's name and the target's sector count (its
// identity is "name|sectors"). Physical: the disk identity "description|number" and the disk
// number.
struct LogMedium {
    LogMediumForm form = LogMediumForm::Physical;
    std::string identity;           // the volume name, or the disk identity text
    std::uint64_t sectorCount = 0;  // logical form only
    std::uint16_t diskNumber = 0;   // physical form only

    bool operator==(const LogMedium&) const = default;
};

// One node record. Basic logs store six fields, Deep logs a seventh: extra1 (low half) and
// extra2 (high half) as one 64-bit value.
struct LogNodeRecord {
    std::string name;
    std::uint32_t selfCluster = 0;
    std::uint32_t fsKey = 0;
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    std::uint32_t deleted = 0;
    std::uint64_t extra = 0;

    bool operator==(const LogNodeRecord&) const = default;
};

inline constexpr std::size_t kLogNoParent = std::numeric_limits<std::size_t>::max();

// One tree item in pre-order. `depth` is its number of ancestors; `parent` the index of its
// parent in the list (kLogNoParent at the top level). `hasNode` is false for items that carry
// no directory node (the placeholder record with an empty name in the file).
struct LogTreeItem {
    std::size_t depth = 0;
    std::size_t parent = kLogNoParent;
    std::string text;
    LogNodeRecord record;
    bool hasNode = true;

    bool operator==(const LogTreeItem&) const = default;
};

using LogRows = std::vector<std::vector<std::string>>;

// Fields 1 to 4, which the start-up check reads on its own.
struct LogHeader {
    std::string sourceKind;  // "Logical", "Recognised", or another text for a physical disk
    std::string marker;
    std::string caption;     // the target's caption; readers ignore it
    std::uint32_t mode = 0;  // 1 Basic, 2 Deep; 11 and 12 the same for exFAT results

    bool operator==(const LogHeader&) const = default;
};

struct RecoveryLog {
    LogHeader header;
    LogMedium medium;
    ScanTarget target;
    LogFsParams fsParams;
    ActiveFsParams active;
    LogRows fileSystems;  // Deep logs of FAT targets: store 1122, 12 cells a row
    std::uint64_t nodeCount = 0;
    // Pre-order; item 0 is "Root" (its record is the "Root_Item" placeholder) unless empty.
    std::vector<LogTreeItem> tree;
    LogRows ntfsDeep;  // NTFS results: store 1119, 6 cells a row
    bool ntfsDeepSorted = false;
    LogRows drivePartitions;  // NTFS Deep results: store 1124, 6 cells a row

    bool isDeep() const { return logSearchMode(header.mode) == kLogModeDeep; }
    bool hasFileSystemSection() const {
        return isDeep() && parseFsKind(target.fsText) != FsKind::Ntfs;
    }
    bool hasNtfsSections() const { return parseFsKind(active.fsText) == FsKind::Ntfs; }
    bool hasDrivePartitionSection() const { return hasNtfsSections() && isDeep(); }

    bool operator==(const RecoveryLog&) const = default;
};

// Which form the medium is saved in: the logical form when the user picked a volume (not a
// whole disk) whose source kind is "Logical", or in a Deep Search also "Recognised".
LogMediumForm chooseMediumForm(bool wholeDiskPicked, std::string_view sourceKind,
                               std::uint32_t mode);

// The whole file. The tree is written from item 0 with `depth` tabs before each text; item 0
// gets the "Root_Item" placeholder record, items without a node a placeholder with an empty
// name. Control characters in item texts become "_" (and an empty text "_") so a name cannot
// break the line structure.
std::string encodeRecoveryLog(const RecoveryLog& log);

// The reading stages, in file order; each throws LogFormatError on a malformed or cut-off field.
LogHeader readLogHeader(LogReader& in);
LogMedium readLogMedium(LogReader& in);
// Everything after the medium, for a header whose mode is 1 or 2.
void readLogBody(LogReader& in, RecoveryLog& log);

// The whole file, with the marker and mode checked: Corrupt errors name what is wrong.
Result<RecoveryLog> decodeRecoveryLog(ByteSpan bytes);

}  // namespace pellorin
