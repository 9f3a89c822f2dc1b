// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/entry_names.h"

#include <algorithm>
#include <optional>
#include <set>

#include "fs/exfat_directory.h"
#include "fs/exfat_volume.h"
#include "fs/fat_directory.h"
#include "fs/fat_reader.h"
#include "fs/ntfs_record.h"
#include "fs/ntfs_volume.h"
#include "fs/volume_locator.h"

namespace pellorin {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxDirectories = 100000;
constexpr std::size_t kMaxEntries = 2000000;

struct Walk {
    SectorReader& reader;
    const FsParams& params;
    FirstClusterNames& names;
    std::set<std::uint32_t> seen;
    std::size_t directories = 0;
    std::size_t entries = 0;

    void directory(std::uint32_t cluster, std::uint32_t folder, int depth, bool deletedDir) {
        if (depth > kMaxDepth || ++directories > kMaxDirectories) return;
        if (!seen.insert(cluster).second) return;
        std::vector<std::uint64_t> sectors = directorySectors(reader, params, cluster);
        // A deleted directory's chain is gone: only its first cluster is known to be its own.
        if (deletedDir && sectors.size() > params.spc) sectors.resize(params.spc);
        std::vector<std::uint8_t> bytes(sectors.size() * kSectorSize);
        std::vector<bool> readOk(sectors.size());
        for (std::size_t i = 0; i < sectors.size(); ++i)
            readOk[i] = reader.readFull(
                sectors[i], MutableByteSpan(bytes.data() + i * kSectorSize, kSectorSize));
        const PreviousSectorFn previous = [&](std::uint64_t s,
                                              MutableByteSpan out) -> std::optional<std::uint64_t> {
            auto it = std::find(sectors.begin(), sectors.end(), s);
            if (it == sectors.begin() || it == sectors.end() || out.size() < kSectorSize)
                return std::nullopt;
            const std::size_t i = static_cast<std::size_t>(it - sectors.begin()) - 1;
            if (!readOk[i]) return std::nullopt;
            std::copy_n(bytes.data() + i * kSectorSize, kSectorSize, out.data());
            return sectors[i];
        };
        const std::uint64_t area = params.totalSectors * kSectorSize;
        struct Child {
            std::uint32_t cluster;
            std::string name;
            bool deleted;
        };
        std::vector<Child> children;
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            if (!readOk[i]) continue;
            const ByteSpan sector(bytes.data() + i * kSectorSize, kSectorSize);
            for (std::size_t e = 0; e < kEntriesPerSector; ++e) {
                if (++entries > kMaxEntries) return;
                const DecodedEntry d = DecodeEntry(sector, e, sectors[i], false, params.isFat32(),
                                                   EntryCheck::VariantB, area, previous);
                if (d.outcome == DecodedEntry::Outcome::End) {
                    i = sectors.size();
                    break;
                }
                if (d.outcome != DecodedEntry::Outcome::Named || d.isLabel || d.firstCluster < 2)
                    continue;
                if (d.isDirectory()) {
                    children.push_back({d.firstCluster, d.name, d.deleted});
                } else if (d.size > 0) {
                    names.add(params.clusterSector(d.firstCluster),
                              NamedEntry{folder, d.name, d.deleted || deletedDir});
                }
            }
        }
        for (const auto& c : children)
            directory(c.cluster, names.addFolder(folder, c.name), depth + 1,
                      c.deleted || deletedDir);
    }
};

// exFAT keeps a deleted entry set whole with only the in-use bits cleared, so a deleted file's
// name, first cluster and length, and a deleted directory's own entries, stay readable. A
// directory is read from its stream extension's allocation; for a deleted one whose FAT chain
// was cleared the clusters are taken as consecutive from the first.
struct ExfatWalk {
    SectorReader& reader;
    const FsParams& params;
    FirstClusterNames& names;
    std::set<std::uint32_t> seen;
    std::size_t directories = 0;
    std::size_t entries = 0;

    void directory(const ExfatAllocation& alloc, std::uint32_t folder, int depth, bool deletedDir) {
        if (depth > kMaxDepth || ++directories > kMaxDirectories) return;
        if (alloc.firstCluster < 2 || !seen.insert(alloc.firstCluster).second) return;
        const ExfatDirectoryBytes bytes = readExfatDirectory(reader, params, alloc);
        const ExfatDirectory dir =
            parseExfatDirectory(ByteSpan(bytes.bytes.data(), bytes.bytes.size()), true);
        struct Child {
            ExfatAllocation alloc;
            std::string name;
            bool deleted;
        };
        std::vector<Child> children;
        for (const ExfatEntrySet& set : dir.sets) {
            if (++entries > kMaxEntries) return;
            // A set cut short by a later write names nothing for certain.
            if (!set.complete || set.name.empty() || set.firstCluster < 2) continue;
            if (set.isDirectory()) {
                ExfatAllocation a;
                a.firstCluster = set.firstCluster;
                a.dataLength = set.dataLength;
                a.noFatChain = set.noFatChain;
                children.push_back({a, set.name, set.deleted});
            } else if (set.dataLength > 0) {
                names.add(params.clusterSector(set.firstCluster),
                          NamedEntry{folder, set.name, set.deleted || deletedDir});
            }
        }
        for (const auto& c : children)
            directory(c.alloc, names.addFolder(folder, c.name), depth + 1, c.deleted || deletedDir);
    }
};

// MFT records read, at most, per volume.
constexpr std::uint64_t kMaxMftRecords = 4000000;
constexpr std::uint64_t kRootRecord = 5;

struct MftName {
    std::uint64_t parent = 0;
    std::string name;
    bool directory = false;
    bool inUse = false;
    std::uint64_t firstSector = 0;  // files only; 0: resident or unknown
};

std::optional<FileNameInfo> bestFileName(ByteSpan record) {
    for (std::uint8_t ns : kNamespaceOrder)
        if (auto n = findFileName(record, ns)) return n;
    return std::nullopt;
}

std::uint64_t firstDataSector(ByteSpan record, const NtfsParams& params) {
    auto data = findUnnamedData(record);
    if (!data || !data->nonResident) return 0;
    auto info = nonResidentInfo(record, *data);
    if (!info || info->lowestVcn != 0 || info->realSize == 0) return 0;
    auto runs = DecodeDataRuns(record, data->offset, params.clusterCount());
    if (!runs || runs->empty() || runs->front().sparse) return 0;
    return params.clusterSector(runs->front().lcn);
}

void readNtfsNames(SectorReader& reader, const NtfsParams& params, FirstClusterNames& names) {
    if (params.recordSectors == 0) return;
    const std::uint64_t records =
        std::min(params.mftSectors() / params.recordSectors, kMaxMftRecords);
    std::unordered_map<std::uint64_t, MftName> byRecord;
    std::vector<std::uint8_t> buf(params.recordBytes());
    for (std::uint64_t n = 0; n < records; ++n) {
        const std::uint64_t sector = RecordSector(params.fragments, n, params.recordSectors);
        if (sector == 0 || !reader.readFull(sector, MutableByteSpan(buf.data(), buf.size())))
            continue;
        if (!isFileRecord(buf) || !FixupRecord(MutableByteSpan(buf.data(), buf.size()))) continue;
        const ByteSpan rec(buf.data(), buf.size());
        if (le64(rec, kRecBaseReference) != 0) continue;  // an extension of another record
        auto name = bestFileName(rec);
        if (!name) continue;
        const std::uint16_t flags = le16(rec, kRecFlags);
        MftName m{name->parentRecord, name->name, (flags & kRecordDirectory) != 0,
                  (flags & kRecordInUse) != 0, 0};
        if (!m.directory) m.firstSector = firstDataSector(rec, params);
        byRecord.emplace(n, std::move(m));
    }
    // Each directory's folder, found once: its index, and how many folders deep it lies;
    // kUnplaced when its parents cannot be followed to the root within the depth bound.
    constexpr std::uint32_t kUnplaced = UINT32_MAX;
    struct Placed {
        std::uint32_t folder;
        int depth;
    };
    std::unordered_map<std::uint64_t, Placed> folderOf{{kRootRecord, {0, 0}}};
    auto placeDirectory = [&](std::uint64_t record) -> Placed {
        std::vector<std::uint64_t> climbed;
        std::set<std::uint64_t> seen;
        std::optional<Placed> top;
        for (std::uint64_t at = record; climbed.size() <= static_cast<std::size_t>(kMaxDepth);) {
            if (auto it = folderOf.find(at); it != folderOf.end()) {
                top = it->second;
                break;
            }
            auto it = byRecord.find(at);
            if (it == byRecord.end() || !it->second.directory || !seen.insert(at).second) {
                top = Placed{kUnplaced, 0};  // the way up is broken for every folder climbed
                break;
            }
            climbed.push_back(at);
            at = it->second.parent;
        }
        // Deeper than the bound: the folders climbed are not remembered, as the upper ones
        // may lie within it by themselves.
        if (!top) return Placed{kUnplaced, 0};
        for (auto it = climbed.rbegin(); it != climbed.rend(); ++it) {
            if (top->folder != kUnplaced && top->depth + 1 < kMaxDepth)
                top = Placed{names.addFolder(top->folder, byRecord.at(*it).name), top->depth + 1};
            else
                top = Placed{kUnplaced, 0};
            folderOf.emplace(*it, *top);
        }
        return *top;
    };
    for (const auto& [number, m] : byRecord) {
        if (m.directory || m.firstSector == 0) continue;
        // $MFT, $LogFile and the other system files below record 24 are no user's files.
        if (number < 24) continue;
        // A file whose folders cannot be followed to the root keeps its name alone.
        const Placed where = placeDirectory(m.parent);
        const std::uint32_t folder =
            where.folder == kUnplaced ? FirstClusterNames::kTopFolder : where.folder;
        names.add(m.firstSector, NamedEntry{folder, m.name, !m.inUse});
    }
}

}  // namespace

std::uint32_t FirstClusterNames::addFolder(std::uint32_t parent, std::string name) {
    if (parent >= folders_.size()) parent = kTopFolder;
    folders_.push_back(Folder{parent, std::move(name)});
    return static_cast<std::uint32_t>(folders_.size() - 1);
}

std::vector<std::string> FirstClusterNames::folderPath(std::uint32_t folder) const {
    std::vector<std::string> path;
    // A parent always comes before its children in the table, so the climb ends.
    while (folder != kTopFolder && folder < folders_.size()) {
        path.push_back(folders_[folder].name);
        const std::uint32_t parent = folders_[folder].parent;
        if (parent >= folder) break;
        folder = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

void FirstClusterNames::add(std::uint64_t sector, NamedEntry entry) {
    auto [it, fresh] = bySector_.try_emplace(sector, entry);
    if (!fresh && it->second.deleted && !entry.deleted) it->second = std::move(entry);
}

const NamedEntry* FirstClusterNames::find(std::uint64_t sector) const {
    auto it = bySector_.find(sector);
    return it == bySector_.end() ? nullptr : &it->second;
}

FirstClusterNames readFirstClusterNames(SectorReader& reader) {
    FirstClusterNames names;
    for (const auto& v : locateVolumes(reader)) {
        if (v.kind == FsKind::Ntfs) {
            if (auto params = ValidateNtfs(reader, v.start, v.start + v.sectors))
                readNtfsNames(reader, *params, names);
            continue;
        }
        if (v.kind == FsKind::Exfat) {
            if (auto info = ValidateExfat(reader, v.start, v.sectors)) {
                ExfatAllocation root;
                root.firstCluster = static_cast<std::uint32_t>(info->params.rootStart);
                ExfatWalk walk{reader, info->params, names, {}, 0, 0};
                walk.directory(root, FirstClusterNames::kTopFolder, 0, false);
            }
            continue;
        }
        if (!isFatKind(v.kind)) continue;
        auto params = ValidateFat(reader, FatVolume{v.kind, v.start, v.sectors});
        if (!params) continue;
        Walk walk{reader, *params, names, {}, 0, 0};
        walk.directory(0, FirstClusterNames::kTopFolder, 0, false);
    }
    return names;
}

}  // namespace pellorin
