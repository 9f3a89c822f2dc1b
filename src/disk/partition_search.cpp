// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/partition_search.h"

#include <algorithm>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/drive_discovery.h"
#include "disk/medium_removed.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Guarded steps of the partition searches.
constexpr StepId kSearchSelectedStep{"1E_E", "LD", "Search more partition for selected drive..."};
// The step that wraps the automatic pass over listed disks; each disk searched inside it still
// enters the selected-drive step through searchMorePartitions.
constexpr StepId kSearchListedStep{"1E_F", "LD", "Search for more partition of listed disk..."};

// Progress is reported every this many Standard-mode probes.
constexpr std::uint64_t kProbesPerProgress = 256;

// Collects findings into a partition list, numbering and labelling them, refusing duplicates
// and the backup copies of boot sectors already known.
class FindingList {
  public:
    // Holds references to the caller's list and options, so it must not outlive either; findings
    // are appended straight to that list.
    FindingList(std::vector<PartitionEntry>& list, const PartitionSearchOptions& options)
        : list_(list), options_(options) {}

    // Another partition known to exist (the volume itself) that is not part of the list.
    void addKnown(PartitionEntry p) { known_.push_back(std::move(p)); }

    // Counts every entry of the list, those from the partition table included, so a disk that
    // already has 26 entries takes no finding at all.
    bool full() const { return static_cast<int>(list_.size()) >= kMaxDiskPartitions; }
    // Set only in firstOnly mode, where offer() stores the finding instead of appending it.
    bool firstFound() const { return first_.has_value(); }
    int added() const { return added_; }
    // Returned by reference so the caller can copy out the single firstOnly finding once the
    // search ends.
    std::optional<PartitionEntry>& first() { return first_; }

    // `sector` holds the boot sector found at `at`.
    void offer(std::uint64_t at, ByteSpan sector, const BootSectorMatch& match,
               const std::function<void(PartitionEntry&)>& decorate) {
        // The end is the start plus the boot sector's own count, e.g. a boot sector at 2048
        // claiming 1000 sectors gives endSector 3048.
        PartitionEntry p;
        p.fsKind = match.fsKind;
        p.startSector = at;
        p.endSector = at + match.totalSectors;
        p.origin = PartitionOrigin::Search;
        // Duplicates and backup copies are refused before the firstOnly branch, so firstOnly
        // returns only a partition not already known.
        if (isDuplicate(p) || isBackupCopy(at, sector, match)) return;
        if (options_.firstOnly) {
            first_ = p;
            return;
        }
        // Numbered after the entries already listed: with 3 entries the new one is number 4.
        p.number = static_cast<int>(list_.size()) + 1;
        if (decorate) decorate(p);
        list_.push_back(p);
        ++added_;
        if (options_.onAdded) options_.onAdded(list_.back());
    }

  private:
    template <class F>
    bool anyKnown(F&& pred) const {
        return std::any_of(list_.begin(), list_.end(), pred) ||
               std::any_of(known_.begin(), known_.end(), pred);
    }

    bool isDuplicate(const PartitionEntry& p) const {
        // The size the boot sector claims, to compare against entries whose end is counted
        // differently.
        const std::uint64_t bootCount = p.endSector - p.startSector;
        return anyKnown([&](const PartitionEntry& q) {
            if (q.startSector != p.startSector || q.fsKind != p.fsKind) return false;
            if (q.endSector == p.endSector) return true;
            // The same partition read from a table whose end is the last sector (GPT), or,
            // for NTFS, whose boot sector counts the sectors without the backup boot sector
            // that fills the partition's last sector.
            const std::uint64_t count = q.sectorCount();
            // For example, an NTFS boot sector claiming 999 sectors and a table entry at the same
            // start covering 1000 sectors are the same partition.
            return count == bootCount || (p.fsKind == FsKind::Ntfs && count == bootCount + 1);
        });
    }

    // FAT32 keeps a copy of its boot sector a few sectors in (BPB_BkBootSec, usually 6), NTFS
    // one in the last sector of the volume. Either copy, found beside its partition, would
    // otherwise be listed as a second partition starting in the wrong place.
    bool isBackupCopy(std::uint64_t at, ByteSpan sector, const BootSectorMatch& match) const {
        if (match.fsKind == FsKind::Fat32) {
            // A backup offset of zero means no backup, and one beyond `at` would wrap below sector
            // 0. For example, a copy at 2054 with offset 6 is refused when a FAT32 partition
            // starts at 2048.
            const std::uint16_t backup = le16(sector, bootoff::kFat32BackupBootSector);
            if (backup == 0 || backup > at) return false;
            return anyKnown([&](const PartitionEntry& q) {
                return q.fsKind == FsKind::Fat32 && q.startSector == at - backup;
            });
        }
        if (match.fsKind == FsKind::Exfat) {
            // exFAT's backup boot region begins 12 sectors after the main one.
            if (at < 12) return false;
            return anyKnown([&](const PartitionEntry& q) {
                return q.fsKind == FsKind::Exfat && q.startSector == at - 12;
            });
        }
        if (match.fsKind == FsKind::Ntfs) {
            // The backup sits just past the counted sectors. For example, a partition at 2048
            // claiming 999 sectors has its copy at 3047, and 3047 - 999 leads back to 2048.
            if (match.totalSectors > at) return false;
            return anyKnown([&](const PartitionEntry& q) {
                return q.fsKind == FsKind::Ntfs && q.startSector == at - match.totalSectors;
            });
        }
        return false;
    }

    std::vector<PartitionEntry>& list_;
    const PartitionSearchOptions& options_;
    std::vector<PartitionEntry> known_;
    std::optional<PartitionEntry> first_;
    int added_ = 0;
};

// Walks two rising sequences of probe sectors at once, cylinder heads and 1 MiB boundaries. It
// always takes the lower one next, so the disk is read front to back, and it stops early on Stop
// or on a firstOnly finding.
void runStandard(JobContext& job, SectorReader& reader, const DiskEntry& disk, FindingList& found,
                 PartitionSearchResult& result, MediumState& medium) {
    std::uint64_t cylinders = disk.cylinders;
    std::uint64_t heads = disk.heads;
    std::uint64_t spt = disk.sectorsPerTrack;
    if (spt != 63) {
        // The usual translation: 255 heads, 63 sectors per track.
        const unsigned __int128 sectors = static_cast<unsigned __int128>(cylinders) * heads * spt;
        // 16065 sectors make one translated cylinder (255 × 63). The product is taken in 128 bits
        // so large geometries do not overflow. For example, 1000 × 16 × 32 = 512000 sectors gives
        // 31 cylinders.
        cylinders = static_cast<std::uint64_t>(sectors / 16065);
        heads = 255;
        spt = 63;
    }
    const std::uint64_t total = disk.totalSectors;
    // The count shown is the translated cylinder count, not the sector count.
    job.status(format(" / %lu reading", static_cast<unsigned long>(cylinders)));

    // One sector shared by probe and test; test() reads whatever the latest probe left there, so
    // it must follow the probe of the same sector.
    std::vector<std::uint8_t> buf(kSectorSize);
    // No opener: a Retry reads again through the same reader.
    MediumReadPolicy policy(job, nullptr, &medium);
    enum class Probe { Failed, Unsigned, Signed };
    // Failed covers sectors past the end, a medium given up on, a failed read the policy passes
    // over, and a short read.
    auto probe = [&](std::uint64_t sector) {
        if (sector >= total || policy.givenUp()) return Probe::Failed;
        Result<std::size_t> got = std::size_t{0};
        do {
            // Cleared on every try so a failed or partial read leaves no bytes of an earlier
            // sector behind.
            std::fill(buf.begin(), buf.end(), 0);
            got = reader.read(sector, buf);
        } while (!got && policy.afterFailedRead(reader, got.error(), sector, total) ==
                             MediumReadPolicy::AfterFailure::Retry);
        // After "Cancel Searching" the loop sees the stop.
        if (!got || *got < kSectorSize) return Probe::Failed;
        return hasBootSignature(buf) ? Probe::Signed : Probe::Unsigned;
    };
    auto test = [&](std::uint64_t sector) {
        // A full list stops the testing, but the walk goes on to the end of the disk.
        if (found.full()) return;
        if (auto m = matchBootSector(buf, PartitionSearchMode::Standard))
            found.offer(sector, buf, *m, nullptr);
    };

    std::uint64_t cylinder = 0;
    // Counts 1 MiB steps, so aligned × 2048 is the sector probed next on that sequence.
    std::uint64_t aligned = 0;  // next 1 MiB boundary, in units of kAlignedProbeSectors
    std::uint64_t probes = 0;
    const std::uint64_t cylinderSectors = heads * spt;
    for (;;) {
        if (job.stopRequested()) {
            result.stopped = true;
            return;
        }
        if (found.firstFound()) return;
        // A zero cylinder size (zero heads with 63 sectors per track, which skips the translation)
        // leaves only the 1 MiB sequence.
        const bool cylinderLeft = cylinder < cylinders && cylinderSectors > 0;
        const std::uint64_t cylStart = cylinderLeft ? cylinder * cylinderSectors : UINT64_MAX;
        const std::uint64_t alignedSector = aligned * kAlignedProbeSectors;
        const bool alignedLeft = alignedSector < total;
        if (!cylinderLeft && !alignedLeft) break;
        std::uint64_t at = 0;
        // On a tie or lower start the cylinder goes first. For example, cylinder 1 starts at 16065
        // and is probed before boundary 8 at 16384.
        if (cylinderLeft && (!alignedLeft || cylStart <= alignedSector)) {
            // The first sector of head 1; when it carries no signature, the first sector of
            // the cylinder. A failed read moves on to the next cylinder.
            const std::uint64_t head1 = (cylinder * heads + 1) * spt;
            const Probe first = probe(head1);
            at = head1;
            if (first == Probe::Signed) {
                test(head1);
            } else if (first == Probe::Unsigned && probe(cylStart) == Probe::Signed) {
                test(cylStart);
            }
            // The 1 MiB probe of a sector just read would only read it again.
            if (alignedSector == head1 || (first == Probe::Unsigned && alignedSector == cylStart))
                ++aligned;
            ++cylinder;
        } else {
            if (probe(alignedSector) == Probe::Signed) test(alignedSector);
            at = alignedSector;
            ++aligned;
        }
        // Progress every 256 probes, capped at the total because head-1 sectors can lie past the
        // end.
        if (++probes % kProbesPerProgress == 0) job.progress(std::min(at, total), total);
    }
    // Reached only when both sequences run out, not on Stop or on a firstOnly finding.
    job.progress(total, total);
}

// Reads [first, total) chunk by chunk and tests every sector that carries the boot signature with
// the Advanced tests.
void runAdvanced(JobContext& job, SectorReader& reader, std::uint64_t first, std::uint64_t total,
                 FindingList& found, PartitionSearchResult& result, MediumState& medium,
                 const std::function<void(PartitionEntry&)>& decorate) {
    job.status(format(" / %llu reading", static_cast<unsigned long long>(total)));
    std::vector<std::uint8_t> chunk(kChunkBytes);
    MediumReadPolicy policy(job, nullptr, &medium);
    for (std::uint64_t at = first; at < total; at += kChunkSectors) {
        if (job.stopRequested()) {
            result.stopped = true;
            return;
        }
        // The last chunk is shortened to the sectors left before `total`.
        const std::uint64_t want = std::min<std::uint64_t>(kChunkSectors, total - at);
        const MutableByteSpan span(chunk.data(), want * kSectorSize);
        // The loop still runs to the end, reading nothing, so Stop is still noticed; this path
        // skips the progress report.
        if (policy.givenUp()) continue;  // the rest of a device that went away stays unread
        auto got = reader.read(at, span);
        // After "Cancel Searching" the next turn sees the stop.
        while (!got && policy.afterFailedRead(reader, got.error(), at, total) ==
                           MediumReadPolicy::AfterFailure::Retry)
            got = reader.read(at, span);
        if (got) {
            // Only the whole sectors actually returned are examined; a short read leaves the rest
            // of the chunk untested.
            const std::size_t sectors = *got / kSectorSize;
            for (std::size_t i = 0; i < sectors; ++i) {
                const ByteSpan sector(chunk.data() + i * kSectorSize, kSectorSize);
                if (!hasBootSignature(sector)) continue;
                // Checked only when a signature is found, so a full list ends the search at its
                // next candidate.
                if (found.full()) return;  // the disk holds the most partitions it can
                if (auto m = matchBootSector(sector, PartitionSearchMode::Advanced)) {
                    found.offer(at + i, sector, *m, decorate);
                    if (found.firstFound()) return;
                }
            }
        }
        job.progress(at + want, total);
    }
}

// A search that ended because its medium went away says where, through the job.
void noteMediumGone(JobContext& job, const MediumState& medium, PartitionSearchResult& result) {
    // Only a policy that saw the medium go away sets `gone`.
    if (!medium.gone) return;
    result.mediumGone = true;
    result.goneAt = medium.goneAt;
    // The notice uses the sector where the medium stopped answering.
    job.notice(searchCutShortText(result.goneAt));
}

}  // namespace

std::string noStorageAreaMessage(int diskNumber) {
    return format(
        "No physical storage area found in Disk(Disk - %d).\n\nIf you have connected your "
        "storage using any usb hub or extension, check storage connections or connect the "
        "storage media directly to your computer.",
        diskNumber);
}

std::optional<BootSectorMatch> matchBootSector(ByteSpan s, PartitionSearchMode mode) {
    // All the tests below need the signature, so they run only when it is present.
    if (!hasBootSignature(s)) return std::nullopt;
    std::optional<BootSectorMatch> m;
    // Dereferenced unchecked; the FAT fields are read even when the sector turns out to be NTFS or
    // exFAT.
    const FatBootFields fat = *readFatBootFields(s);
    if (bytesEqual(s, bootoff::kFat32TypeText + 3, "32")) {
        m = BootSectorMatch{FsKind::Fat32, fat.totalSectors32};
    } else if (bytesEqual(s, bootoff::kFat16TypeText + 3, "16")) {
        m = BootSectorMatch{FsKind::Fat16, fat.totalSectors()};
    } else if (mode == PartitionSearchMode::Advanced ? bytesEqual(s, bootoff::kOemId, "NT")
                                                     : bytesEqual(s, bootoff::kOemId, "NTFS")) {
        m = BootSectorMatch{FsKind::Ntfs, le64(s, bootoff::kNtfsTotalSectors)};
    } else if (bytesEqual(s, bootoff::kOemId, "EXFAT   ")) {
        // VolumeLength counts the volume's own sectors (2^shift bytes).
        const unsigned shift = s[bootoff::kExfatBytesPerSectorShift];
        const std::uint64_t length = le64(s, bootoff::kExfatVolumeLength);
        // Shifts 9 to 12 mean 512- to 4096-byte sectors, and the length bound keeps the shift from
        // overflowing. For example, shift 12 and length 1000 give 8000 512-byte sectors.
        if (shift < 9 || shift > 12 || length > (UINT64_MAX >> 4)) return std::nullopt;
        m = BootSectorMatch{FsKind::Exfat, length << (shift - 9)};
    }
    // A match claiming zero sectors is dropped, so callers never get an empty partition.
    if (m && m->totalSectors == 0) return std::nullopt;
    return m;
}

std::optional<std::string> partitionSearchRefusal(const DriveTreeNode& selected,
                                                  const DriveInventory& inventory) {
    // A negative or out-of-range index is treated like a selection that is not a disk.
    if (selected.kind != DriveItemKind::HardDisk || selected.diskIndex < 0 ||
        selected.diskIndex >= static_cast<int>(inventory.disks.size()))
        return std::string(kSelectPhysicalDiskMessage);
    const DiskEntry& disk = inventory.disks[static_cast<std::size_t>(selected.diskIndex)];
    if (disk.capacityBytes == 0 || disk.totalSectors == 0)
        return noStorageAreaMessage(disk.diskNumber);
    return std::nullopt;
}

std::string partitionSearchMessage(int added, int diskNumber) {
    // The plural "s" is dropped only for exactly one finding.
    if (added > 0)
        return format("Found %d more partition%s in selected %s ( %s - %d )", added,
                      added == 1 ? "" : "s", "Disk", "Disk", diskNumber);
    return format("No more partitions found in selected %s ( %s - %d )", "Disk", "Disk",
                  diskNumber);
}

std::string partitionSearchMessage(int added, const std::string& kindText,
                                   const std::string& name) {
    if (added > 0)
        return format("Found %d more partition%s in selected %s ( %s - %s )", added,
                      added == 1 ? "" : "s", kindText.c_str(), kindText.c_str(), name.c_str());
    return format("No more partitions found in selected %s ( %s - %s )", kindText.c_str(),
                  kindText.c_str(), name.c_str());
}

std::string partitionSearchMessage(int added, const DiskEntry& disk) {
    // An image's number is an internal one: it is named by its file, as in the drive tree.
    if (disk.isImage) return partitionSearchMessage(added, kMediaImageWord, disk.imageName);
    return partitionSearchMessage(added, disk.diskNumber);
}

PartitionSearchResult searchMorePartitions(JobContext& job, SectorReader& reader, DiskEntry& disk,
                                           const PartitionSearchOptions& options) {
    // The medium state is local, so a removed medium is reported for this search alone.
    PartitionSearchResult result;
    FindingList found(disk.partitions, options);
    MediumState medium;
    runGuardedStep(job, kSearchSelectedStep, [&] {
        if (options.mode == PartitionSearchMode::Standard)
            runStandard(job, reader, disk, found, result, medium);
        else
            runAdvanced(job, reader, 0, disk.totalSectors, found, result, medium, nullptr);
    });
    result.added = found.added();
    // Empty unless firstOnly found something.
    result.first = found.first();
    noteMediumGone(job, medium, result);
    // A plain Stop leaves the message empty; a stop caused by cancelling for a removed medium
    // still reports what was added.
    if (!result.stopped || result.mediumGone)
        result.message = partitionSearchMessage(result.added, disk);
    return result;
}

PartitionSearchResult searchMorePartitions(JobContext& job, SourceOpener& opener, DiskEntry& disk,
                                           const PartitionSearchOptions& options) {
    auto reader = SectorReader::open(opener, disk.devicePath);
    // A disk that cannot be opened is reported as having no more partitions, with `opened` false.
    if (!reader) {
        PartitionSearchResult result;
        result.opened = false;
        result.message = partitionSearchMessage(0, disk);
        return result;
    }
    return searchMorePartitions(job, *reader, disk, options);
}

PartitionSearchResult searchVolumePartitions(JobContext& job, SectorReader& reader,
                                             VolumeEntry& volume,
                                             const PartitionSearchOptions& options) {
    PartitionSearchResult result;
    FindingList found(volume.partitions, options);
    MediumState medium;
    job.status(kVolumeSearchProgressText);
    runGuardedStep(job, kSearchSelectedStep, [&] {
        // The volume's own boot sector is the volume, not a finding; it still tells which
        // backup copies belong to it.
        std::vector<std::uint8_t> boot(kSectorSize, 0);
        // A volume whose sector 0 cannot be read or matched gets no known entry, and backups of
        // its own boot sector may then be listed as findings.
        if (reader.readFull(0, boot)) {
            if (auto m = matchBootSector(boot, PartitionSearchMode::Advanced)) {
                PartitionEntry self;
                self.fsKind = m->fsKind;
                self.startSector = 0;
                // Starts at 0 because the volume's sectors are counted from its own start.
                self.endSector = m->totalSectors;
                found.addKnown(self);
            }
        }
        // The decorator labels every finding with this name.
        const std::string name = volume.volume;
        runAdvanced(job, reader, 0, volume.endSector, found, result, medium,
                    [&](PartitionEntry& p) {
                        p.insideVolume = true;
                        p.volumeText = name;
                    });
    });
    result.added = found.added();
    result.first = found.first();
    noteMediumGone(job, medium, result);
    if (!result.stopped || result.mediumGone)
        result.message = partitionSearchMessage(result.added, "Volume", volume.volume);
    return result;
}

int searchDisksWithoutPartitions(JobContext& job, SourceOpener& opener, DriveInventory& inventory) {
    int added = 0;
    runGuardedStep(job, kSearchListedStep, [&] {
        // Stop is checked between disks; a stop inside one disk's search ends only that disk's
        // search, and the loop's next turn sees it.
        for (int number : inventory.disksWithoutPartitions) {
            if (job.stopRequested()) return;
            DiskEntry* disk = inventory.findDisk(number);
            if (!disk || disk->isImage) continue;
            // Only disks whose tree label contains the removable-media word are searched.
            if (disk->treeLabel().find(kMediaRemovable) == std::string::npos) continue;
            PartitionSearchOptions options;
            options.mode = PartitionSearchMode::Standard;
            // Each disk gets its own Standard search, and its findings are appended to that disk;
            // only the counts are summed.
            added += searchMorePartitions(job, opener, *disk, options).added;
        }
    });
    return added;
}

}  // namespace pellorin
