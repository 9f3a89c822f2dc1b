#include "carve/carve_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellorin {

namespace fs = std::filesystem;

namespace {

bool accessDenied(const Error& e) {
    return e.kind == ErrorKind::PermissionDenied && (e.sysErrno == EACCES || e.sysErrno == EPERM);
}

}  // namespace

CarveEngine::CarveEngine(CarveSettings settings, SourceOpener& opener, CarvedOutputFactory& output,
                         CarveTypeTable& types, CarveListener* listener,
                         std::chrono::milliseconds retryPause)
    : settings_(std::move(settings)),
      opener_(opener),
      output_(output),
      types_(types),
      listener_(listener),
      medium_(settings_.medium ? settings_.medium : &ownMedium_) {
    if (!settings_.medium)
        ownMedium_.settings.retryPauseMs = static_cast<std::uint32_t>(retryPause.count());
}

Status CarveEngine::ensureFolder(const fs::path& folder) {
    if (madeFolders_.count(folder)) return {};
    Status st = output_.makeFolder(folder);
    if (st) madeFolders_.insert(folder);
    return st;
}

Status CarveEngine::writeOpen(const Chunk& chunk, std::size_t from, std::size_t to) {
    if (!open_ || to <= from) return {};
    if (chunk.zeroedIn(from, to)) open_->damaged = true;
    Status st = open_->out->write(ByteSpan(chunk.data + from, to - from));
    if (st) open_->bytesOnDisk += to - from;
    return st;
}

Status CarveEngine::CloseCarve(CarvePassKind pass) {
    if (!open_) return {};
    OpenCarve carve = std::move(*open_);
    open_.reset();
    Status st = carve.out->close();
    if (!st) {
        // A delayed write error (a full destination): the file is not whole, so it goes.
        (void)output_.remove(carve.path);
        return st;
    }
    CarvedFile file{carve.extension,   carve.name, carve.path,   carve.startSector,
                    carve.bytesOnDisk, pass,       carve.damaged};
    if (carve.damaged) damaged_.push_back(carve.path);
    if (CarveTypeRow* row = types_.find(carve.extension)) {
        row->found += 1;
        (pass == CarvePassKind::General ? row->foundGeneral : row->foundThorough) += 1;
        row->lastName = carve.name;
        row->lastPath = carve.path.string();
    }
    ++passFound_;
    if (listener_) listener_->fileClosed(file);
    return st;
}

void CarveEngine::DiscardCarve() {
    if (!open_) return;
    OpenCarve carve = std::move(*open_);
    open_.reset();
    (void)carve.out->close();
    (void)output_.remove(carve.path);
}

Status CarveEngine::handleFind(const Chunk& chunk, std::size_t sectorIndex, const FileType1& record,
                               std::size_t recordIndex, CarvePassKind pass) {
    const std::size_t at = sectorIndex * kSectorSize;
    // The open file ends where the new one begins; its size limit is not applied here.
    if (open_) {
        Status st = writeOpen(chunk, open_->startOffset, at);
        if (!st) {
            // A half-written file (the destination filled up) is neither kept nor counted.
            DiscardCarve();
            return st;
        }
        if (Status closed = CloseCarve(pass); !closed) return closed;
    }

    const std::string ext = record.bareExtension();
    CarveTypeRow& row = types_.add(ext);
    const std::string folderName = types_.placeNextFile(row, settings_.maxFilesPerFolder);
    const fs::path folder = passFolder_ / folderName;
    if (Status st = ensureFolder(folder); !st) return st;
    const std::string suffix = folderSuffix(folderName);

    const bool photo = settings_.kind == CarveKind::Photo;
    const std::string prefix =
        photo ? (pass == CarvePassKind::General ? kPhotoGeneralPrefix : kPhotoThoroughPrefix) : ext;
    std::uint64_t number = photo ? ++passCounter_ : row.lastFileNo + 1;
    for (std::uint32_t refused = 0;; ++refused) {
        std::string name = MakeCarvedName(prefix, ext, suffix, number);
        fs::path path = folder / name;
        auto created = output_.create(path);
        if (created) {
            if (!photo) row.lastFileNo = number;
            OpenCarve carve;
            carve.out = std::move(created.value());
            carve.extension = ext;
            carve.maxSize = record.maxSizeBytes();
            carve.findIndex = recordIndex;
            carve.name = std::move(name);
            carve.path = std::move(path);
            carve.startOffset = at;
            carve.startSector = chunk.sector + sectorIndex;
            open_ = std::move(carve);
            return {};
        }
        // A name the destination refuses is skipped for the next number; a destination that
        // refuses every name is as unusable as a full one.
        if (!accessDenied(created.error()) || refused + 1 >= settings_.maxRefusedNames)
            return created.error();
        number = photo ? ++passCounter_ : number + 1;
    }
}

CarvePassResult CarveEngine::CarvePass(JobContext& job, const SignatureSet& set,
                                       CarvePassKind pass) {
    CarvePassResult result;
    types_.resetFolders();
    open_.reset();
    passCounter_ = 0;
    passFound_ = 0;
    madeFolders_.clear();
    passFolder_ = settings_.searchRoot / carvePassFolder(pass);

    const SectorRange range = settings_.range;
    const std::uint64_t total = range.sectorCount();
    auto fail = [&](const Error& e) {
        job.requestStop();
        result.failure = e;
        result.stopped = true;
    };
    if (Status st = ensureFolder(passFolder_); !st) {
        fail(st.error());
        return result;
    }
    job.status(carvePassStatus(settings_.kind, pass));
    job.progress(0, total);

    // Opening the drive fails like a read does: the user may retry or cancel.
    MediumReadPolicy policy(job, &opener_, medium_);
    damaged_.clear();
    std::optional<SectorReader> reader = policy.open(settings_.drivePath);
    if (!reader) {
        result.stopped = true;
        result.mediumGone = medium_->gone;
        return result;
    }

    const SignatureMatcher matcher(set);
    const std::size_t overlap = matcher.reach() > kSectorSize ? matcher.reach() - kSectorSize : 0;
    ChunkPipeline pipeline(job, *reader, policy, range, overlap, settings_.readAhead);

    Chunk* cur = pipeline.next();
    bool stopped = false;
    std::uint64_t lastDone = 0;
    std::uint64_t expected = range.start;
    while (cur && !stopped) {
        Chunk* nxt = pipeline.next();
        // A chunk of an area read again at the end does not continue the file before it.
        if (cur->sector != expected && open_) {
            if (Status st = CloseCarve(pass); !st) {
                fail(st.error());
                stopped = true;
                pipeline.release(cur);
                pipeline.release(nxt);
                cur = nullptr;
                break;
            }
        }
        expected = cur->sector + kChunkSectors;
        // Signatures of the last sectors may run into the next chunk: lend its first bytes.
        std::size_t valid = cur->bytesRead;
        if (nxt && nxt->sector == expected && cur->bytesRead == kChunkBytes && overlap > 0) {
            const std::size_t lend = std::min(overlap, nxt->bytesRead);
            std::memcpy(cur->data + kChunkBytes, nxt->data, lend);
            valid += lend;
        }
        const std::size_t sectors = (cur->bytesRead + kSectorSize - 1) / kSectorSize;
        if (!matcher.empty()) {
            for (std::size_t k = 0; k < sectors; ++k) {
                if (job.stopRequested()) {
                    stopped = true;
                    break;
                }
                const int r = matcher.match(cur->data, valid, k * kSectorSize);
                if (r < 0) continue;
                Status st = handleFind(*cur, k, set.records[static_cast<std::size_t>(r)],
                                       static_cast<std::size_t>(r), pass);
                if (!st) {
                    fail(st.error());
                    stopped = true;
                    break;
                }
            }
        }
        if (stopped || job.stopRequested()) {
            stopped = true;
            pipeline.release(cur);
            pipeline.release(nxt);
            cur = nullptr;
            break;
        }
        if (open_) {
            OpenCarve& c = *open_;
            std::uint64_t len = cur->bytesRead > c.startOffset ? cur->bytesRead - c.startOffset : 0;
            const bool capped = c.maxSize < len;
            if (capped) len = c.maxSize;
            c.bytesWritten += len;
            Status st;
            if (c.bytesWritten > c.maxSize) {
                st = CloseCarve(pass);
            } else {
                st = writeOpen(*cur, c.startOffset, c.startOffset + static_cast<std::size_t>(len));
                c.startOffset = 0;
                // A file cut at its size limit is complete: later bytes of the medium do not
                // follow on from it, so nothing more may be appended.
                if (st && capped) st = CloseCarve(pass);
            }
            if (!st) {
                DiscardCarve();
                fail(st.error());
                stopped = true;
            }
        }
        const std::uint64_t done =
            std::min<std::uint64_t>(cur->sector + kChunkSectors, range.end) - range.start;
        lastDone = std::max(lastDone, std::min(done, total));
        job.progress(lastDone, total);
        pipeline.release(cur);
        cur = nxt;
    }
    if (stopped && cur) pipeline.release(cur);

    Status closed = CloseCarve(pass);
    if (!closed && !result.failure) fail(closed.error());
    if (!stopped && !job.stopRequested() && lastDone != total) job.progress(total, total);
    result.stopped = result.stopped || stopped || job.stopRequested();
    result.filesFound = passFound_;
    result.damagedFiles = damaged_;
    result.mediumGone = medium_->gone;
    return result;
}

}  // namespace pellorin
