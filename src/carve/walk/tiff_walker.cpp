// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF and the camera raw formats built on it (CR2, NEF, ARW, PEF, DNG, ORF, RW2). The file
// reaches as far as the furthest thing its IFDs point at: strips and tiles (offsets paired
// with byte counts), the JPEG thumbnail, every out-of-line value (maker notes, XMP, ICC), the
// sub-IFDs, the Exif and GPS IFDs and the IFD chain itself. Reads are served in file order as
// the bytes stream past; what lies behind the walk is read from a retained prefix. Every IFD
// is visited once and their number is bounded, so a loop or a bogus offset ends the walk.

#include <algorithm>
#include <cctype>
#include <vector>

#include "carve/walk/structure_walker.h"
#include "support/tiff_ifd.h"

namespace pellorin {
namespace {

constexpr std::size_t kRetainedPrefix = 4u << 20;
constexpr std::size_t kMaxIfds = 64;
constexpr std::uint16_t kMaxEntries = 1024;
constexpr std::uint32_t kMaxArray = 1u << 18;  // values of one strip/tile/sub-IFD array

class TiffWalker final : public StructureWalker {
  public:
    TiffWalker(std::uint64_t limit, std::string extension)
        : StructureWalker(limit), extension_(std::move(extension)) {
        retain(kRetainedPrefix);
        want(8);
    }

  private:
    enum class Kind { IfdCount, IfdBody, Offsets, Counts, SubIfds, Make };
    struct Read {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        Kind kind = Kind::IfdCount;
        std::size_t pair = 0;  // Offsets, Counts: the pair; IfdBody: IFD number
        std::uint16_t type = 0;
        std::uint32_t count = 0;
        bool operator<(const Read& o) const { return offset > o.offset; }  // a min-heap
    };
    struct Pair {
        std::vector<std::uint64_t> offsets, counts;
        bool haveOffsets = false, haveCounts = false;
    };

    // The fields of one record read; each record is as long as what is read from it, so a
    // read that comes back empty reads as 0.
    TiffFields fields(ByteSpan r) const { return TiffFields(r, be_); }

    void onRecord(ByteSpan r) override {
        if (!started_) {
            started_ = true;
            return header(r);
        }
        handle(current_, r);
        next();
    }

    void header(ByteSpan r) {
        const auto h = readTiffHeader(r);
        if (!h) return fail();
        be_ = h->bigEndian;
        // 42; Olympus "RO"/"RS"; Panasonic 0x55.
        if (h->magic != 42 && h->magic != 0x4F52 && h->magic != 0x5352 && h->magic != 0x55)
            return fail();
        const std::uint32_t ifd0 = h->firstIfd;
        if (ifd0 < 8) return fail();
        far_ = 8;
        schedule({ifd0, 2, Kind::IfdCount, 0});
        next();
    }

    void schedule(Read read) {
        if (read.offset + read.length > limit()) {
            badRead_ = true;
            return;
        }
        pending_.push_back(read);
        std::push_heap(pending_.begin(), pending_.end());
    }

    void scheduleIfd(std::uint64_t offset) {
        if (offset < 8) return;
        switch (visits_.visit(offset)) {
            case IfdVisits::Visit::Seen:
                return;
            case IfdVisits::Visit::TooMany:
                badRead_ = true;
                return;
            case IfdVisits::Visit::New:
                break;
        }
        schedule({offset, 2, Kind::IfdCount, 0});
    }

    void reach(std::uint64_t end) {
        if (end > limit()) badRead_ = true;
        far_ = std::max(far_, end);
        knownTo(far_);
    }

    // Serves the pending reads in file order: those behind the walk from the retained bytes,
    // the next ahead by skipping to it.
    void next() {
        while (verdict() == WalkVerdict::Walking) {
            if (badRead_) return fail();
            if (pending_.empty()) return done();
            std::pop_heap(pending_.begin(), pending_.end());
            const Read read = pending_.back();
            pending_.pop_back();
            if (read.offset >= pos()) {
                current_ = read;
                return want(read.length, read.offset - pos());
            }
            const ByteSpan kept = retained();
            if (!fitsIn(kept.size(), read.offset, read.length)) return fail();
            handle(read, kept.subspan(static_cast<std::size_t>(read.offset), read.length));
        }
    }

    void handle(const Read& read, ByteSpan r) {
        switch (read.kind) {
            case Kind::IfdCount: {
                const std::uint16_t n = fields(r).u16(0).value_or(0);
                if (n == 0 || n > kMaxEntries) {
                    if (ifds_ == 0) return fail();
                    return;  // a bad sub-IFD: its extent stays unknown
                }
                schedule({read.offset + 2, n * 12u + 4u, Kind::IfdBody, 0});
                return;
            }
            case Kind::IfdBody:
                return ifd(read, r);
            case Kind::Offsets:
            case Kind::Counts: {
                std::vector<std::uint64_t> v;
                const std::uint32_t size = tiffTypeSize(read.type);
                const TiffFields f = fields(r);
                for (std::uint32_t i = 0; i < read.count; ++i)
                    v.push_back(f.value(std::uint64_t{i} * size, read.type).value_or(0));
                setPair(read.pair, read.kind == Kind::Offsets, std::move(v));
                return;
            }
            case Kind::SubIfds:
                for (std::uint32_t i = 0; i < read.count; ++i)
                    scheduleIfd(fields(r).u32(std::uint64_t{i} * 4).value_or(0));
                return;
            case Kind::Make:
                make_.assign(r.begin(), r.end());
                return refineType();
        }
    }

    void setPair(std::size_t index, bool offsets, std::vector<std::uint64_t> v) {
        Pair& p = pairs_[index];
        (offsets ? p.offsets : p.counts) = std::move(v);
        (offsets ? p.haveOffsets : p.haveCounts) = true;
        if (!p.haveOffsets || !p.haveCounts) return;
        for (std::size_t i = 0; i < std::min(p.offsets.size(), p.counts.size()); ++i)
            if (p.counts[i] > 0) reach(p.offsets[i] + p.counts[i]);
    }

    void ifd(const Read& read, ByteSpan r) {
        const std::uint32_t n = (read.length - 4) / 12;
        const bool first = ifds_++ == 0;
        reach(read.offset + read.length);
        std::size_t strips = SIZE_MAX, tiles = SIZE_MAX, thumb = SIZE_MAX;
        auto pairFor = [&](std::size_t& slot) {
            if (slot == SIZE_MAX) {
                slot = pairs_.size();
                pairs_.emplace_back();
            }
            return slot;
        };
        const TiffFields f = fields(r);
        int known = 0;
        for (std::uint32_t e = 0; e < n; ++e) {
            const std::size_t at = e * kTiffEntrySize;
            const auto entry = f.entry(at);
            if (!entry) break;
            const std::uint16_t tag = entry->tag;
            const std::uint16_t type = entry->type;
            const std::uint32_t count = entry->count;
            const std::uint32_t size = tiffTypeSize(type);
            if (size == 0) continue;
            ++known;
            const std::uint64_t bytes = entry->byteSize();
            const bool inline4 = entry->isInline();
            const std::uint64_t where = inline4 ? 0 : entry->field;
            if (!inline4) reach(where + bytes);
            auto values = [&](Kind kind, std::size_t pair) {
                if (count == 0 || count > kMaxArray || (type != 3 && type != 4 && type != 13))
                    return;
                if (inline4) {
                    std::vector<std::uint64_t> v;
                    for (std::uint32_t i = 0; i < count; ++i)
                        v.push_back(f.value(at + 8 + i * size, type).value_or(0));
                    if (kind == Kind::SubIfds) {
                        for (auto o : v) scheduleIfd(o);
                    } else {
                        setPair(pair, kind == Kind::Offsets, std::move(v));
                    }
                    return;
                }
                schedule({where, static_cast<std::uint32_t>(bytes), kind, pair, type, count});
            };
            switch (tag) {
                case kTiffTagStripOffsets:
                    values(Kind::Offsets, pairFor(strips));
                    break;
                case kTiffTagStripByteCounts:
                    values(Kind::Counts, pairFor(strips));
                    break;
                case kTiffTagTileOffsets:
                    values(Kind::Offsets, pairFor(tiles));
                    break;
                case kTiffTagTileByteCounts:
                    values(Kind::Counts, pairFor(tiles));
                    break;
                case kTiffTagJpegOffset:
                    values(Kind::Offsets, pairFor(thumb));
                    break;
                case kTiffTagJpegLength:
                    values(Kind::Counts, pairFor(thumb));
                    break;
                case kTiffTagSubIfds:
                    values(Kind::SubIfds, 0);
                    break;
                case kTiffTagExifIfd:
                case kTiffTagGpsIfd:
                case kTiffTagInteropIfd:
                    if (inline4 && count == 1) scheduleIfd(entry->field);
                    break;
                case kTiffTagMake:
                    if (first && type == 2 && count > 0) {
                        makeTag_ = true;
                        if (inline4)
                            make_.assign(r.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                         r.begin() + static_cast<std::ptrdiff_t>(at + 8 + count));
                        else if (count <= 64)
                            schedule({where, count, Kind::Make, 0});
                    }
                    break;
                case kTiffTagDngVersion:
                    if (first) dng_ = true;
                    break;
                default:
                    break;
            }
        }
        if (first) {
            // IFD0 must look like one: most of its entries of known types.
            if (known == 0 || static_cast<std::uint32_t>(known) * 2 < n) return fail();
            confirm();
            refineType();
        }
        scheduleIfd(f.u32(read.length - 4).value_or(0));
    }

    void done() {
        // Strips without byte counts (or the reverse): where the data ends is not known.
        for (const Pair& p : pairs_)
            if (p.haveOffsets != p.haveCounts) return fail();
        refineType();
        endAt(far_);
    }

    // Camera raw files share the TIFF header; IFD0's Make and DNGVersion tell them apart.
    void refineType() {
        if (extension_ == "cr2" || extension_ == "orf" || extension_ == "rw2") return;
        std::string make;
        for (char c : make_) {
            if (c == '\0') break;
            make += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        auto starts = [&](const char* p) { return make.rfind(p, 0) == 0; };
        std::string type;
        if (dng_)
            type = "dng";
        else if (extension_ == "tif" || extension_ == "tiff")
            type.clear();  // a camera's own TIFF stays a TIFF
        else if (starts("NIKON"))
            type = "nef";
        else if (starts("SONY"))
            type = "arw";
        else if (starts("PENTAX") || starts("RICOH") || starts("ASAHI"))
            type = "pef";
        else if (ifds_ > 0 && (!makeTag_ || !make_.empty()))
            type = "tif";  // no camera raw maker: an ordinary TIFF
        if (!type.empty()) refine(type);
    }

    std::string extension_;
    bool started_ = false;
    bool be_ = false;
    bool dng_ = false;
    bool badRead_ = false;
    bool makeTag_ = false;  // IFD0 names a maker (read now or later)
    int ifds_ = 0;
    std::uint64_t far_ = 0;
    Read current_;
    std::vector<Read> pending_;
    IfdVisits visits_{kMaxIfds};
    std::vector<Pair> pairs_;
    std::string make_;
};

}  // namespace

std::unique_ptr<StructureWalker> makeTiffWalker(std::uint64_t limit, const std::string& extension) {
    return std::make_unique<TiffWalker>(limit, extension);
}

}  // namespace pellorin
