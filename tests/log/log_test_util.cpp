// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_test_util.h"

namespace pellorin::test {

namespace {

// parent is the index of the parent item within log.tree, or kLogNoParent for the root.
LogTreeItem item(std::size_t depth, std::size_t parent, const std::string& text,
                 LogNodeRecord rec) {
    LogTreeItem it;
    it.depth = depth;
    it.parent = parent;
    it.text = text;
    it.record = std::move(rec);
    return it;
}

}  // namespace

// deep adds per-node keys and the FileSystems and DrivePartitions sections; ntfs adds NTFS
// positions and the NtfsDeep rows.
RecoveryLog sampleLog(std::uint32_t mode, const std::string& fsText) {
    const bool deep = mode == kLogModeDeep;
    const bool ntfs = fsText == "NTFS";
    RecoveryLog log;
    log.header = {"Logical", std::string(kLogMarker), "/dev/sdb1 (7.45 GB - CARD - " + fsText + ")",
                  mode};
    log.medium = {LogMediumForm::Logical, "/dev/sdb1", 15523840, 0};
    log.target = {
        1,        1,        fsText,           deep ? "Deep Search" : "Basic Search", 2048, 15525888,
        15525888, 15523840, 15523840ull * 512};
    log.fsParams = {7570,
                    8,
                    0,
                    2,
                    32,
                    2048 + 32 + 2 * 7570 - 16,
                    2080,
                    9650,
                    ntfs ? 2048 + 4 * 8ull : 0,
                    ntfs ? 2048 + 970000 * 8ull : 0,
                    2,
                    8};
    log.active = {log.fsParams, fsText};
    // Deep nodes carry cluster0Start cut to 32 bits as their key; Basic nodes carry 0.
    const std::uint32_t fsKey = deep ? static_cast<std::uint32_t>(log.fsParams.cluster0Start) : 0;
    // For Deep, extra holds 7 in the high 32 bits and 3 in the low 32 bits; Basic logs 0.
    const std::uint64_t extra = deep ? 0x0000000700000003ull : 0;
    if (deep && !ntfs) {
        log.fileSystems = {{"2048", "7570", "8", "0", "2", "32", "17204", "2080", "9650",
                            "15523840", "12", "15525888"},
                           {"4096", "", "", "", "", "", "", "", "", "", "", ""}};
    }
    log.tree = {
        item(0, kLogNoParent, "Root", {"Root_Item", 0, 0, 0, 0, 0, 0}),
        item(1, 0, "DCIM", {"DCIM", 3, fsKey, 0x5A21, 0x6000, 0, extra}),
        item(2, 1, "100CAMRA", {"100CAMRA", 4, fsKey, 0x5A21, 0x6001, 1, extra}),
        item(1, 0, "PXT_Miscellaneous", {"PXT_Miscellaneous", 268435455, fsKey, 0, 0, 0, 0}),
    };
    // Root has no node record, so nodeCount is 3: DCIM, 100CAMRA and PXT_Miscellaneous.
    log.tree[0].hasNode = false;
    log.nodeCount = 3;
    if (ntfs) {
        // The second name contains non-ASCII UTF-8 bytes.
        log.ntfsDeep = {{"2080", "IMG_0001.JPG", "123456", "133000000000000000", "", "5"},
                        {"2082", "Caf\xC3\xA9 \xE2\x82\xAC.txt", "9", "", "", "5"}};
        log.ntfsDeepSorted = true;
        // Partition rows are written only for Deep NTFS.
        if (deep) log.drivePartitions = {{"1", "1", "2048", "15525888", "2080", "15525888"}};
    }
    return log;
}

}  // namespace pellorin::test
