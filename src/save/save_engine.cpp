#include "save/save_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "fs/fs_kinds.h"
#include "save/output_names.h"
#include "session/session.h"
#include "support/text.h"

namespace pellorin {

namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Creates `folder` and its missing parents; 0 or the errno of the first failure.
int makeFolders(const std::string& folder) {
    std::string partial;
    std::size_t pos = 0;
    while (pos <= folder.size()) {
        std::size_t slash = folder.find('/', pos);
        if (slash == std::string::npos) slash = folder.size();
        partial = folder.substr(0, slash);
        pos = slash + 1;
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t n, int& err) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (w == 0) {
            err = ENOSPC;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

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
          ctx_{job.session_, reader, job.job_.stopToken(), job.options_.paramsForKey},
          buffer_(job.options_.readBlockBytes) {}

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
    void walkFolder(TreeItemId item);
    void saveFile(const ListRow& row, const std::string& folder);
    // Opens the output for writing; -1 when the file is not to be saved.
    int openOutput(std::string& path, const std::string& name, const ListRow& row);
    bool copy(int fd, const FileLayout& layout);
    void destinationFull();

    SaveJob& job_;
    SectorReader& reader_;
    bool writing_;
    ListContext ctx_;
    std::vector<std::uint8_t> buffer_;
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

void SaveRun::destinationFull() {
    if (!job_.destinationFull_) {
        job_.destinationFull_ = true;
        job_.job_.notice(kDestinationFull);
    }
    job_.job_.requestStop();
}

std::string SaveRun::prepareFolder(const std::string& folder) {
    int err = makeFolders(folder);
    if (err == 0) return folder;
    if (err == ENOSPC) {
        destinationFull();
        return {};
    }
    if (!isLongPathError(err)) {
        job_.job_.notice("Cannot create folder " + folder + ": " + std::strerror(err));
        return {};
    }
    const LongPathOutcome o = DecideLongPath(folder, job_.state_, job_.job_.decisions());
    if (o.ignore) return {};
    if (makeFolders(o.placedFolder) != 0) return {};
    return o.placedFolder;
}

void SaveRun::walk(const SaveSelection& sel) {
    for (TreeItemId item : sel.folders) {
        if (stopped()) return;
        walkFolder(item);
    }
    // Checked rows of a list go to the folder of the item they were listed from.
    std::map<TreeItemId, std::string> prepared;
    for (const ListRow& row : sel.files) {
        if (stopped()) return;
        const TreeItemId item =
            job_.session_.tree.item(row.treeItem) ? row.treeItem : sel.listFolder;
        auto it = prepared.find(item);
        if (it == prepared.end()) {
            // A file that belongs to no folder of the tree goes to PXT_Miscellaneous.
            std::string folder = job_.session_.tree.item(item)
                                     ? folderOf(item)
                                     : joinPath(job_.options_.destination, kMiscellaneousName);
            if (writing_) folder = prepareFolder(folder);
            it = prepared.emplace(item, folder).first;
        }
        if (it->second.empty()) {
            ++job_.counters_.invalid;
            continue;
        }
        saveFile(row, it->second);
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
            folder = prepareFolder(folder);
            if (folder.empty()) {
                ++c.invalid;
                continue;
            }
            if (!isRoot) ++c.foldersMade;
        }
        for (const ListRow& row : listFiles(ctx_, cur.item)) {
            if (stopped()) return;
            saveFile(row, folder);
        }
        const auto& kids = tree.childrenOf(cur.item);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back({*it, joinPath(folder, safeOutputName(tree.textOf(*it)))});
    }
}

int SaveRun::openOutput(std::string& path, const std::string& name, const ListRow& row) {
    (void)row;
    bool createdFolders = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        bool stop = false;
        const std::string target = ResolveCollision(path, job_.state_, job_.job_.decisions(), stop);
        if (stop) job_.job_.requestStop();
        if (target.empty()) return -1;
        path = target;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        const int err = errno;
        if (err == ENOSPC || err == EDQUOT) {
            destinationFull();
            return -1;
        }
        const std::string folder = path.substr(0, path.rfind('/'));
        if (err == ENOENT && !createdFolders) {
            // The folder vanished or was never made: make it once and try again.
            createdFolders = true;
            if (makeFolders(folder) == 0) continue;
        }
        if (!isLongPathError(err)) {
            job_.job_.notice("Cannot create " + path + ": " + std::strerror(err));
            return -1;
        }
        const LongPathOutcome o = DecideLongPath(folder, job_.state_, job_.job_.decisions());
        if (o.ignore || makeFolders(o.placedFolder) != 0) return -1;
        path = joinPath(o.placedFolder, name);
    }
    return -1;
}

bool SaveRun::copy(int fd, const FileLayout& layout) {
    SaveCounters& c = job_.counters_;
    int err = 0;
    auto progress = [&](std::uint64_t n) {
        c.bytesWritten += n;
        c.currentFileBytes += n;
        job_.job_.progress(c.bytesWritten, c.totalBytes);
    };
    if (layout.resident) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(layout.size, layout.residentBytes.size()));
        if (!writeAll(fd, layout.residentBytes.data(), n, err))
            return (err == ENOSPC || err == EDQUOT) ? (destinationFull(), false) : false;
        progress(n);
        return true;
    }
    std::uint64_t owed = layout.size;
    bool unreadableNoted = false;
    for (const FileExtent& e : layout.extents) {
        std::uint64_t sector = e.sector;
        std::uint64_t left = std::min(e.bytes, owed);
        while (left > 0) {
            if (stopped() || skipRequested()) return false;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            if (e.sparse) {
                std::fill_n(buffer_.begin(), want, 0);
            } else {
                const std::size_t whole = (want + kSectorSize - 1) / kSectorSize * kSectorSize;
                // A sector that cannot be read is written as zeros; the rest of the file is kept.
                auto got = reader_.read(sector, MutableByteSpan(buffer_).first(whole));
                if (!got) {
                    std::fill_n(buffer_.begin(), whole, 0);
                    if (!unreadableNoted) {
                        unreadableNoted = true;
                        job_.job_.notice("Unreadable sectors of " + job_.counters_.currentFile +
                                         " were written as zeros: " + got.error().message);
                    }
                }
                sector += whole / kSectorSize;
            }
            if (!writeAll(fd, buffer_.data(), want, err)) {
                if (err == ENOSPC || err == EDQUOT)
                    destinationFull();
                else
                    job_.job_.notice(std::string("Write failed: ") + std::strerror(err));
                return false;
            }
            progress(want);
            left -= want;
            owed -= want;
        }
    }
    return true;
}

void SaveRun::saveFile(const ListRow& row, const std::string& folder) {
    SaveCounters& c = job_.counters_;
    if (!writing_) {
        ++c.selectedFiles;
        c.totalBytes += row.size;
        return;
    }
    const FileSystemKind* kind = findFileSystemKind(row.kind);
    if (!kind || !kind->fileLayout) {
        ++c.invalid;
        return;
    }
    job_.skip_.store(false);
    const std::string name = safeOutputName(row.name, row.sfn);
    std::string path = joinPath(folder, name);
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
        ++c.invalid;
        return;
    }
    const int fd = openOutput(path, name, row);
    if (fd < 0) {
        ++c.invalid;
        return;
    }
    const bool ok = copy(fd, *layout);
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
        // A partial copy (Skip, Stop, a full destination) is not left behind as if saved.
        ::unlink(path.c_str());
        if (!closed && (errno == ENOSPC || errno == EDQUOT)) destinationFull();
        ++c.invalid;
        return;
    }
    ++c.filesSaved;
}

SaveJob::SaveJob(Session& session, JobContext& job, SaveOptions options)
    : session_(session), job_(job), options_(std::move(options)) {
    if (options_.readBlockBytes < kSectorSize) options_.readBlockBytes = kSectorSize;
    options_.readBlockBytes -= options_.readBlockBytes % kSectorSize;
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
    destinationFull_ = false;
    skip_.store(false);
    auto reader = session_.openSelected();
    if (!reader) return reader.error();
    const SaveCounters counted = count(selection);
    counters_ = counted;
    SaveRun run(*this, *reader, true);
    runGuardedStep(job_, steps::kAddFileToList, [&] { run.walk(selection); });
    return counters_;
}

}  // namespace pellorin
