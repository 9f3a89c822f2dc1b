// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF and the camera raw formats built on it (CR2, NEF, ARW, PEF, DNG, ORF, RW2). The file
// reaches as far as the furthest thing its IFDs point at: strips and tiles (offsets paired
// with byte counts), the JPEG thumbnail, every out-of-line value (maker notes, XMP, ICC), the
// sub-IFDs, the Exif and GPS IFDs and the IFD chain itself. Reads are served in file order as
// the bytes stream past; what lies behind the walk is read from a retained prefix. Every IFD
// is visited once and their number is bounded, so a loop or a bogus offset ends the walk.
// What the walk checks is verified: the IFDs whose entries look like entries, and JPEG data
// (previews, thumbnails, JPEG-compressed strips and tiles, JPEGs stored as a tag's bytes) whose
// SOI stands where its offset says. Uncompressed and maker-compressed image data is only claimed,
// and only as much of it as the image's dimensions allow.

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
// JPEG starts looked at to verify strips, tiles and previews.
constexpr std::size_t kMaxProbes = 4096;
constexpr std::uint16_t kCompressionNone = 1, kCompressionOldJpeg = 6, kCompressionJpeg = 7,
                        kCompressionLossyDng = 34892;
// Room uncompressed data may take beyond width x height (tiles padded to their size, rows to
// whole bytes).
constexpr std::uint64_t kPaddingPixels = 1024, kSlackBytes = 64u << 10;
// Sides beyond this leave the bound unknown (and keep its product far inside 64 bits).
constexpr std::uint64_t kMaxSide = 1u << 20;

class TiffWalker final : public StructureWalker {
  public:
    TiffWalker(std::uint64_t limit, std::string extension)
        : StructureWalker(limit), extension_(std::move(extension)) {
        separateClaims();
        retain(kRetainedPrefix);
        want(8);
    }

  private:
    enum class Kind { IfdCount, IfdBody, Offsets, Counts, SubIfds, Make, Probe };
    struct Read {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        Kind kind = Kind::IfdCount;
        std::size_t pair = 0;  // Offsets, Counts: the pair; IfdBody: IFD number
        std::uint16_t type = 0;
        std::uint32_t count = 0;  // Probe: the bytes of the JPEG data probed
        bool operator<(const Read& o) const { return offset > o.offset; }  // a min-heap
    };
    struct Pair {
        std::vector<std::uint64_t> offsets, counts;
        bool haveOffsets = false, haveCounts = false;
        bool described = false;      // its IFD was read whole: jpeg and maxBytes are known
        bool jpeg = false;           // the data is JPEG, whose SOI can be checked
        std::uint64_t maxBytes = 0;  // uncompressed: the most the image can need; 0 unknown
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
        verifiedTo(8);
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
            case Kind::Probe:
                // JPEG data where the IFD puts it: the file holds it.
                if (r.size() >= 3 && r[0] == 0xFF && r[1] == 0xD8 && r[2] == 0xFF)
                    verifiedTo(read.offset + read.count);
                return;
        }
    }

    void setPair(std::size_t index, bool offsets, std::vector<std::uint64_t> v) {
        Pair& p = pairs_[index];
        (offsets ? p.offsets : p.counts) = std::move(v);
        (offsets ? p.haveOffsets : p.haveCounts) = true;
        settle(index);
    }

    // The data of a pair whose offsets, counts and IFD are all read: claimed as far as it is
    // plausible, JPEG starts probed.
    void settle(std::size_t index) {
        Pair& p = pairs_[index];
        if (!p.haveOffsets || !p.haveCounts || !p.described) return;
        const std::size_t n = std::min(p.offsets.size(), p.counts.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < n; ++i) total += p.counts[i];
        // Byte counts the image cannot fill: the counts are not the file's.
        if (p.maxBytes != 0 && total > p.maxBytes) return;
        for (std::size_t i = 0; i < n; ++i) {
            if (p.counts[i] == 0) continue;
            // Data past what the type can hold (a stripped raw file's offsets of all ones):
            // the pair claims nothing, the rest of the file still stands.
            if (p.offsets[i] > limit() || p.counts[i] > limit() - p.offsets[i]) {
                endsShortOfClaim();
                continue;
            }
            reach(p.offsets[i] + p.counts[i]);
            if (p.jpeg && probes_ < kMaxProbes && p.counts[i] >= 3 && p.counts[i] <= UINT32_MAX) {
                ++probes_;
                schedule({p.offsets[i], 3, Kind::Probe, index, 0,
                          static_cast<std::uint32_t>(p.counts[i])});
            }
        }
    }

    void ifd(const Read& read, ByteSpan r) {
        const std::uint32_t n = (read.length - 4) / 12;
        const bool first = ifds_ == 0;
        const TiffFields f = fields(r);
        // An IFD must look like one: most of its entries of known types. Another that does not
        // is no IFD of this file (an offset past its end, into other data) and claims nothing.
        int known = 0;
        for (std::uint32_t e = 0; e < n; ++e) {
            const auto entry = f.entry(e * kTiffEntrySize);
            if (entry && tiffTypeSize(entry->type) != 0) ++known;
        }
        if (known == 0 || static_cast<std::uint32_t>(known) * 2 < n) {
            if (first) return fail();
            return;
        }
        ++ifds_;
        reach(read.offset + read.length);
        verifiedTo(read.offset + read.length);
        std::size_t strips = SIZE_MAX, tiles = SIZE_MAX, thumb = SIZE_MAX;
        std::uint64_t width = 0, height = 0, bits = 0, samples = 1;
        std::uint16_t compression = 0;
        auto pairFor = [&](std::size_t& slot) {
            if (slot == SIZE_MAX) {
                slot = pairs_.size();
                pairs_.emplace_back();
            }
            return slot;
        };
        for (std::uint32_t e = 0; e < n; ++e) {
            const std::size_t at = e * kTiffEntrySize;
            const auto entry = f.entry(at);
            if (!entry) break;
            const std::uint16_t tag = entry->tag;
            const std::uint16_t type = entry->type;
            const std::uint32_t count = entry->count;
            const std::uint32_t size = tiffTypeSize(type);
            if (size == 0) continue;
            const std::uint64_t bytes = entry->byteSize();
            const bool inline4 = entry->isInline();
            const std::uint64_t where = inline4 ? 0 : entry->field;
            if (!inline4) reach(where + bytes);
            // A block of bytes may be a JPEG of its own (RW2's JpgFromRaw, previews in maker
            // data): where it is one, the file holds it.
            if (!inline4 && (type == 1 || type == 7) && bytes >= 3 && bytes <= UINT32_MAX &&
                probes_ < kMaxProbes) {
                ++probes_;
                schedule({where, 3, Kind::Probe, 0, 0, static_cast<std::uint32_t>(bytes)});
            }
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
            // A single inline value (the form dimensions and compression take).
            const std::uint64_t single =
                inline4 && count == 1 ? f.value(at + 8, type).value_or(0) : 0;
            switch (tag) {
                case kTiffTagImageWidth:
                    width = single;
                    break;
                case kTiffTagImageLength:
                    height = single;
                    break;
                case kTiffTagBitsPerSample:
                    // Several samples' bits lie out of line: 16 bits each bounds them.
                    bits = count == 1 ? single : 16;
                    break;
                case kTiffTagSamplesPerPixel:
                    samples = single;
                    break;
                case kTiffTagCompression:
                    compression = static_cast<std::uint16_t>(single);
                    break;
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
        const bool jpegData = compression == kCompressionOldJpeg ||
                              compression == kCompressionJpeg ||
                              compression == kCompressionLossyDng;
        std::uint64_t maxBytes = 0;
        if (compression == kCompressionNone && width != 0 && height != 0 && bits != 0 &&
            samples != 0 && width <= kMaxSide && height <= kMaxSide && bits <= 64 && samples <= 16)
            maxBytes =
                ((width + kPaddingPixels) * bits * samples + 7) / 8 * (height + kPaddingPixels) +
                kSlackBytes;
        for (const std::size_t slot : {strips, tiles, thumb}) {
            if (slot == SIZE_MAX) continue;
            Pair& p = pairs_[slot];
            p.described = true;
            p.jpeg = slot == thumb || jpegData;
            p.maxBytes = slot == thumb ? 0 : maxBytes;
        }
        for (const std::size_t slot : {strips, tiles, thumb})
            if (slot != SIZE_MAX) settle(slot);
        if (first) {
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
    std::size_t probes_ = 0;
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
