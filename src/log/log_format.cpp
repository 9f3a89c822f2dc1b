// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_format.h"

namespace pellorin {

namespace {

// Writes and reads the recovery log field by field through LogWriter and LogReader, so
// encodeRecoveryLog and the read stages must visit the fields in the same order and with the same
// widths. decodeRecoveryLog reads the header, checks the marker and the mode, reads the medium,
// then calls readLogBody. Each stage throws LogFormatError on a bad field, and decodeRecoveryLog
// turns that into a Corrupt result. The mode decides whether records carry their seventh field and
// whether drive-partition rows follow. The kind texts of the target and of the active file system
// decide whether the File System rows and the NTFS rows are present. The tree is a run of
// tab-indented text lines, each followed by a binary node record and closed by the end line.
void writeFsValues(LogWriter& w, const LogFsParams& p) {
    w.u32(p.spf);
    w.u32(p.spc);
    w.u32(p.rootSectors);
    w.u32(p.rootStart);
    w.u32(p.reserveSectors);
    w.u64(p.cluster0Start);
    w.u32(p.firstFat);
    w.u32(p.secondFat);
    w.u64(p.mftStart);
    w.u64(p.mftMirrorStart);
    w.u32(p.sectorsPerMftRecord);
    w.u32(p.sectorsPerIndexRecord);
}

// Mirrors writeFsValues field for field; a change to one must be made to the other, or every later
// field is read at the wrong offset.
LogFsParams readFsValues(LogReader& r) {
    LogFsParams p;
    p.spf = r.u32();
    p.spc = r.u32();
    p.rootSectors = r.u32();
    p.rootStart = r.u32();
    p.reserveSectors = r.u32();
    p.cluster0Start = r.u64();
    p.firstFat = r.u32();
    p.secondFat = r.u32();
    p.mftStart = r.u64();
    p.mftMirrorStart = r.u64();
    p.sectorsPerMftRecord = r.u32();
    p.sectorsPerIndexRecord = r.u32();
    return p;
}

// Writes exactly `cells` strings per row: a short row is padded with empty strings and cells past
// `cells` are dropped, so readRows can read a fixed count back. The row count is not written here;
// each caller writes it first, in its own width.
void writeRows(LogWriter& w, const LogRows& rows, std::size_t cells) {
    for (const auto& row : rows)
        for (std::size_t c = 0; c < cells; ++c) w.string(c < row.size() ? row[c] : std::string());
}

// Reads `count` rows of `cells` strings. Every string takes at least one byte, so a count that
// the rest of the file cannot hold is refused before anything is allocated for it.
LogRows readRows(LogReader& r, std::uint64_t count, std::size_t cells, const char* what) {
    // Example: with 10 bytes left and 6 cells, at most 10 / 6 = 1 row fits, so a claimed count of
    // 2 is refused. Dividing rather than multiplying keeps count * cells from overflowing.
    if (count > r.remaining() / cells)
        throw LogFormatError(std::string(what) + " claims " + std::to_string(count) +
                             " rows, more than the " + std::to_string(r.remaining()) +
                             " byte(s) left can hold");
    LogRows rows;
    // The check above bounds count by the bytes left, so a huge claimed count cannot drive this
    // reserve.
    rows.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::vector<std::string> row;
        row.reserve(cells);
        for (std::size_t c = 0; c < cells; ++c) row.push_back(r.string());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every record has six fields, and the 64-bit extra is added only when `deep`. Basic records are
// therefore shorter, and readRecord must be given the same flag.
void writeRecord(LogWriter& w, const LogNodeRecord& rec, bool deep) {
    w.string(rec.name);
    w.u32(rec.selfCluster);
    w.u32(rec.fsKey);
    w.u64(rec.date);
    w.u64(rec.time);
    w.u32(rec.deleted);
    if (deep) w.u64(rec.extra);
}

LogNodeRecord readRecord(LogReader& r, bool deep) {
    LogNodeRecord rec;
    rec.name = r.string();
    rec.selfCluster = r.u32();
    rec.fsKey = r.u32();
    rec.date = r.u64();
    rec.time = r.u64();
    rec.deleted = r.u32();
    if (deep) rec.extra = r.u64();
    return rec;
}

// A tree line must stay one line at the depth its tabs say, must not read as the end line, and
// must not be empty (readers skip empty lines, and would take the record for the next line).
std::string lineSafeText(std::string_view text) {
    // An empty text becomes one underscore, because readTree skips empty lines without reading the
    // record that follows.
    if (text.empty()) return "_";
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = '_';
    // Only an exact match of the end line is altered, at the first character after the marker, so
    // it reads back as an ordinary item text.
    if (out == kLogEndLine) out[kLogMarker.size()] = '_';
    return out;
}

std::size_t leadingTabs(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == '\t') ++n;
    return n;
}

// Item 0 of a read tree always has this fixed text and placeholder name, and hasNode is false
// because its record in the file is read and discarded.
LogTreeItem rootItem() {
    LogTreeItem root;
    root.text = std::string(kLogRootText);
    root.record.name = std::string(kLogRootRecordName);
    root.hasNode = false;
    return root;
}

// The tree section up to and including the end line. The first line stands for "Root"; each
// further line's tabs, less the first line's, give its depth relative to the item before it:
// deeper than that item makes a child of it (however many tabs more), the same depth a
// sibling, shallower a child of the ancestor one level above the tabs, none at the top level.
void readTree(LogReader& r, RecoveryLog& log) {
    const bool deep = log.isDeep();
    std::string line;
    // Even an empty tree has its end line, so no line at all means the file was cut short.
    if (!r.line(line)) throw LogFormatError("the file ends where the tree should begin");
    if (line == kLogEndLine) return;  // a tree without items

    // Every later line's tab count is measured against this first line's count.
    const std::size_t base = leadingTabs(line);
    // The first line's own text is never used: item 0 is always the fixed Root item.
    log.tree.push_back(rootItem());
    // A first line of a single tab stands for "Root" without a record of its own.
    if (line != "\t") (void)readRecord(r, deep);

    std::vector<std::size_t> path{0};  // indices of the current item and its ancestors
    for (;;) {
        if (!r.line(line))
            throw LogFormatError("the file ends inside the tree, before its end line");
        if (line == kLogEndLine) break;
        // No record is read for an empty line. encodeRecoveryLog never writes one, because
        // lineSafeText turns an empty text into '_'.
        if (line.empty()) continue;
        const std::size_t tabs = leadingTabs(line);
        // A line with fewer tabs than the first line counts as top level (t = 0) rather than
        // wrapping around below zero.
        const std::size_t t = tabs > base ? tabs - base : 0;
        // d is the depth of the previous item: path holds that item and all of its ancestors.
        const std::size_t d = path.empty() ? 0 : path.size() - 1;

        LogTreeItem item;
        item.text = line.substr(tabs);
        item.record = readRecord(r, deep);
        // Example: with path {0,3}, d = 1. A line with t = 3 becomes a child of item 3 at depth 2.
        // A line with t = 1 shrinks path to {0}, becoming a child of item 0 and a sibling of item
        // 3. A line with t = 0 clears path, so the item has no parent and depth 0.
        if (!path.empty() && t > d) {
            item.parent = path.back();
        } else if (t == 0) {
            path.clear();
        } else {
            // Here 0 < t ≤ d, so the resize only shrinks the path, keeping the ancestor at level
            // t-1 as the parent.
            path.resize(t);
            item.parent = path.back();
        }
        item.depth = path.size();
        // The new item becomes the current one; its index is the tree size before it is added.
        path.push_back(log.tree.size());
        log.tree.push_back(std::move(item));
    }
}

}  // namespace

// Picking a whole disk always gives the physical form, whatever the source kind. "Recognised"
// gives the logical form only in a Deep search, and exFAT Deep counts as Deep through
// logSearchMode.
LogMediumForm chooseMediumForm(bool wholeDiskPicked, std::string_view sourceKind,
                               std::uint32_t mode) {
    if (wholeDiskPicked) return LogMediumForm::Physical;
    if (sourceKind == "Logical") return LogMediumForm::Logical;
    if (sourceKind == "Recognised" && logSearchMode(mode) == kLogModeDeep)
        return LogMediumForm::Logical;
    return LogMediumForm::Physical;
}

std::string encodeRecoveryLog(const RecoveryLog& log) {
    LogWriter w;
    const bool deep = log.isDeep();
    w.string(log.header.sourceKind);
    // An empty marker is written as kLogMarker, so decodeRecoveryLog still accepts a log built
    // without one.
    w.string(log.header.marker.empty() ? kLogMarker : std::string_view(log.header.marker));
    w.string(log.header.caption);
    w.u32(log.header.mode);

    // The tag decides the third field: a 64-bit sector count for the logical form, a 16-bit disk
    // number for the physical form. readLogMedium switches on the same tag.
    if (log.medium.form == LogMediumForm::Logical) {
        w.string(kLogMediumLogical);
        w.string(log.medium.identity);
        w.u64(log.medium.sectorCount);
    } else {
        w.string(kLogMediumPhysical);
        w.string(log.medium.identity);
        w.u16(log.medium.diskNumber);
    }

    const ScanTarget& t = log.target;
    w.u16(t.diskNumber);
    w.u32(t.partitionNumber);
    w.string(t.fsText);
    w.string(t.searchName);
    w.u64(t.startSector);
    w.u64(t.endSector);
    w.u64(t.readLimitSector);
    w.u64(t.sectorCount);
    w.u64(t.sizeBytes);

    writeFsValues(w, log.fsParams);
    writeFsValues(w, log.active.values);
    w.string(log.active.fsText);

    // The reader tests this same condition on the header and target it has already read. This and
    // the NTFS condition below must therefore depend only on fields written earlier.
    if (log.hasFileSystemSection()) {
        w.u64(log.fileSystems.size());
        writeRows(w, log.fileSystems, kLogFileSystemCells);
    }

    // The node count is written as stored; it is not derived from the tree's size.
    w.u64(log.nodeCount);
    for (std::size_t i = 0; i < log.tree.size(); ++i) {
        const LogTreeItem& item = log.tree[i];
        w.line(std::string(item.depth, '\t') + lineSafeText(item.text));
        // Item 0's own record is replaced by the placeholder, and readTree discards whatever
        // record follows the first line.
        if (i == 0) {
            LogNodeRecord placeholder;
            placeholder.name = std::string(kLogRootRecordName);
            writeRecord(w, placeholder, deep);
        } else {
            // An item without a node gets a default record, whose name is empty.
            writeRecord(w, item.hasNode ? item.record : LogNodeRecord{}, deep);
        }
    }
    // The end line is written even when the tree is empty, and readTree then reads no items.
    w.line(kLogEndLine);

    if (log.hasNtfsSections()) {
        w.u64(log.ntfsDeep.size());
        writeRows(w, log.ntfsDeep, kLogNtfsDeepCells);
        w.u32(log.ntfsDeepSorted ? 1 : 0);
        if (deep) {
            // This row count is 32-bit, unlike the other row counts, and readLogBody reads it with
            // u32 to match.
            w.u32(static_cast<std::uint32_t>(log.drivePartitions.size()));
            writeRows(w, log.drivePartitions, kLogDrivePartitionCells);
        }
    }
    return w.take();
}

LogHeader readLogHeader(LogReader& in) {
    LogHeader h;
    h.sourceKind = in.string();
    h.marker = in.string();
    h.caption = in.string();
    h.mode = in.u32();
    return h;
}

LogMedium readLogMedium(LogReader& in) {
    LogMedium m;
    const std::string tag = in.string();
    if (tag == kLogMediumLogical) {
        m.form = LogMediumForm::Logical;
        m.identity = in.string();
        m.sectorCount = in.u64();
    } else if (tag == kLogMediumPhysical) {
        m.form = LogMediumForm::Physical;
        m.identity = in.string();
        m.diskNumber = in.u16();
    } else {
        // Any other tag is fatal, because the width of the field after the identity depends on the
        // form.
        throw LogFormatError("the medium is tagged \"" + tag + "\", not LOG or PHY");
    }
    return m;
}

void readLogBody(LogReader& in, RecoveryLog& log) {
    ScanTarget& t = log.target;
    t.diskNumber = in.u16();
    t.partitionNumber = in.u32();
    t.fsText = in.string();
    t.searchName = in.string();
    t.startSector = in.u64();
    t.endSector = in.u64();
    t.readLimitSector = in.u64();
    t.sectorCount = in.u64();
    t.sizeBytes = in.u64();

    log.fsParams = readFsValues(in);
    log.active.values = readFsValues(in);
    log.active.fsText = in.string();

    // The count is read here as an argument, and readRows then checks it against the bytes that
    // remain.
    if (log.hasFileSystemSection())
        log.fileSystems = readRows(in, in.u64(), kLogFileSystemCells, "the File System store");

    log.nodeCount = in.u64();
    readTree(in, log);

    if (log.hasNtfsSections()) {
        log.ntfsDeep = readRows(in, in.u64(), kLogNtfsDeepCells, "the NTFS Deep store");
        log.ntfsDeepSorted = in.u32() != 0;
        if (log.isDeep())
            log.drivePartitions =
                readRows(in, in.u32(), kLogDrivePartitionCells, "the drive partition store");
    }
}

Result<RecoveryLog> decodeRecoveryLog(ByteSpan bytes) {
    try {
        LogReader in(bytes);
        RecoveryLog log;
        log.header = readLogHeader(in);
        // The marker is checked before the mode and the medium, so a file of another kind fails
        // here rather than on some later field.
        if (log.header.marker != kLogMarker)
            return makeError(ErrorKind::Corrupt, "not a recovery log (its marker is missing)");
        // The exFAT modes 11 and 12 map to Basic or Deep and pass this check.
        if (logSearchMode(log.header.mode) == 0)
            return makeError(ErrorKind::Corrupt, "the log's search mode " +
                                                     std::to_string(log.header.mode) +
                                                     " is neither Basic (1) nor Deep (2)");
        log.medium = readLogMedium(in);
        readLogBody(in, log);
        return log;
    } catch (const LogFormatError& e) {
        // Only LogFormatError is turned into a result; any other exception propagates to the
        // caller.
        return makeError(ErrorKind::Corrupt, e.what());
    }
}

}  // namespace pellorin
