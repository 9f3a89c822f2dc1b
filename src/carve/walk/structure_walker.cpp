// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/walk/structure_walker.h"

#include <algorithm>
#include <cctype>

#include "carve/signature_file.h"

namespace pellorin {

// Splits each buffer between three demands set by the walker: bytes to skip, a fixed-size record
// for onRecord, or free scanning through onScan; pos_ counts every byte consumed, so it is always
// the file offset of p.
WalkVerdict StructureWalker::feed(ByteSpan bytes) {
    if (verdict_ != WalkVerdict::Walking) return verdict_;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // The prefix grows only while it holds every byte seen so far, so it stays an unbroken copy of
    // the file's first retain_ bytes.
    if (prefix_.size() < retain_ && pos_ == prefix_.size()) {
        const std::size_t keep = std::min(n, retain_ - prefix_.size());
        prefix_.insert(prefix_.end(), p, p + keep);
    }
    while (n > 0 && verdict_ == WalkVerdict::Walking) {
        if (skip_ > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
            skip_ -= k;
            pos_ += k;
            p += k;
            n -= k;
            continue;
        }
        if (want_ > 0) {
            // A record wholly inside this buffer is handed over in place, pointing into the
            // caller's bytes, with no copy; the span is valid only during onRecord.
            if (hold_.empty() && n >= want_) {
                const std::size_t w = want_;
                want_ = 0;
                pos_ += w;
                p += w;
                n -= w;
                onRecord(ByteSpan(p - w, w));
                continue;
            }
            const std::size_t k = std::min(want_ - hold_.size(), n);
            hold_.insert(hold_.end(), p, p + k);
            pos_ += k;
            p += k;
            n -= k;
            if (hold_.size() == want_) {
                want_ = 0;
                // The record is moved out of hold_ before the callback, so a want() made inside
                // onRecord starts with an empty hold_ while this record stays readable.
                std::vector<std::uint8_t> record;
                record.swap(hold_);
                onRecord(ByteSpan(record.data(), record.size()));
            }
            continue;
        }
        if (scanning_) {
            // Clamping to n keeps a scanner that over-reports from moving p past the buffer.
            const std::size_t used = std::min(onScan(p, n), n);
            pos_ += used;
            p += used;
            n -= used;
            // A scan that takes nothing and asks for nothing else would never move on.
            if (used == 0 && scanning_ && want_ == 0 && skip_ == 0) fail();
            continue;
        }
        fail();  // the walker asked for nothing: a walker fault, never a file
    }
    // The limit is checked after consuming: with limit 1000, a walk still going at pos_ 1200
    // fails, as Broken if confirmed, else Invalid.
    if (verdict_ == WalkVerdict::Walking && pos_ > limit_) fail();
    return verdict_;
}

void StructureWalker::finish() {
    if (verdict_ != WalkVerdict::Walking) return;
    onFinish();
    // Reaching the end of data with no end found and no failure counts as a failure.
    if (verdict_ == WalkVerdict::Walking) fail();
}

// Ended gives its end, Invalid or Broken give 0; while walking, a trusted walk also counts every
// byte passed, e.g. pos_ 4096 and known_ 0 give 4096.
std::uint64_t StructureWalker::extent() const {
    if (verdict_ == WalkVerdict::Ended) return end_;
    if (verdict_ != WalkVerdict::Walking) return 0;
    return trustWalk_ ? std::max(pos_, known_) : known_;
}

std::uint64_t StructureWalker::verified() const {
    const std::uint64_t reach = extent();
    return separate_ ? std::min(verified_, reach) : reach;
}

// An ended walk needs coverage only up to its end: with end_ 500, holdsFor(800) asks for
// verified() of at least 500.
bool StructureWalker::holdsFor(std::uint64_t bytes) const {
    if (!confirmed_) return false;
    if (verdict_ == WalkVerdict::Ended) return verified() >= std::min(bytes, end_);
    return verdict_ == WalkVerdict::Walking && verified() >= bytes;
}

// Testing skipFirst alone first keeps the sum from wrapping; e.g. limit 100, pos_ 90, skip 4 and n
// 8 reach 102 and fail.
void StructureWalker::want(std::size_t n, std::uint64_t skipFirst) {
    if (n == 0 || n > kMaxRecord || skipFirst > limit_ || pos_ + skipFirst + n > limit_) {
        fail();
        return;
    }
    skip_ = skipFirst;
    want_ = n;
    scanning_ = false;
}

void StructureWalker::scan(std::uint64_t skipFirst) {
    if (skipFirst > limit_ || pos_ + skipFirst > limit_) {
        fail();
        return;
    }
    skip_ = skipFirst;
    want_ = 0;
    scanning_ = true;
}

// Ending also confirms, and once the verdict leaves Walking, every later endAt or fail is ignored,
// so the first verdict stands.
void StructureWalker::endAt(std::uint64_t length) {
    if (verdict_ != WalkVerdict::Walking) return;
    if (length > limit_) {
        fail();
        return;
    }
    confirmed_ = true;
    end_ = length;
    verdict_ = WalkVerdict::Ended;
}

// A failure after confirm() means a real but damaged file (Broken); before it, not this format at
// all (Invalid).
void StructureWalker::fail() {
    if (verdict_ != WalkVerdict::Walking) return;
    verdict_ = confirmed_ ? WalkVerdict::Broken : WalkVerdict::Invalid;
}

std::unique_ptr<StructureWalker> makeStructureWalker(const std::string& extension,
                                                     std::uint64_t limit,
                                                     std::int32_t signatureOffset) {
    // Extensions match case-insensitively and exactly; an unknown one gives nullptr.
    std::string e = extension;
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return e == n; });
    };
    if (is({"jpg", "jpeg", "jpe", "jfif"})) return makeJpegWalker(limit);
    if (is({"png"})) return makePngWalker(limit);
    if (is({"gif"})) return makeGifWalker(limit);
    if (is({"bmp"})) return makeBmpWalker(limit);
    if (is({"tif", "tiff", "nef", "nrw", "arw", "sr2", "pef", "dng", "cr2", "orf", "rw2"}))
        return makeTiffWalker(limit, e);
    if (is({"mp4", "mov", "3gp", "3g2", "m4v", "m4a", "m4b", "heic", "heif", "avif", "cr3"}))
        return makeIsoBoxWalker(limit);
    if (is({"avi", "wav", "webp"})) return makeRiffWalker(limit);
    if (is({"pdf"})) return makePdfWalker(limit);
    if (is({"zip", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub"}))
        return makeZipWalker(limit);
    if (is({"mrw"})) return makeMrwWalker(limit);
    if (is({"x3f"})) return makeX3fWalker(limit);
    if (is({"raf"})) return makeRafWalker(limit);
    if (is({"crw"})) return makeCrwWalker(limit);
    if (is({"doc", "xls", "ppt", "msi"})) return makeOle2Walker(limit);
    if (is({"ts", "mts", "m2ts"}))
        return makeTransportStreamWalker(limit, signatureOffset == 5 ? 192 : 188);
    return nullptr;
}

// The record's maximum size becomes the walk limit, and its signature offset picks the
// transport-stream packet size.
std::unique_ptr<StructureWalker> makeStructureWalker(const FileType1& record) {
    return makeStructureWalker(record.bareExtension(), record.maxSizeBytes(), record.offset);
}

}  // namespace pellorin
