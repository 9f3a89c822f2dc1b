// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_engine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "carve/exif_name.h"
#include "support/output_names.h"
#include "support/text.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

bool accessDenied(const Error& e) {
    return e.kind == ErrorKind::PermissionDenied && (e.sysErrno == EACCES || e.sysErrno == EPERM);
}

bool isJpeg(const std::string& extension) {
    std::string e = extension;
    for (char& ch : e) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return e == "jpg" || e == "jpeg";
}

// Bytes of the medium read for one fragment search beyond where the photo's data broke: the gap
// and fragment B lie within them.
constexpr std::uint64_t kFragmentReach = 16ull << 20;
// A header in what an open file only claims ends that file when its own walk verifies this
// much (or ends whole sooner): a chance match inside image data does not get that far.
constexpr std::uint64_t kClaimBreakingWalk = 16u << 10;
constexpr const char* kClaimPastHeader =
    "its structure claims data past the start of another file, which begins there";
constexpr const char* kShortOfClaim =
    "its own header claims more data than follows it in the same structure (a truncated file, "
    "or the first piece of a fragmented one)";
// Fragment boundaries when the medium's cluster size is unknown.
constexpr std::uint64_t kDefaultFragmentUnit = 4096;
// Bytes read from a photo's start for its Exif name (an APP1 segment is at most 64 KiB).
constexpr std::uint64_t kExifReach = 80 * 1024;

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

Status CarveEngine::writeOpen(const std::uint8_t* data, std::size_t length) {
    if (!open_ || length == 0) return {};
    OpenCarve& c = *open_;
    if (!c.out) {
        // A file is created only once it reaches its type's minimum size.
        if (c.held.size() + length < c.minSize) {
            c.held.insert(c.held.end(), data, data + length);
            return {};
        }
        if (Status st = materialize(c.pass); !st) return st;
    }
    Status st = c.out->write(ByteSpan(data, length));
    if (st) c.bytesOnDisk += length;
    return st;
}

std::uint64_t CarveEngine::minSizeFor(const std::string& extension) const {
    for (const auto& [ext, bytes] : settings_.minSizes)
        if (ext.size() == extension.size() &&
            std::equal(ext.begin(), ext.end(), extension.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return bytes;
    return 0;
}

void CarveEngine::reject(const FileType1& record) {
    types_.add(record.bareExtension()).rejected += 1;
    ++passRejected_;
}

Status CarveEngine::writeOpen(const Chunk& chunk, std::size_t from, std::size_t to) {
    if (!open_ || to <= from) return {};
    if (chunk.zeroedIn(from, to)) open_->damaged = true;
    return writeOpen(chunk.data + from, to - from);
}

void CarveEngine::DiscardCarve() {
    if (!open_) return;
    OpenCarve carve = std::move(*open_);
    open_.reset();
    if (!carve.out) return;  // never created
    (void)carve.out->close();
    (void)output_.remove(carve.path);
}

Status CarveEngine::adopt(OpenCarve& c, std::unique_ptr<CarvedOutput> out, std::string name,
                          fs::path path) {
    c.out = std::move(out);
    c.name = std::move(name);
    c.path = std::move(path);
    std::vector<std::uint8_t> held;
    held.swap(c.held);
    if (held.empty()) return {};
    Status st = c.out->write(ByteSpan(held.data(), held.size()));
    if (st) c.bytesOnDisk += held.size();
    return st;
}

std::optional<Status> CarveEngine::createNamed(OpenCarve& c, const fs::path& folder,
                                               const std::string& name) {
    // A folder the destination will not make: the file is named by number in its type folder.
    if (Status st = ensureFolder(folder); !st) return std::nullopt;
    // Two files of one search never share a name: the later one takes "_dd_N", as saving does.
    for (unsigned long long n = 0; n < settings_.maxRefusedNames; ++n) {
        const std::string tried = n == 0 ? name : suffixedName(name, n - 1);
        fs::path path = folder / tried;
        if (usedPaths_.count(path)) continue;
        auto created = output_.create(path);
        // A name the destination refuses or cannot hold (too long a path): the file is named
        // by number instead, and a destination that is full fails there.
        if (!created) return std::nullopt;
        usedPaths_.insert(path);
        return adopt(c, std::move(created.value()), tried, std::move(path));
    }
    return std::nullopt;
}

std::string CarveEngine::exifNameFor(const OpenCarve& c) {
    const std::uint64_t rangeEnd = settings_.range.end * kSectorSize;
    if (c.fileStart >= rangeEnd) return {};
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(kExifReach, rangeEnd - c.fileStart)));
    if (!readMedium(c.fileStart, head)) return {};
    return exifPhotoName(ByteSpan(head.data(), head.size()));
}

Status CarveEngine::materialize(CarvePassKind pass) {
    OpenCarve& c = *open_;
    // The type the structure names (a NEF behind the shared TIFF header), in the letter case
    // of the definition file.
    std::string ext = c.record->bareExtension();
    if (c.walker && !c.walker->refinedType().empty()) {
        const bool upper = !ext.empty() && std::isupper(static_cast<unsigned char>(ext[0]));
        ext = c.walker->refinedType();
        if (upper) ext = asciiUpper(std::move(ext));
    }
    c.extension = ext;
    CarveTypeRow& row = types_.add(ext);

    // The file-system entry that starts at this sector names the file and its folders.
    if (settings_.naming == CarveNaming::Medium && settings_.names)
        if (const NamedEntry* e = settings_.names->find(c.startSector)) {
            fs::path folder = passFolder_;
            for (const auto& f : settings_.names->folderPath(e->folder))
                folder /= safeOutputName(f);
            if (auto st = createNamed(c, folder, safeOutputName(e->name))) return *st;
        }

    const std::string folderName = types_.placeNextFile(row, settings_.maxFilesPerFolder);
    const fs::path folder = passFolder_ / folderName;
    if (Status st = ensureFolder(folder); !st) return st;
    const std::string suffix = folderSuffix(folderName);

    if (settings_.naming == CarveNaming::Exif && isJpeg(ext)) {
        const std::string base = exifNameFor(c);
        if (!base.empty())
            if (auto st = createNamed(c, folder, base + "." + ext)) return *st;
    }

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
            usedPaths_.insert(path);
            return adopt(c, std::move(created.value()), std::move(name), std::move(path));
        }
        // A name the destination refuses is skipped for the next number; a destination that
        // refuses every name is as unusable as a full one.
        if (!accessDenied(created.error()) || refused + 1 >= settings_.maxRefusedNames)
            return created.error();
        number = photo ? ++passCounter_ : number + 1;
    }
}

Status CarveEngine::CloseCarve(CarvePassKind pass) {
    if (!open_) return {};
    if (!open_->out) {
        // Shorter than its type's minimum: not a file worth keeping.
        if (open_->held.size() < open_->minSize) {
            reject(*open_->record);
            open_.reset();
            return {};
        }
        if (Status st = materialize(pass); !st) {
            open_.reset();
            return st;
        }
    }
    OpenCarve carve = std::move(*open_);
    open_.reset();
    Status st = carve.out->close();
    if (!st) {
        // A delayed write error (a full destination): the file is not whole, so it goes.
        (void)output_.remove(carve.path);
        return st;
    }
    if (settings_.fragmentSearch && carve.walker &&
        carve.walker->verdict() == WalkVerdict::Broken && isJpeg(carve.extension))
        if (Status joined = rejoinFragments(carve); !joined) {
            (void)output_.remove(carve.path);
            return joined;
        }
    CarvedFile file{carve.extension,
                    carve.name,
                    carve.path,
                    carve.startSector,
                    carve.bytesOnDisk,
                    pass,
                    carve.incomplete,
                    carve.damaged,
                    carve.ending,
                    std::move(carve.byteRuns),
                    carve.incomplete ? carve.incompleteReason : std::string()};
    // A file written in one go lies in one stretch of the medium from its header on.
    if (file.byteRuns.empty()) file.byteRuns.push_back({0, carve.fileStart, carve.bytesOnDisk});
    if (carve.damaged) damaged_.push_back(carve.path);
    if (CarveTypeRow* row = types_.find(carve.extension)) {
        row->found += 1;
        (pass == CarvePassKind::General ? row->foundGeneral : row->foundThorough) += 1;
        if (carve.incomplete) row->incomplete += 1;
        row->lastName = carve.name;
        row->lastPath = carve.path.string();
    }
    ++passFound_;
    if (carve.incomplete) ++passIncomplete_;
    if (listener_) listener_->fileClosed(file);
    passFiles_.push_back(std::move(file));
    return st;
}

bool CarveEngine::readMedium(std::uint64_t offset, std::vector<std::uint8_t>& out) {
    if (!sideReader_ && !sideReaderFailed_) {
        auto opened = SectorReader::open(opener_, settings_.drivePath);
        if (opened)
            sideReader_.emplace(std::move(opened.value()));
        else
            sideReaderFailed_ = true;
    }
    if (!sideReader_ || offset % kSectorSize != 0 || out.size() % kSectorSize != 0) return false;
    return sideReader_->readFull(offset / kSectorSize, MutableByteSpan(out.data(), out.size()));
}

Status CarveEngine::rejoinFragments(OpenCarve& carve) {
    const auto started = std::chrono::steady_clock::now();
    ++passFragmentSearches_;
    const std::uint64_t rangeEnd = settings_.range.end * kSectorSize;
    if (carve.fileStart >= rangeEnd) return {};
    std::uint64_t window =
        std::min({carve.maxSize, carve.walker->fed() + kFragmentReach, rangeEnd - carve.fileStart});
    window = window / kSectorSize * kSectorSize;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(window));
    if (window == 0 || !readMedium(carve.fileStart, bytes)) return {};
    if (!decodeCheck_) decodeCheck_ = std::make_unique<JpegDecodeCheck>();
    const std::uint64_t unit =
        settings_.clusterBytes ? settings_.clusterBytes : kDefaultFragmentUnit;
    FragmentSearchStats stats;
    auto found = findBifragment(ByteSpan(bytes.data(), bytes.size()), carve.walker->fed(), unit,
                                carve.maxSize, *decodeCheck_, settings_.fragmentLimits, &stats,
                                [this] { return job_ && job_->stopRequested(); });
    passFragmentDecodes_ += stats.decodes;
    passFragmentTime_ += std::chrono::steady_clock::now() - started;
    if (!found) return {};
    // The file is written again from the two fragments, in place of the run-on it was.
    auto created = output_.create(carve.path);
    if (!created) return created.error();
    auto out = std::move(created.value());
    Status st = out->write(ByteSpan(bytes.data(), static_cast<std::size_t>(found->firstLength)));
    if (st)
        st = out->write(ByteSpan(bytes.data() + found->secondStart,
                                 static_cast<std::size_t>(found->secondLength)));
    Status closed = out->close();
    if (!st) return st;
    if (!closed) return closed;
    carve.bytesOnDisk = found->length();
    carve.incomplete = false;
    carve.ending = CarveEnding::Structure;
    carve.byteRuns = {
        {0, carve.fileStart, found->firstLength},
        {found->firstLength, carve.fileStart + found->secondStart, found->secondLength}};
    ++passFragmentsJoined_;
    return {};
}

void CarveEngine::feedWalker(StructureWalker& walker, std::uint64_t fileStart, const Chunk& chunk,
                             bool last) {
    if (walker.verdict() != WalkVerdict::Walking) return;
    const std::uint64_t start = chunk.sector * kSectorSize;
    const std::uint64_t end = start + chunk.bytesRead;
    const std::uint64_t walked = fileStart + walker.fed();
    if (walked < start) {
        walker.finish();  // bytes in between could not be read: the walk cannot go on
        return;
    }
    if (walked < end)
        walker.feed(
            ByteSpan(chunk.data + (walked - start), static_cast<std::size_t>(end - walked)));
    if (last) walker.finish();
}

bool CarveEngine::insideOpen(std::uint64_t offset) const {
    if (!open_ || !open_->walker) return false;
    const WalkVerdict v = open_->walker->verdict();
    if (v != WalkVerdict::Walking && v != WalkVerdict::Ended) return false;
    return offset < open_->fileStart + open_->walker->extent();
}

bool CarveEngine::inOpenClaimOnly(std::uint64_t offset) const {
    return open_ && open_->walker && offset >= open_->fileStart + open_->walker->verified();
}

Status CarveEngine::endByStructure(const Chunk& chunk, CarvePassKind pass, bool beforeHeaders) {
    if (!open_ || !open_->walker || open_->walker->verdict() != WalkVerdict::Ended) return {};
    const std::uint64_t base = chunk.sector * kSectorSize;
    const std::uint64_t end = open_->fileStart + open_->walker->end();
    if (end > base + chunk.bytesRead) return {};
    if (beforeHeaders && open_->walker->verified() < open_->walker->end()) return {};
    OpenCarve& c = *open_;
    const std::uint64_t from = base + c.startOffset;
    Status st;
    if (end > from)
        st = writeOpen(chunk, c.startOffset, c.startOffset + static_cast<std::size_t>(end - from));
    // An end named only after more bytes were written than it allows: the file holds extra.
    if (end < from) {
        c.incomplete = true;
        c.ending = CarveEnding::Overrun;
    }
    insideUntil_ = std::max(insideUntil_, end);
    if (c.walker->shortOfClaim()) {
        c.incomplete = true;
        if (c.incompleteReason.empty()) c.incompleteReason = kShortOfClaim;
    }
    if (!st) {
        // A half-written file (the destination filled up) is neither kept nor counted.
        DiscardCarve();
        return st;
    }
    return CloseCarve(pass);
}

Status CarveEngine::endAtEarlierFile(const Chunk& chunk, CarvePassKind pass) {
    if (!open_ || !open_->walker || earlierStarts_.empty()) return {};
    const std::uint64_t base = chunk.sector * kSectorSize;
    auto it = std::upper_bound(earlierStarts_.begin(), earlierStarts_.end(),
                               std::max(base, open_->fileStart));
    for (; it != earlierStarts_.end() && *it < base + chunk.bytesRead; ++it) {
        if (!insideOpen(*it) || !inOpenClaimOnly(*it)) continue;
        open_->incomplete = true;
        open_->incompleteReason = kClaimPastHeader;
        open_->ending = CarveEnding::NextHeader;
        Status st = writeOpen(chunk, open_->startOffset, static_cast<std::size_t>(*it - base));
        if (!st) {
            DiscardCarve();
            return st;
        }
        return CloseCarve(pass);
    }
    return {};
}

Status CarveEngine::handleFind(const Chunk& chunk, std::size_t sectorIndex, const FileType1& record,
                               std::size_t recordIndex, CarvePassKind pass,
                               std::unique_ptr<StructureWalker> walker) {
    const std::size_t at = sectorIndex * kSectorSize;
    // The open file ends where the new one begins; its size limit is not applied here. Its
    // structure did not end it first, so it may lack its end.
    if (open_) {
        if (open_->walker) open_->incomplete = true;
        open_->ending = CarveEnding::NextHeader;
        Status st = writeOpen(chunk, open_->startOffset, at);
        if (!st) {
            // A half-written file (the destination filled up) is neither kept nor counted.
            DiscardCarve();
            return st;
        }
        if (Status closed = CloseCarve(pass); !closed) return closed;
    }

    OpenCarve carve;
    carve.record = &record;
    carve.extension = record.bareExtension();
    carve.maxSize = record.maxSizeBytes();
    carve.findIndex = recordIndex;
    carve.startOffset = at;
    carve.startSector = chunk.sector + sectorIndex;
    carve.fileStart = carve.startSector * kSectorSize;
    carve.walker = std::move(walker);
    carve.minSize = minSizeFor(carve.extension);
    carve.pass = pass;
    open_ = std::move(carve);
    return {};
}

CarvePassResult CarveEngine::CarvePass(JobContext& job, const SignatureSet& set,
                                       CarvePassKind pass) {
    CarvePassResult result;
    types_.resetFolders();
    open_.reset();
    passCounter_ = 0;
    passFound_ = 0;
    passIncomplete_ = 0;
    passRejected_ = 0;
    insideUntil_ = 0;
    passFragmentSearches_ = 0;
    passFragmentsJoined_ = 0;
    passFragmentDecodes_ = 0;
    passFragmentTime_ = {};
    job_ = &job;
    madeFolders_.clear();
    usedPaths_.clear();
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
    passFiles_.clear();
    std::optional<SectorReader> reader = policy.open(settings_.drivePath, nullptr, range.start);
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
            // Cut where the reader skipped ahead: what followed on the medium is not known.
            if (open_->walker) open_->incomplete = true;
            open_->ending = CarveEnding::ReadGap;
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
        const std::uint64_t base = cur->sector * kSectorSize;
        const bool last = nxt == nullptr;
        // The open file's structure is followed through this chunk and the next, so where it
        // ends is known before the headers of this chunk are looked at.
        auto walkAhead = [&](StructureWalker& w, std::uint64_t fileStart) {
            feedWalker(w, fileStart, *cur, last);
            if (nxt && cur->bytesRead == kChunkBytes) feedWalker(w, fileStart, *nxt, false);
        };
        if (open_ && open_->walker) {
            walkAhead(*open_->walker, open_->fileStart);
            if (Status st = endByStructure(*cur, pass, true); !st) {
                fail(st.error());
                stopped = true;
            }
        }
        if (!stopped)
            if (Status st = endAtEarlierFile(*cur, pass); !st) {
                fail(st.error());
                stopped = true;
            }
        if (!matcher.empty() && !stopped) {
            for (std::size_t k = 0; k < sectors; ++k) {
                if (job.stopRequested()) {
                    stopped = true;
                    break;
                }
                const int r = matcher.match(cur->data, valid, k * kSectorSize);
                if (r < 0) continue;
                const std::uint64_t at = base + k * kSectorSize;
                // An open file whose end was left for the headers before it ends first.
                if (open_ && open_->walker && open_->walker->verdict() == WalkVerdict::Ended &&
                    at >= open_->fileStart + open_->walker->end()) {
                    if (Status st = endByStructure(*cur, pass); !st) {
                        fail(st.error());
                        stopped = true;
                        break;
                    }
                }
                // A header inside a file that its walk verified (an Exif thumbnail, a preview
                // in a raw file, a JPEG in a video) is no file of its own. One in what the
                // open file's structure only claims is a file when its own walk holds.
                if (at < insideUntil_) continue;
                const bool inClaim = insideOpen(at);
                if (inClaim && !inOpenClaimOnly(at)) continue;
                // A live file system's own files are not carved a second time.
                if (settings_.freeSpaceOnly && settings_.allocation &&
                    settings_.allocation->inUse(cur->sector + k))
                    continue;
                const FileType1& record = set.records[static_cast<std::size_t>(r)];
                std::unique_ptr<StructureWalker> walker;
                if (!settings_.wholeSectors) {
                    walker = makeStructureWalker(record);
                    if (walker) {
                        walkAhead(*walker, at);
                        // Junk: a header followed by no structure of its type.
                        if (walker->verdict() == WalkVerdict::Invalid && !inClaim) {
                            reject(record);
                            continue;
                        }
                    }
                }
                if (inClaim) {
                    if (!walker || !walker->holdsFor(kClaimBreakingWalk)) continue;
                    open_->incompleteReason = kClaimPastHeader;
                }
                Status st = handleFind(*cur, k, record, static_cast<std::size_t>(r), pass,
                                       std::move(walker));
                if (st) st = endByStructure(*cur, pass, true);
                if (!st) {
                    fail(st.error());
                    stopped = true;
                    break;
                }
            }
        }
        // A file opened in this chunk may claim where an earlier pass's file begins in it;
        // that ends it before an end its structure only claims.
        if (!stopped)
            if (Status st = endAtEarlierFile(*cur, pass); !st) {
                fail(st.error());
                stopped = true;
            }
        if (!stopped) {
            if (Status st = endByStructure(*cur, pass); !st) {
                fail(st.error());
                stopped = true;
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
            // Cut by the size limit rather than ended by its structure.
            if (capped || c.bytesWritten > c.maxSize) {
                c.ending = CarveEnding::SizeLimit;
                if (c.walker) c.incomplete = true;
            }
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

    // Still open at the range end or at a stop: its structure did not end it.
    if (open_) {
        if (open_->walker) open_->incomplete = true;
        open_->ending = CarveEnding::RangeEnd;
    }
    Status closed = CloseCarve(pass);
    if (!closed && !result.failure) fail(closed.error());
    if (!stopped && !job.stopRequested() && lastDone != total) job.progress(total, total);
    result.stopped = result.stopped || stopped || job.stopRequested();
    result.filesFound = passFound_;
    result.incomplete = passIncomplete_;
    result.rejected = passRejected_;
    result.damagedFiles = damaged_;
    for (const CarvedFile& f : passFiles_) earlierStarts_.push_back(f.startSector * kSectorSize);
    std::sort(earlierStarts_.begin(), earlierStarts_.end());
    result.files = std::move(passFiles_);
    passFiles_.clear();
    result.mediumGone = medium_->gone;
    result.fragmentSearches = passFragmentSearches_;
    result.fragmentsJoined = passFragmentsJoined_;
    result.fragmentDecodes = passFragmentDecodes_;
    result.fragmentTime = std::chrono::duration_cast<std::chrono::milliseconds>(passFragmentTime_);
    job_ = nullptr;
    return result;
}

}  // namespace pellorin
