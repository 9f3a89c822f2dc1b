// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imager.h"

#include <algorithm>

#include "disk/format_size.h"
#include "support/text.h"

namespace pellorin {

namespace {

using Clock = std::chrono::steady_clock;

// FormatSize may pad its result on the left; this strips that padding. A string made only of
// spaces is returned as it is.
std::string sizeText(std::uint64_t bytes) {
    std::string s = FormatSize(bytes);
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

std::string hexPos(std::uint64_t pos) {
    return format("0x%llX", static_cast<unsigned long long>(pos));
}

// Clears the low bits, which rounds down to a whole sector only if kSectorSize is a power of two.
std::uint64_t sectorFloor(std::uint64_t pos) {
    return pos & ~std::uint64_t{kSectorSize - 1};
}

}  // namespace

const char* imagingPhaseName(ImagingPhase phase) {
    switch (phase) {
        case ImagingPhase::Copying:
            return "copying";
        case ImagingPhase::Trimming:
            return "trimming";
        case ImagingPhase::Scraping:
            return "scraping";
        case ImagingPhase::Retrying:
            return "retrying";
        case ImagingPhase::Finished:
            return "finished";
    }
    return "copying";
}

// This character is written into the saved map by saveMap, so a stopped run records the phase it
// was in. The return after the switch covers values outside the enum.
char imagingPhaseStatus(ImagingPhase phase) {
    switch (phase) {
        case ImagingPhase::Copying:
            return '?';
        case ImagingPhase::Trimming:
            return '*';
        case ImagingPhase::Scraping:
            return '/';
        case ImagingPhase::Retrying:
            return '-';
        case ImagingPhase::Finished:
            return '+';
    }
    return '?';
}

// The throughput and time-left parts are left out once the run is finished. "?" stands in while
// the rate gives no estimate.
std::string imagingProgressLine(const ImagingProgress& p) {
    std::string line =
        format("rescued %s (%.1f%%), unreadable %s (%.1f%%), to try %s (%.1f%%)",
               sizeText(p.rescued).c_str(), p.percentOf(p.rescued), sizeText(p.unreadable).c_str(),
               p.percentOf(p.unreadable), sizeText(p.pending).c_str(), p.percentOf(p.pending));
    line += ", at " + hexPos(p.position) + " " + imagingPhaseName(p.phase);
    if (p.phase != ImagingPhase::Finished) {
        line += ", " + formatThroughput(p.bytesPerSecond, 1);
        line +=
            ", " + (p.secondsLeft ? formatDuration(*p.secondsLeft) : std::string("?")) + " left";
    }
    return line;
}

// Normalises the settings so that every read stays whole-sector. Both buffers get the same size
// because readInto swaps them.
Imager::Imager(SectorSource& source, ImageOutput& output, RescueMap map,
               std::vector<std::string> comments, ImagingSettings settings)
    : source_(source),
      output_(output),
      map_(std::move(map)),
      comments_(std::move(comments)),
      settings_(settings),
      writer_(output) {
    settings_.copyBytes =
        std::max<std::size_t>(kSectorSize, settings_.copyBytes / kSectorSize * kSectorSize);
    settings_.smallCopyBytes = std::clamp<std::size_t>(
        settings_.smallCopyBytes / kSectorSize * kSectorSize, kSectorSize, settings_.copyBytes);
    // A maxSkip of 0 means automatic: 1% of the image, sector-floored and held between firstSkip
    // and 1 GiB. For a 500 GB source, 1% is 5 GB, which the clamp caps at 1 GiB.
    settings_.firstSkip = std::max<std::uint64_t>(kSectorSize, sectorFloor(settings_.firstSkip));
    if (settings_.maxSkip == 0)
        settings_.maxSkip = std::clamp<std::uint64_t>(sectorFloor(map_.size() / 100),
                                                      settings_.firstSkip, std::uint64_t{1} << 30);
    settings_.maxSkip = std::max(settings_.maxSkip, settings_.firstSkip);
    buffer_.resize(settings_.copyBytes);
    spare_.resize(settings_.copyBytes);
}

// Progress may be read from another thread, so it is copied out under the lock.
ImagingProgress Imager::snapshot() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

// Only the first end is kept, so a later write error cannot hide the reason the run actually
// stopped.
Imager::Step Imager::fail(ImagingEnd end, std::string message) {
    if (!end_) {
        end_ = end;
        endMessage_ = std::move(message);
    }
    return Step::Stop;
}

Imager::Step Imager::failWrite(const Status& s) {
    return fail(
        s.error().kind == ErrorKind::NoSpace ? ImagingEnd::NoSpace : ImagingEnd::WriteFailed,
        s.error().message);
}

// Waits for the background write, if any. Its bytes are marked finished only once the write has
// succeeded, so the map never gets ahead of the image.
Status Imager::settle() {
    const auto written = writer_.finish();
    if (!written) return {};
    if (!written->status) {
        failWrite(written->status);
        return written->status;
    }
    map_.set(written->offset, written->size, kFinished);
    return {};
}

// The timer resets even when saving fails, so tick does not retry the save on every step.
Status Imager::saveMap() {
    lastSave_ = Clock::now();
    if (Status s = settle(); !s) return s;
    // The image first: the map must never claim bytes that a power cut would lose.
    if (Status s = output_.sync(); !s) return s;
    return output_.saveMap(map_.toMapfile(comments_, pos_, imagingPhaseStatus(phase_), pass_));
}

void Imager::publish() {
    lastPublish_ = Clock::now();
    ImagingProgress p;
    p.sizeBytes = map_.size();
    p.rescued = map_.bytesWith(kFinished);
    p.unreadable = map_.bytesWith(kBadSector);
    // Pending counts untried, untrimmed and unscraped bytes; bytes already marked bad are not
    // pending.
    p.pending =
        map_.bytesWith(kNonTried) + map_.bytesWith(kNonTrimmed) + map_.bytesWith(kNonScraped);
    p.position = pos_;
    p.phase = phase_;
    p.pass = pass_;
    p.strip = map_.strip(settings_.stripBuckets);
    // The rate of the bytes tried: what the medium gives now, bad areas included.
    rate_.sample(p.sizeBytes - p.pending);
    p.bytesPerSecond = rate_.rate();
    p.secondsLeft = p.pending == 0 ? std::optional<double>(0) : rate_.secondsLeft(p.sizeBytes);
    std::lock_guard lock(mutex_);
    progress_ = std::move(p);
}

Imager::Step Imager::tick(JobContext& job, bool force) {
    if (job.stopRequested()) return fail(ImagingEnd::Stopped, {});
    const auto now = Clock::now();
    if (force || now - lastPublish_ >= settings_.progressEvery) {
        publish();
        const ImagingProgress p = snapshot();
        job.progress(p.sizeBytes - p.pending, p.sizeBytes);
    }
    if (force || now - lastSave_ >= settings_.saveEvery) {
        if (Status s = saveMap(); !s) return failWrite(s);
    }
    return Step::Go;
}

// Tells a bad area apart from a vanished device: a medium that no longer reports at least the
// image's size is taken as gone.
bool Imager::mediumAnswers() {
    auto size = source_.currentSizeBytes();
    return size.ok() && *size >= map_.size();
}

// A return of 0 comes with end_ already set, and callers check end_ before they use the count. A
// short read at the very end of the medium keeps its partial sector.
Result<std::size_t> Imager::readInto(std::uint64_t pos, std::size_t len, bool behind) {
    const MutableByteSpan out(buffer_.data(), len);
    auto got = source_.readAt(pos, out);
    if (!got) return got.error();
    std::size_t n = std::min(*got, len);
    // A read cut short inside the medium ends where the trouble begins: keep whole sectors.
    if (n < len && pos + n < map_.size()) n = static_cast<std::size_t>(sectorFloor(n));
    if (n == 0) return makeError(ErrorKind::Io, "no bytes read at " + hexPos(pos));
    // The write before this one must be done before its buffer is read into again.
    if (Status s = settle(); !s) return std::size_t{0};
    // The read is handed to the background writer and the buffers are swapped, so the next read
    // fills the other buffer while this one is written. The map is updated later, in settle.
    if (behind) {
        writer_.start(pos, ByteSpan(buffer_.data(), n));
        std::swap(buffer_, spare_);
        return n;
    }
    if (Status s = output_.writeAt(pos, ByteSpan(buffer_.data(), n)); !s) {
        failWrite(s);
        return std::size_t{0};
    }
    map_.set(pos, n, kFinished);
    return n;
}

// Pass 1 skips ahead after each failure. Pass 2 reads whatever pass 1 left untried.
Imager::Step Imager::copyPass(JobContext& job, bool skipping) {
    phase_ = ImagingPhase::Copying;
    pass_ = skipping ? 1 : 2;
    std::uint64_t skip = settings_.firstSkip;
    std::uint64_t pos = 0;
    // Large reads while the medium reads well; near trouble, small ones, so that the blocks
    // left to trim sector by sector stay small. Back to large after a good run.
    std::size_t readSize = settings_.copyBytes;
    std::uint64_t goodRun = 0;
    while (true) {
        const DdrescueBlock block = map_.nextWith(kNonTried, pos);
        if (block.size == 0) break;
        pos = pos_ = block.pos;
        const std::size_t len =
            static_cast<std::size_t>(std::min<std::uint64_t>(readSize, block.size));
        auto got = readInto(pos, len, true);
        if (end_) return Step::Stop;
        if (got) {
            pos += *got;
            skip = settings_.firstSkip;
            goodRun += *got;
            // The read size returns to large only after a full copyBytes of good reads.
            if (goodRun >= settings_.copyBytes) readSize = settings_.copyBytes;
        } else {
            if (!mediumAnswers())
                return fail(ImagingEnd::MediumGone, "the source stopped answering at " +
                                                        hexPos(pos) + ": " + got.error().message);
            goodRun = 0;
            // A large read that fails is retried at the same position in small reads; only a
            // failed small read marks its bytes untrimmed. With first skip s, successive failures
            // skip s, 2s, 4s and so on up to maxSkip, and any success resets the skip to s.
            if (len > settings_.smallCopyBytes) {
                readSize = settings_.smallCopyBytes;  // the same place again, in small reads
            } else {
                map_.set(pos, len, kNonTrimmed);
                pos += len;
                if (skipping) {
                    pos += skip;  // what is skipped stays untried, for the next pass
                    skip = std::min(skip * 2, settings_.maxSkip);
                }
            }
        }
        if (tick(job) == Step::Stop) return Step::Stop;
    }
    // The next pass looks for untried areas in the map: the last block must be in it.
    return settle() ? Step::Go : Step::Stop;
}

// For each untrimmed block, reads sector by sector forward until the first bad sector, then
// backward from the end until the first bad sector. Whatever lies between the two stops becomes
// unscraped.
Imager::Step Imager::trimPass(JobContext& job) {
    phase_ = ImagingPhase::Trimming;
    pass_ = 1;
    std::uint64_t from = 0;
    while (true) {
        const DdrescueBlock block = map_.nextWith(kNonTrimmed, from);
        if (block.size == 0) break;
        const std::uint64_t end = block.end();
        std::uint64_t lead = block.pos;
        bool leadBad = false;
        // From the leading edge forward, up to the first bad sector.
        while (lead < end && !leadBad) {
            pos_ = lead;
            // Steps are aligned to sector boundaries even when a block starts mid-sector. With
            // 512-byte sectors, [1000, 3000) is read as [1000, 1024), [1024, 1536) and onward.
            const std::uint64_t next = std::min(end, sectorFloor(lead) + kSectorSize);
            auto got = readInto(lead, static_cast<std::size_t>(next - lead));
            if (end_) return Step::Stop;
            if (!got) {
                if (!mediumAnswers())
                    return fail(ImagingEnd::MediumGone,
                                "the source stopped answering at " + hexPos(lead));
                map_.set(lead, next - lead, kBadSector);
                leadBad = true;
            }
            lead = next;
            if (tick(job) == Step::Stop) return Step::Stop;
        }
        // From the trailing edge backward, up to the first bad sector.
        std::uint64_t trail = end;
        // When the forward loop reaches the end without a failure, lead equals end and this loop
        // does not run.
        while (trail > lead) {
            const std::uint64_t start = std::max(lead, sectorFloor(trail - 1));
            pos_ = start;
            auto got = readInto(start, static_cast<std::size_t>(trail - start));
            if (end_) return Step::Stop;
            if (!got) {
                if (!mediumAnswers())
                    return fail(ImagingEnd::MediumGone,
                                "the source stopped answering at " + hexPos(start));
                map_.set(start, trail - start, kBadSector);
                trail = start;
                break;
            }
            trail = start;
            if (tick(job) == Step::Stop) return Step::Stop;
        }
        if (trail > lead) map_.set(lead, trail - lead, kNonScraped);
        from = end;
    }
    return Step::Go;
}

// Serves both the scraping pass and the retry passes. Sectors that read are marked finished by
// readInto; those that fail are marked bad.
Imager::Step Imager::sectorPass(JobContext& job, char status, ImagingPhase phase) {
    phase_ = phase;
    std::uint64_t from = 0;
    while (true) {
        const DdrescueBlock block = map_.nextWith(status, from);
        if (block.size == 0) break;
        std::uint64_t pos = block.pos;
        while (pos < block.end()) {
            pos_ = pos;
            const std::uint64_t next = std::min(block.end(), sectorFloor(pos) + kSectorSize);
            auto got = readInto(pos, static_cast<std::size_t>(next - pos));
            if (end_) return Step::Stop;
            if (!got) {
                if (!mediumAnswers())
                    return fail(ImagingEnd::MediumGone,
                                "the source stopped answering at " + hexPos(pos));
                map_.set(pos, next - pos, kBadSector);
            }
            pos = next;
            if (tick(job) == Step::Stop) return Step::Stop;
        }
        // Continuing after the block matters for retries: failed sectors keep kBadSector, so
        // restarting the search at `from` would find them again and never end.
        from = block.end();
    }
    return Step::Go;
}

// The phases run in order: two copy passes, trimming, optional scraping, then retries. Each runs
// only while the map still holds bytes of its status, and any Stop skips the rest.
ImagingOutcome Imager::run(JobContext& job) {
    rate_.reset();
    bool go = tick(job, true) == Step::Go;
    if (go && map_.bytesWith(kNonTried) > 0) {
        job.phase(JobPhase::Other, "Copying");
        go = copyPass(job, true) == Step::Go && copyPass(job, false) == Step::Go;
    }
    if (go && map_.bytesWith(kNonTrimmed) > 0) {
        job.phase(JobPhase::Other, "Trimming");
        go = trimPass(job) == Step::Go;
    }
    if (go && settings_.scrape && map_.bytesWith(kNonScraped) > 0) {
        job.phase(JobPhase::Other, "Scraping");
        go = sectorPass(job, kNonScraped, ImagingPhase::Scraping) == Step::Go;
    }
    for (std::uint32_t i = 1; go && i <= settings_.retryPasses && map_.bytesWith(kBadSector) > 0;
         ++i) {
        pass_ = i;
        job.phase(JobPhase::Other, format("Retrying (pass %u of %u)", i, settings_.retryPasses));
        go = sectorPass(job, kBadSector, ImagingPhase::Retrying) == Step::Go;
    }
    if (go) phase_ = ImagingPhase::Finished;
    // The map as it ends, whatever ended the run; a full destination may still take the map,
    // whose previous version stays in place when it does not.
    if (Status s = saveMap(); !s && end_ != ImagingEnd::NoSpace) failWrite(s);
    publish();

    ImagingOutcome out;
    out.last = snapshot();
    // Every unfinished block, pending ones included, is merged with adjacent unfinished blocks.
    // For example, an untrimmed [100, 150) next to a bad [150, 170) becomes one bad area at 100 of
    // size 70.
    for (const auto& b : map_.blocks()) {
        if (b.status == kFinished) continue;
        if (!out.badAreas.empty() && out.badAreas.back().end() == b.pos)
            out.badAreas.back().size += b.size;
        else
            out.badAreas.push_back({b.pos, b.size, kBadSector});
    }
    const std::string where = hexPos(pos_) + " while " + imagingPhaseName(phase_);
    const std::string again = "run the same command again with the same image and map to continue";
    // A recorded failure decides the end. Otherwise the run is Complete only if no unfinished
    // bytes remain.
    if (end_) {
        out.end = *end_;
    } else {
        out.end = out.badAreas.empty() ? ImagingEnd::Complete : ImagingEnd::Unreadable;
    }
    switch (out.end) {
        case ImagingEnd::Complete:
            out.message = "Every sector was read: " + sizeText(map_.size()) + " rescued.";
            break;
        case ImagingEnd::Unreadable:
            out.message = format(
                "%s could not be read, in %zu area%s; they are zeros in the "
                "image and marked bad in the map.",
                sizeText(out.last.unreadable + out.last.pending).c_str(), out.badAreas.size(),
                out.badAreas.size() == 1 ? "" : "s");
            if (out.last.pending > 0)
                out.message += " " + sizeText(out.last.pending) +
                               " of it is still to be read sector by sector; " + again + ".";
            break;
        case ImagingEnd::Stopped:
            out.message = "Stopped at " + where + "; " + again + ".";
            break;
        case ImagingEnd::MediumGone:
            out.message = "Imaging ended at " + where + ": " + endMessage_ +
                          ". Connect the medium again and " + again + ".";
            break;
        case ImagingEnd::NoSpace: {
            const auto used = output_.allocatedBytes();
            // Need is the image size minus the space already allocated, floored at zero. An
            // unknown allocation counts as nothing, so the full size is asked for.
            const std::uint64_t need = map_.size() - std::min(map_.size(), used.value_or(0));
            out.message = "The destination is full at " + where + " (" + endMessage_ +
                          "). The image needs " + sizeText(need) +
                          " more; free that much space and " + again + ".";
            break;
        }
        case ImagingEnd::WriteFailed:
            out.message = "Imaging ended at " + where + ": " + endMessage_ + ".";
            break;
    }
    return out;
}

}  // namespace pellorin
