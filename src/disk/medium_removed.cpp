// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/medium_removed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace pellorin {

namespace {

// Errors that say the device itself is gone, whatever a probe would find: a probe may still be
// served from the page cache of a device that no longer answers.
bool deviceGoneErrno(int e) {
    return e == ENODEV || e == ENXIO || e == ENOMEDIUM || e == ENOTCONN;
}

}  // namespace

MediumReadPolicy::MediumReadPolicy(JobContext& job, SourceOpener* opener, MediumState* medium)
    : job_(job),
      opener_(opener),
      medium_(medium ? medium : &own_),
      settings_(medium_->settings),
      skipSize_(std::max<std::uint64_t>(1, settings_.firstSkip)) {}

MediumReadPolicy::~MediumReadPolicy() {
    // Skipped areas nobody came back to were never read: they count as unreadable.
    try {
        for (const auto& s : skipped_) medium_->unreadable.add(s.first, s.count);
        if (!skipped_.empty()) job_.unreadableSectors(medium_->unreadable.sectorCount());
    } catch (...) {
    }
}

void MediumReadPolicy::pause() {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.retryPauseMs);
    while (std::chrono::steady_clock::now() < until && !job_.stopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void MediumReadPolicy::markUnreadable(std::uint64_t first, std::uint64_t count, Outcome& out,
                                      bool failedHere) {
    medium_->unreadable.add(first, count);
    zeroFilled_.add(first, count);
    out.unreadable += count;
    job_.unreadableSectors(medium_->unreadable.sectorCount());
    // Areas of a ddrescue map were not tried: they say nothing about the sectors after them.
    if (!failedHere) return;
    consecutive_ += count;
    if (!revisiting_ && consecutive_ >= settings_.skipAfterFailures) {
        // A run of failures: pass over the next area, a larger one each time.
        skipUntil_ = first + count + skipSize_;
        skipSize_ = std::min(skipSize_ * 2, std::max<std::uint64_t>(1, settings_.maxSkip));
        consecutive_ = 0;
    }
}

void MediumReadPolicy::markGood(std::uint64_t first, std::uint64_t count) {
    consecutive_ = 0;
    skipSize_ = std::max<std::uint64_t>(1, settings_.firstSkip);
    haveGood_ = true;
    lastGood_ = first;
    unattendedLeft_ = settings_.unattendedRetries;
    if (revisiting_) zeroFilled_.remove(first, count);
}

bool MediumReadPolicy::mediumAnswers(SectorReader& reader, const Error& error,
                                     std::uint64_t failed) {
    if (deviceGoneErrno(error.sysErrno)) return false;
    // A detached device reports size 0 or fails the query; a truncated image its new size.
    auto size = reader.source().currentSizeBytes();
    if (!size || *size < reader.sizeBytes()) return false;
    // A sector elsewhere still reads: the medium is there and this area is bad.
    std::uint8_t probe[kSectorSize];
    std::vector<std::uint64_t> candidates;
    if (haveGood_) candidates.push_back(lastGood_);
    candidates.push_back(0);
    if (reader.totalSectors() > 0) candidates.push_back(reader.totalSectors() - 1);
    for (std::uint64_t c : candidates) {
        if (c == failed || medium_->knownUnreadable.countIn(c, 1)) continue;
        if (reader.readFull(c, MutableByteSpan(probe, kSectorSize))) {
            if (!haveGood_) {
                haveGood_ = true;
                lastGood_ = c;
            }
            return true;
        }
    }
    return false;
}

MediumReadPolicy::Gone MediumReadPolicy::mediumGone(SectorReader& reader, std::uint64_t sector,
                                                    std::uint64_t rangeEnd) {
    // Within the last chunk of the range the area is given up without a question.
    const std::uint64_t left = rangeEnd > sector ? rangeEnd - sector : 0;
    if (left <= kChunkSectors) return Gone::GiveUp;
    if (retryAlways_) {
        // Bounded: once an area has had its tries and the medium still does not answer, the
        // rest of the job is given up without reading, so a vanished device is not read area by
        // area (and the skipped ones again) to the end of the range.
        if (unattendedLeft_ == 0) {
            medium_->markGone(sector);
            givenUp_ = true;
            return Gone::GiveUp;
        }
        --unattendedLeft_;
        pause();
        if (job_.stopRequested()) {
            medium_->markGone(sector);
            return Gone::Cancel;
        }
    } else {
        const MediumRemovedAnswer answer = job_.decisions().mediumRemoved(reader.path());
        if (answer.action == MediumRemovedAction::CancelSearching) {
            medium_->markGone(sector);
            job_.requestStop();
            return Gone::Cancel;
        }
        if (answer.applyUntilDone) {
            retryAlways_ = true;
            unattendedLeft_ = settings_.unattendedRetries;
        }
    }
    if (opener_) {
        auto reopened = opener_->open(reader.path());
        if (reopened) reader.replaceSource(std::move(reopened.value()));
    }
    return Gone::Retry;
}

MediumReadPolicy::Outcome MediumReadPolicy::readArea(SectorReader& reader, std::uint64_t sector,
                                                     MutableByteSpan buffer,
                                                     std::uint64_t rangeEnd) {
    Outcome out;
    // Pieces still to read, the lowest on top, so failures are met in sector order.
    std::vector<SectorSpan> pending{{sector, buffer.size() / kSectorSize}};
    std::uint32_t tries = 0;
    auto span = [&](const SectorSpan& p) {
        return buffer.subspan(static_cast<std::size_t>(p.first - sector) * kSectorSize,
                              static_cast<std::size_t>(p.count) * kSectorSize);
    };
    // What is left unread when the job stops holds zeros, never a former chunk's bytes.
    auto zeroPending = [&] {
        for (const SectorSpan& p : pending) std::fill(span(p).begin(), span(p).end(), 0);
    };
    while (!pending.empty()) {
        if (job_.stopRequested()) {
            zeroPending();
            out.cancelled = true;
            return out;
        }
        SectorSpan piece = pending.back();
        pending.pop_back();
        if (givenUp_) {
            std::fill(span(piece).begin(), span(piece).end(), 0);
            markUnreadable(piece.first, piece.count, out, false);
            continue;
        }
        if (!revisiting_ && piece.first < skipUntil_) {
            const std::uint64_t n = std::min(piece.count, skipUntil_ - piece.first);
            std::fill_n(span(piece).begin(), n * kSectorSize, 0);
            if (!skipped_.empty() && skipped_.back().end() == piece.first)
                skipped_.back().count += n;
            else
                skipped_.push_back({piece.first, n});
            zeroFilled_.add(piece.first, n);
            out.skipped += n;
            if (n < piece.count) pending.push_back({piece.first + n, piece.count - n});
            continue;
        }
        auto got = reader.read(piece.first, span(piece));
        if (got && *got == piece.count * kSectorSize) {
            markGood(piece.first, piece.count);
            tries = 0;
            continue;
        }
        Error error = got ? makeError(ErrorKind::Io, "short read") : got.error();
        if (!got && (error.kind == ErrorKind::OutOfRange || error.kind == ErrorKind::Unsupported)) {
            // Refused before reading (past the scanned range): nothing about the medium.
            std::fill(span(piece).begin(), span(piece).end(), 0);
            continue;
        }
        if (got) {
            // A short read inside the medium's size as opened: the rest is the failed part.
            const std::uint64_t whole = *got / kSectorSize;
            if (whole > 0) {
                markGood(piece.first, whole);
                pending.push_back({piece.first + whole, piece.count - whole});
                continue;
            }
        }
        if (!mediumAnswers(reader, error, piece.first)) {
            switch (mediumGone(reader, piece.first, rangeEnd)) {
                case Gone::Retry:
                    pending.push_back(piece);
                    continue;
                case Gone::Cancel:
                    std::fill(span(piece).begin(), span(piece).end(), 0);
                    zeroPending();
                    out.cancelled = true;
                    return out;
                case Gone::GiveUp:
                    std::fill(span(piece).begin(), span(piece).end(), 0);
                    markUnreadable(piece.first, piece.count, out, true);
                    continue;
            }
        }
        // The medium answers: a bad area. Halve it down to single sectors.
        if (piece.count > 1) {
            const std::uint64_t half = piece.count / 2;
            pending.push_back({piece.first + half, piece.count - half});
            pending.push_back({piece.first, half});
            continue;
        }
        if (++tries < std::max<std::uint32_t>(1, settings_.triesPerSector)) {
            pending.push_back(piece);
            continue;
        }
        tries = 0;
        std::fill(span(piece).begin(), span(piece).end(), 0);
        markUnreadable(piece.first, 1, out, true);
    }
    return out;
}

MediumReadPolicy::Outcome MediumReadPolicy::read(SectorReader& reader, std::uint64_t sector,
                                                 MutableByteSpan buffer, std::uint64_t rangeEnd) {
    Outcome out;
    // Every byte of the buffer is either read from the medium or set to zero below; the reads
    // themselves are not preceded by a fill (that cost a tenth of a search from the page cache).
    if (job_.stopRequested()) {
        std::fill(buffer.begin(), buffer.end(), 0);
        out.cancelled = true;
        return out;
    }
    const std::uint64_t total = reader.totalSectors();
    const std::uint64_t wanted = buffer.size() / kSectorSize;
    // Only the sectors inside the medium are read; past its end the buffer holds zeros.
    const std::uint64_t inside = sector < total ? std::min(wanted, total - sector) : 0;
    out.bytes = static_cast<std::size_t>(inside) * kSectorSize;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(out.bytes), buffer.end(), 0);
    const BadSectorMap& known = medium_->knownUnreadable;
    for (std::uint64_t pos = 0; pos < inside;) {
        const std::uint64_t at = sector + pos;
        std::uint64_t len = inside - pos;
        const SectorSpan bad = known.runAtOrAfter(at);
        if (bad.count > 0 && bad.first <= at) {
            // Areas a ddrescue map does not mark finished are not read at all.
            len = std::min(len, bad.end() - at);
            const auto area = buffer.subspan(static_cast<std::size_t>(pos) * kSectorSize,
                                             static_cast<std::size_t>(len) * kSectorSize);
            std::fill(area.begin(), area.end(), 0);
            markUnreadable(at, len, out, false);
            pos += len;
            continue;
        }
        if (bad.count > 0) len = std::min(len, bad.first - at);
        Outcome part = readArea(reader, at,
                                buffer.subspan(static_cast<std::size_t>(pos) * kSectorSize,
                                               static_cast<std::size_t>(len) * kSectorSize),
                                rangeEnd);
        out.unreadable += part.unreadable;
        out.skipped += part.skipped;
        pos += len;
        if (part.cancelled) {
            const auto rest =
                buffer.subspan(static_cast<std::size_t>(pos) * kSectorSize,
                               out.bytes - static_cast<std::size_t>(pos) * kSectorSize);
            std::fill(rest.begin(), rest.end(), 0);
            out.cancelled = true;
            return out;
        }
    }
    return out;
}

std::optional<SectorReader> MediumReadPolicy::open(const std::string& drivePath,
                                                   const SectorAccessState* access,
                                                   std::uint64_t firstSector) {
    std::uint32_t unattended = settings_.unattendedRetries;
    for (;;) {
        if (job_.stopRequested()) return std::nullopt;
        if (opener_) {
            auto opened = SectorReader::open(*opener_, drivePath, access);
            if (opened) return std::move(opened.value());
        }
        if (retryAlways_) {
            if (unattended-- == 0) {
                medium_->markGone(firstSector);
                return std::nullopt;
            }
            pause();
            continue;
        }
        const MediumRemovedAnswer answer = job_.decisions().mediumRemoved(drivePath);
        if (answer.action == MediumRemovedAction::CancelSearching || !opener_) {
            medium_->markGone(firstSector);
            job_.requestStop();
            return std::nullopt;
        }
        if (answer.applyUntilDone) retryAlways_ = true;
    }
}

MediumReadPolicy::AfterFailure MediumReadPolicy::afterFailedRead(SectorReader& reader,
                                                                 const Error& error,
                                                                 std::uint64_t sector,
                                                                 std::uint64_t rangeEnd) {
    if (error.kind == ErrorKind::OutOfRange || error.kind == ErrorKind::Unsupported)
        return AfterFailure::Skip;
    if (givenUp_ || mediumAnswers(reader, error, sector)) return AfterFailure::Skip;
    switch (mediumGone(reader, sector, rangeEnd)) {
        case Gone::Retry:
            return AfterFailure::Retry;
        case Gone::Cancel:
            return AfterFailure::Cancel;
        case Gone::GiveUp:
            break;
    }
    return AfterFailure::Skip;
}

std::vector<SectorSpan> MediumReadPolicy::takeSkipped() {
    std::vector<SectorSpan> s;
    s.swap(skipped_);
    return s;
}

bool MediumReadPolicy::revisitSkipped(SectorReader& reader, std::size_t pieceSectors,
                                      const std::function<void(std::uint64_t, ByteSpan)>& visit) {
    const std::vector<SectorSpan> areas = takeSkipped();
    if (areas.empty()) return !job_.stopRequested();
    pieceSectors = std::max<std::size_t>(1, pieceSectors);
    std::vector<std::uint8_t> buf(pieceSectors * kSectorSize);
    revisiting_ = true;
    bool ok = true;
    for (std::size_t i = 0; i < areas.size() && ok; ++i) {
        for (std::uint64_t s = areas[i].first; s < areas[i].end();) {
            const std::uint64_t n = std::min<std::uint64_t>(pieceSectors, areas[i].end() - s);
            MutableByteSpan span(buf.data(), static_cast<std::size_t>(n) * kSectorSize);
            Outcome o = read(reader, s, span);
            if (o.cancelled) {
                // What is left was never read again: it stays unreadable.
                medium_->unreadable.add(s, areas[i].end() - s);
                for (std::size_t j = i + 1; j < areas.size(); ++j)
                    medium_->unreadable.add(areas[j].first, areas[j].count);
                ok = false;
                break;
            }
            visit(s, ByteSpan(span.data(), o.bytes));
            s += n;
        }
    }
    revisiting_ = false;
    return ok;
}

}  // namespace pellorin
