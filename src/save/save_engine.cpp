// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/save_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "disk/medium_removed.h"
#include "fs/fs_kinds.h"
#include "platform/output_file.h"
#include "results/search_state.h"
#include "save/listing.h"
#include "support/output_names.h"
#include "support/text.h"

namespace pellorin {

namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool isFull(const Error& e) {
    return e.kind == ErrorKind::NoSpace || e.sysErrno == ENOSPC || e.sysErrno == EDQUOT;
}

// Cuts the layout at the end of the medium: sectors the medium does not have cannot be read,
// and zeros in their place would pass for the file's own bytes. A cut layout keeps the size the
// entry claims in claimedSize.
void cutAtMediumEnd(FileLayout& layout, std::uint64_t mediumSectors) {
    if (layout.resident || mediumSectors == 0) return;
    const std::uint64_t claimed = layout.claimedSize != 0 ? layout.claimedSize : layout.size;
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < layout.extents.size(); ++i) {
        FileExtent& e = layout.extents[i];
        bool beyond = false;
        if (e.isCompressed()) {
            for (const StoredRun& r : e.compressed)
                if (r.sector >= mediumSectors || r.sectors > mediumSectors - r.sector)
                    beyond = true;
        } else if (!e.sparse) {
            const std::uint64_t inside =
                e.sector >= mediumSectors ? 0 : (mediumSectors - e.sector) * kSectorSize;
            if (e.bytes > inside) {
                e.bytes = inside;
                beyond = true;
                if (inside > 0) {
                    kept += inside;
                    ++i;
                }
            }
        }
        if (beyond) {
            layout.extents.resize(i);
            layout.size = std::min(layout.size, kept);
            layout.claimedSize = claimed;
            return;
        }
        kept += e.bytes;
    }
}

}  // namespace

void SaveCounters::add(const SaveCounters& o) {
    selectedFiles += o.selectedFiles;
    selectedFolders += o.selectedFolders;
    totalBytes += o.totalBytes;
    filesSaved += o.filesSaved;
    foldersMade += o.foldersMade;
    invalid += o.invalid;
    failed += o.failed;
    skipped += o.skipped;
    bytesWritten += o.bytesWritten;
    for (const auto& f : o.failures)
        if (failures.size() < kMaxReasons) failures.push_back(f);
    notWhole += o.notWhole;
    for (const auto& f : o.notWholeFiles)
        if (notWholeFiles.size() < kMaxReasons) notWholeFiles.push_back(f);
    damagedFiles.insert(damagedFiles.end(), o.damagedFiles.begin(), o.damagedFiles.end());
    mediumGone = mediumGone || o.mediumGone;
}

SaveSelection selectionFromChecks(const ResultTree& tree, TreeItemId listFolder,
                                  std::vector<ListRow> checkedFiles) {
    SaveSelection sel;
    for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = tree.preorderNext(it)) {
        if (tree.checkState(it) != CheckState::Checked) continue;
        const TreeItemId parent = tree.parentOf(it);
        if (parent != kNoTreeItem && tree.checkState(parent) == CheckState::Checked) continue;
        sel.folders.push_back(it);
    }
    sel.listFolder = listFolder;
    for (ListRow& row : checkedFiles)
        if (!row.isFolder) sel.files.push_back(std::move(row));
    return sel;
}

// One pass of a save job over its selection: what SaveJob::count and SaveJob::run share.
class SaveRun {
  public:
    SaveRun(SaveJob& job, SectorReader& reader, bool writing)
        : job_(job),
          reader_(reader),
          writing_(writing),
          out_(*job.options_.output),
          ctx_{job.session_, reader, job.job_.stopToken(), job.options_.paramsForKey},
          buffer_(job.options_.readBlockBytes),
          policy_(job.job_, &job.session_.opener(), &job.session_.medium) {}

    void walk(const SaveSelection& sel);

  private:
    bool stopped() const { return job_.job_.stopRequested(); }
    bool skipRequested() {
        if (job_.skip_.load()) return true;
        SaveWatcher* w = job_.options_.watcher;
        if (w && w->takeSkip()) job_.skip_.store(true);
        return job_.skip_.load();
    }
    // Destination folder of a tree item: its path below "Root", each name made safe.
    std::string folderOf(TreeItemId item) const;
    // Creates the folder of an item (asking about long paths); empty when it is not saved.
    std::string prepareFolder(const std::string& folder);
    // Creates a folder below the destination; false (reason recorded) when it cannot be.
    Status makeFolder(const std::string& folder);
    void walkFolder(TreeItemId item);
    void saveFile(const ListRow& row, const std::string& folder);
    // Opens the output for writing; null when the file is not to be saved.
    std::unique_ptr<OutputFile> openOutput(std::string& path, const std::string& name);
    bool copy(OutputFile& out, const FileLayout& layout);
    // True when every sector the layout reads from the medium was unreadable: the copy holds
    // nothing of the file, only zeros.
    bool nothingRead(const FileLayout& layout) const;
    void destinationFull();
    // The long-path decision; a folder browsed outside the destination becomes one more
    // destination (the user chose it).
    LongPathOutcome decideLongPath(const std::string& folder);
    // Counts an entry that could not be saved and keeps the reason.
    void failed(const std::string& what, const std::string& reason);
    void skipped() {
        ++job_.counters_.invalid;
        ++job_.counters_.skipped;
    }

    SaveJob& job_;
    SectorReader& reader_;
    bool writing_;
    OutputFiles& out_;
    ListContext ctx_;
    std::vector<std::uint8_t> buffer_;
    MediumReadPolicy policy_;
    bool fileDamaged_ = false;
    std::string lastFailure_;  // why openOutput/copy gave up on the current file
    // Folders made with the times of their entries, given them once the walk is done.
    std::vector<std::pair<std::string, EntryTimes>> folderTimes_;
};

std::string SaveRun::folderOf(TreeItemId item) const {
    const ResultTree& tree = job_.session_.tree;
    std::vector<TreeItemId> chain;
    for (TreeItemId cur = item; cur != kNoTreeItem; cur = tree.parentOf(cur)) chain.push_back(cur);
    std::string folder = job_.options_.destination;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The top "Root" item is the destination itself.
        if (it == chain.rbegin() && !tree.item(*it)->hasNode && tree.textOf(*it) == kRootItemName)
            continue;
        folder = joinPath(folder, safeOutputName(tree.textOf(*it)));
    }
    return folder;
}

void SaveRun::failed(const std::string& what, const std::string& reason) {
    SaveCounters& c = job_.counters_;
    ++c.invalid;
    ++c.failed;
    if (c.failures.size() < SaveCounters::kMaxReasons) c.failures.push_back(what + ": " + reason);
}

void SaveRun::destinationFull() {
    if (!job_.destinationFull_) {
        job_.destinationFull_ = true;
        job_.job_.notice(kDestinationFull);
    }
    job_.job_.requestStop();
}

Status SaveRun::makeFolder(const std::string& folder) {
    Status st = out_.makeFolder(folder);
    if (!st && isFull(st.error())) destinationFull();
    return st;
}

LongPathOutcome SaveRun::decideLongPath(const std::string& folder) {
    LongPathOutcome o = DecideLongPath(folder, job_.state_, job_.job_.decisions());
    const std::string& base = job_.state_.longPathBase;
    const std::string dest = joinPath(job_.options_.destination, "");
    if (!o.ignore && base.compare(0, dest.size(), dest) != 0)
        if (Status st = out_.useDestination(base); !st)
            o.ignore = true, lastFailure_ = st.error().message;
    return o;
}

std::string SaveRun::prepareFolder(const std::string& folder) {
    Status st = makeFolder(folder);
    if (st) return folder;
    const Error& e = st.error();
    if (isFull(e)) return {};
    if (!isLongPathError(e.sysErrno)) {
        job_.job_.notice("Cannot create folder " + folder + ": " + e.message);
        lastFailure_ = e.message;
        return {};
    }
    lastFailure_.clear();  // Ignore is an answer, not a failure
    const LongPathOutcome o = decideLongPath(folder);
    if (o.ignore) return {};
    if (Status placed = makeFolder(o.placedFolder); !placed) {
        lastFailure_ = placed.error().message;
        job_.job_.notice("Cannot create folder " + o.placedFolder + ": " + lastFailure_);
        return {};
    }
    return o.placedFolder;
}

void SaveRun::walk(const SaveSelection& sel) {
    struct FolderTimes {
        SaveRun& run;
        ~FolderTimes() {
            // Innermost first, each after the last file or folder made in it.
            for (auto it = run.folderTimes_.rbegin(); it != run.folderTimes_.rend(); ++it)
                if (Status st = run.out_.setFolderTimes(it->first, it->second); !st)
                    run.job_.job_.notice(st.error().message);
            run.folderTimes_.clear();
        }
    } folderTimes{*this};
    for (TreeItemId item : sel.folders) {
        if (stopped()) return;
        walkFolder(item);
    }
    // Checked rows of a list go to the folder of the item they were listed from; each folder's
    // path is made once, not once per file.
    struct Prepared {
        std::string plain;  // where it belongs
        std::string made;   // where it was made; empty: skipped, '!' and the reason: failed
    };
    std::map<TreeItemId, Prepared> prepared;
    for (const ListRow& row : sel.files) {
        if (stopped()) return;
        const TreeItemId item =
            job_.session_.tree.item(row.treeItem) ? row.treeItem : sel.listFolder;
        auto it = prepared.find(item);
        if (it == prepared.end()) {
            // A file that belongs to no folder of the tree goes to PXT_Miscellaneous.
            const bool inTree = job_.session_.tree.item(item) != nullptr;
            const std::string plain =
                inTree ? folderOf(item) : joinPath(job_.options_.destination, kMiscellaneousName);
            std::string folder = plain;
            if (writing_) {
                lastFailure_.clear();
                std::string made = prepareFolder(folder);
                if (made.empty() && !lastFailure_.empty())
                    folder = "!" + lastFailure_;
                else
                    folder = made;
            }
            it = prepared.emplace(item, Prepared{plain, folder}).first;
        }
        const std::string& made = it->second.made;
        if (made.empty() || made[0] == '!') {
            if (made.empty())
                skipped();
            else
                failed(joinPath(it->second.plain, row.name), made.substr(1));
            continue;
        }
        saveFile(row, made);
    }
}

void SaveRun::walkFolder(TreeItemId top) {
    const ResultTree& tree = job_.session_.tree;
    // Pre-order over the subtree, with each folder's output path beside it.
    struct Pending {
        TreeItemId item;
        std::string folder;
    };
    std::vector<Pending> stack{{top, folderOf(top)}};
    while (!stack.empty() && !stopped()) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        SaveCounters& c = job_.counters_;
        std::string folder = cur.folder;
        const bool isRoot = !tree.item(cur.item)->hasNode;
        if (!isRoot && !writing_) ++c.selectedFolders;
        if (writing_) {
            lastFailure_.clear();
            folder = prepareFolder(cur.folder);
            if (folder.empty()) {
                if (stopped()) return;
                // The folder's files and subfolders are not saved either: counted as one
                // entry, with the reason.
                if (lastFailure_.empty())
                    skipped();
                else
                    failed(cur.folder, lastFailure_);
                continue;
            }
            if (!isRoot) ++c.foldersMade;
            if (const RecoveredNode* node = tree.nodeOf(cur.item); node && job_.options_.keepDates)
                if (EntryTimes times = folderTimes(ctx_, *node); !times.empty())
                    folderTimes_.emplace_back(folder, times);
        }
        for (const ListRow& row : listFiles(ctx_, cur.item)) {
            if (stopped()) return;
            saveFile(row, folder);
        }
        if (!writing_)
            if (SaveWatcher* w = job_.options_.watcher) w->counting(c);
        const auto& kids = tree.childrenOf(cur.item);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({*it, joinPath(folder, safeOutputName(tree.textOf(*it)))});
    }
}

std::unique_ptr<OutputFile> SaveRun::openOutput(std::string& path, const std::string& name) {
    bool createdFolders = false;
    bool placedOnce = false;
    lastFailure_.clear();
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool stop = false;
        const std::string target = ResolveCollision(path, job_.state_, job_.job_.decisions(), stop);
        if (stop) job_.job_.requestStop();
        if (target.empty()) return nullptr;
        // Overwrite replaces the name itself (a link planted there included); anything new
        // is made exclusively, so a name that appeared meanwhile is never written through.
        const CreateMode mode = target == path ? CreateMode::Replace : CreateMode::New;
        path = target;
        auto created = out_.create(path, out_.exists(path) ? mode : CreateMode::New);
        if (created) return std::move(created.value());
        const Error& e = created.error();
        if (isFull(e)) {
            destinationFull();
            lastFailure_ = e.message;
            return nullptr;
        }
        if (e.sysErrno == EEXIST) continue;  // appeared meanwhile: ask again
        const std::string folder = path.substr(0, path.rfind('/'));
        if (e.sysErrno == ENOENT && !createdFolders) {
            // The folder vanished or was never made: make it once and try again.
            createdFolders = true;
            if (makeFolder(folder)) continue;
        }
        if (!isLongPathError(e.sysErrno)) {
            lastFailure_ = e.message;
            job_.job_.notice("Cannot create " + path + ": " + e.message);
            return nullptr;
        }
        if (!placedOnce) lastFailure_.clear();  // a first Ignore is an answer, not a failure
        const LongPathOutcome o = decideLongPath(folder);
        if (o.ignore) return nullptr;
        placedOnce = true;
        if (Status st = makeFolder(o.placedFolder); !st) {
            lastFailure_ = st.error().message;
            return nullptr;
        }
        path = joinPath(o.placedFolder, name);
        lastFailure_ = e.message;  // if the placed path fails too, this is why
    }
    if (lastFailure_.empty()) lastFailure_ = "cannot create the file";
    return nullptr;
}

bool SaveRun::copy(OutputFile& out, const FileLayout& layout) {
    SaveCounters& c = job_.counters_;
    auto progress = [&](std::uint64_t n) {
        c.bytesWritten += n;
        c.currentFileBytes += n;
        job_.job_.progress(c.bytesWritten, c.totalBytes);
    };
    auto written = [&](Status st) {
        if (st) return true;
        lastFailure_ = st.error().message;
        if (isFull(st.error()))
            destinationFull();
        else
            job_.job_.notice("Write failed: " + st.error().message);
        return false;
    };
    if (layout.resident) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(layout.size, layout.residentBytes.size()));
        if (!written(out.write(ByteSpan(layout.residentBytes.data(), n)))) return false;
        progress(n);
        return true;
    }
    std::uint64_t owed = layout.size;
    std::vector<std::uint8_t> unit;
    fileDamaged_ = false;
    // Blocks in which sectors were skipped over: where they lie in the file, to come back to.
    struct Placed {
        std::uint64_t sector, sectors, offset, bytes;
    };
    std::vector<Placed> placed;
    std::uint64_t offset = 0;
    for (const FileExtent& e : layout.extents) {
        if (e.isCompressed()) {
            if (stopped() || job_.skip_.load()) return false;
            const std::uint64_t take = std::min({e.bytes, e.unitBytes, owed});
            Status read = readCompressedUnit(reader_, e, unit);
            if (!read) {
                // Like an unreadable sector: the unit is written as zeros, the rest is kept.
                unit.assign(static_cast<std::size_t>(e.unitBytes), 0);
                if (!fileDamaged_)
                    job_.job_.notice("Unreadable sectors of " + job_.counters_.currentFile +
                                     " were written as zeros: " + read.error().message);
                fileDamaged_ = true;
            }
            if (!written(out.write(ByteSpan(unit.data(), static_cast<std::size_t>(take)))))
                return false;
            progress(take);
            owed -= take;
            offset += take;
            continue;
        }
        std::uint64_t sector = e.sector;
        std::uint64_t left = std::min(e.bytes, owed);
        while (left > 0) {
            if (stopped() || skipRequested()) {
                lastFailure_ = stopped() ? "stopped" : "";
                return false;
            }
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            if (e.sparse) {
                std::fill_n(buffer_.begin(), want, 0);
            } else {
                const std::size_t whole = (want + kSectorSize - 1) / kSectorSize * kSectorSize;
                // Only the sectors that cannot be read are written as zeros.
                const auto got =
                    policy_.read(reader_, sector, MutableByteSpan(buffer_).first(whole));
                if (got.cancelled) return false;
                if (got.unreadable > 0) fileDamaged_ = true;
                if (got.skipped > 0) placed.push_back({sector, whole / kSectorSize, offset, want});
                sector += whole / kSectorSize;
            }
            if (!written(out.write(ByteSpan(buffer_.data(), want)))) return false;
            progress(want);
            left -= want;
            owed -= want;
            offset += want;
        }
    }
    // Areas passed over after a run of failures are read once more and written in place.
    bool rewritten = true;
    policy_.revisitSkipped(reader_, 64, [&](std::uint64_t at, ByteSpan bytes) {
        const std::uint64_t n = bytes.size() / kSectorSize;
        for (const Placed& p : placed) {
            const std::uint64_t a = std::max(at, p.sector),
                                b = std::min(at + n, p.sector + p.sectors);
            if (b <= a) continue;
            const std::uint64_t into = (a - p.sector) * kSectorSize;
            if (into >= p.bytes) continue;
            const std::size_t len =
                static_cast<std::size_t>(std::min((b - a) * kSectorSize, p.bytes - into));
            const std::uint8_t* src = bytes.data() + (a - at) * kSectorSize;
            if (!out.writeAt(p.offset + into, ByteSpan(src, len))) rewritten = false;
        }
    });
    for (const Placed& p : placed)
        if (policy_.zeroFilled().countIn(p.sector, p.sectors) > 0) fileDamaged_ = true;
    if (!rewritten) {
        lastFailure_ = "an area read again could not be written";
        job_.job_.notice("Write failed: " + job_.counters_.currentFile);
    }
    return rewritten && !stopped();
}

bool SaveRun::nothingRead(const FileLayout& layout) const {
    std::uint64_t sectors = 0, zeros = 0, owed = layout.size;
    for (const FileExtent& e : layout.extents) {
        const std::uint64_t bytes = std::min(e.bytes, owed);
        owed -= bytes;
        if (e.sparse || bytes == 0) continue;
        if (e.isCompressed()) return false;  // decoded by units; a damaged unit is counted there
        const std::uint64_t n = (bytes + kSectorSize - 1) / kSectorSize;
        sectors += n;
        zeros += policy_.zeroFilled().countIn(e.sector, n);
    }
    return sectors > 0 && zeros >= sectors;
}

void SaveRun::saveFile(const ListRow& row, const std::string& folder) {
    SaveCounters& c = job_.counters_;
    if (!writing_) {
        ++c.selectedFiles;
        c.totalBytes += row.size;
        return;
    }
    const FileSystemKind* kind = findFileSystemKind(row.kind);
    const std::string name = safeOutputName(row.name, row.sfn);
    std::string path = joinPath(folder, name);
    if (!kind || !kind->fileLayout) {
        failed(path, "no reader for the file system \"" + fsKindText(row.kind) + "\"");
        return;
    }
    job_.skip_.store(false);
    c.currentFile = path;
    c.currentFileBytes = 0;
    c.currentFileSize = row.size;
    if (SaveWatcher* w = job_.options_.watcher) {
        (void)w->takeSkip();  // a Skip pressed between files is not for this one
        w->fileStarted(c);
    }
    struct Ended {
        SaveJob& job;
        ~Ended() {
            if (job.options_.watcher) job.options_.watcher->fileEnded(job.counters_);
        }
    } ended{job_};
    auto layout = kind->fileLayout(ctx_, row);
    if (!layout) {
        job_.job_.notice("Not saved: " + path + ": " + layout.error().message);
        // An entry with no data stream at all (NTFS system files such as $Secure) has nothing
        // to save; a damaged or unreadable one is a failure.
        if (layout.error().kind == ErrorKind::NotFound)
            skipped();
        else
            failed(path, layout.error().message);
        return;
    }
    // A file larger than what the destination has left would only fill it: it is not begun,
    // and the destination is full for this save.
    if (!layout->resident)
        if (auto free = out_.freeBytes(folder); free && layout->size > *free) {
            failed(path, format("%llu bytes, but only %llu bytes are free on the destination",
                                static_cast<unsigned long long>(layout->size),
                                static_cast<unsigned long long>(*free)));
            destinationFull();
            return;
        }
    const std::uint64_t expected = layout->claimedSize != 0 ? layout->claimedSize : layout->size;
    cutAtMediumEnd(*layout, reader_.totalSectors());
    auto out = openOutput(path, name);
    if (!out) {
        if (lastFailure_.empty())
            skipped();
        else
            failed(path, lastFailure_);
        return;
    }
    const bool ok = copy(*out, *layout);
    if (ok && job_.options_.keepDates) {
        const EntryTimes& times = layout->times.empty() ? row.times : layout->times;
        // The file is saved either way; only its dates are not the entry's.
        if (Status st = out->setTimes(times); !st) job_.job_.notice(st.error().message);
    }
    Status closed = out->close();
    if (!ok || !closed) {
        // A partial copy (Skip, Stop, a full destination) is not left behind as if saved.
        (void)out_.remove(path);
        if (!closed) {
            lastFailure_ = closed.error().message;
            if (isFull(closed.error())) destinationFull();
        }
        if (!ok && job_.skip_.load() && !stopped())
            skipped();
        else
            failed(path, lastFailure_.empty() ? "not completed" : lastFailure_);
        return;
    }
    if (fileDamaged_ && nothingRead(*layout)) {
        // Zeros in the shape of the file are not the file: it is not saved.
        (void)out_.remove(path);
        failed(path, "none of its sectors could be read from the source");
        return;
    }
    ++c.filesSaved;
    if (fileDamaged_) c.damagedFiles.push_back(path);
    if (c.currentFileBytes < expected) {
        ++c.notWhole;
        if (c.notWholeFiles.size() < SaveCounters::kMaxReasons)
            c.notWholeFiles.push_back(format("%s: saved %llu of %llu bytes", path.c_str(),
                                             static_cast<unsigned long long>(c.currentFileBytes),
                                             static_cast<unsigned long long>(expected)));
    }
}

SaveJob::SaveJob(SearchState& session, JobContext& job, SaveOptions options)
    : session_(session), job_(job), options_(std::move(options)) {
    if (options_.readBlockBytes < kSectorSize) options_.readBlockBytes = kSectorSize;
    options_.readBlockBytes -= options_.readBlockBytes % kSectorSize;
    if (!options_.output) {
        ownOutput_ = std::make_unique<PosixOutputFactory>();
        options_.output = ownOutput_.get();
    }
}

SaveCounters SaveJob::count(const SaveSelection& selection) {
    counters_ = {};
    auto reader = session_.openSelected();
    if (!reader) return counters_;
    SaveRun run(*this, *reader, false);
    runGuardedStep(job_, steps::kAddFileToList, [&] { run.walk(selection); });
    return counters_;
}

Result<SaveCounters> SaveJob::run(const SaveSelection& selection) {
    state_.resetForNewJob();
    state_.destination = options_.destination;
    OutputFiles& out = *options_.output;
    state_.exists = [&out](const std::string& p) { return out.exists(p); };
    destinationFull_ = false;
    stoppedWhileCounting_ = false;
    skip_.store(false);
    auto reader = session_.openSelected();
    if (!reader) return reader.error();
    // A large selection takes a while to count (every folder's directory is read): a Stop
    // meanwhile leaves the destination as it was.
    const SaveCounters counted = count(selection);
    if (job_.stopRequested()) {
        stoppedWhileCounting_ = true;
        return counters_;
    }
    if (options_.watcher) options_.watcher->counted(counted);
    counters_ = counted;
    // The destination is held from here on; links planted below it are not followed. A
    // chosen folder that does not exist yet is made first, as the destination check does.
    std::error_code ec;
    std::filesystem::create_directories(options_.destination, ec);
    if (Status st = out.useDestination(options_.destination); !st) return st.error();
    const std::uint64_t unreadableBefore = session_.medium.unreadable.sectorCount();
    session_.medium.gone = false;
    {
        SaveRun run(*this, *reader, true);
        runGuardedStep(job_, steps::kAddFileToList, [&] { run.walk(selection); });
    }
    counters_.mediumGone = session_.medium.gone;
    if (session_.medium.unreadable.sectorCount() != unreadableBefore)
        logUnreadableSectors(job_.errorLog(), session_.selection.drivePath,
                             session_.medium.unreadable);
    return counters_;
}

}  // namespace pellorin
