// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG: SOI, then marker segments with 16-bit big-endian lengths, entropy-coded data after
// each SOS (0xFF is followed there by 0x00 stuffing, RST0-7, or the next marker), and EOI.
// Segments are skipped by their length, so the Exif thumbnail inside APP1 (a whole inner
// SOI...EOI) never ends the file; progressive images have a DHT/SOS after each scan. A
// Multi-Picture (APP2 "MPF") index names further images stored after the first EOI: each is
// walked as a JPEG of its own where the index says, and the pictures end after the last one
// that is there (an index that points elsewhere claims nothing). After those, a motion photo's
// video (sized by its XMP) and a phone's trailer directory are taken when their own structure
// holds; anything else after the end of image stays out.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "carve/walk/jpeg_trailers.h"
#include "carve/walk/structure_walker.h"
#include "support/tiff_ifd.h"

namespace pellorin {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::string_view kXmpNamespace{"http://ns.adobe.com/xap/1.0/\0", 29};
// How far past the image a trailer directory is looked for (a motion video lies before it).
constexpr std::uint64_t kTrailerReach = 128ull << 20;
constexpr std::string_view kTrailerHead = "SEFH";
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::size_t kMpEntryBytes = 16;
// Further images of a Multi-Picture file follow one another; a writer may pad between them, by
// far less than this.
constexpr std::uint64_t kMaxMpGap = 64 << 10;

bool isFrame(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that carry a length: frames, tables, DNL/DRI/DHP/EXP, APPn, COM, SOS.
bool hasLength(std::uint8_t m) {
    return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xDF) || (m >= 0xE0 && m <= 0xEF) ||
           m == 0xFE;
}

class JpegWalker final : public StructureWalker {
  public:
    explicit JpegWalker(std::uint64_t limit) : StructureWalker(limit) {
        trustWalk();
        want(2);
    }

  private:
    enum class Step {
        Soi,
        Marker,
        Fill,
        Length,
        Mpf,
        MpSoi,  // where the index puts a further image
        App1Head,
        Xmp,
        // After the end of image:
        TrailerPeek,  // 8 bytes where a trailer block or the video may start
        BlockName,    // the trailer block's name
        Box,          // a top-level box header of the video
        LargeBox,     // its 64-bit size
        TrailerScan,  // looking for the trailer directory
        TrailerCount,
        TrailerDir,
        AfcpEntries,  // an AXS! trailer's entries
        AfcpFooter,
        IptcScan,  // IPTC records after the image, and what they are wrapped in
    };

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Soi:
                if (r[0] != 0xFF || r[1] != kSoi) return fail();
                step_ = Step::Marker;
                return want(2);
            case Step::MpSoi:
                // The next image of the index is not where it says: the pictures end before.
                if (r[0] != 0xFF || r[1] != kSoi) return afterPictures(pos());
                inMpImage_ = true;
                sawFrame_ = sawScan_ = false;
                step_ = Step::Marker;
                return want(2);
            case Step::Marker:
                if (r[0] != 0xFF) return broke();
                if (r[1] == 0xFF) {
                    step_ = Step::Fill;
                    return want(1);
                }
                return onMarker(r[1]);
            case Step::Fill:
                if (r[0] == 0xFF) return want(1);
                return onMarker(r[0]);
            case Step::Length: {
                const std::uint16_t len = be16(r, 0);
                if (len < 2) return broke();
                const std::size_t body = len - 2u;
                ++segments_;
                if (marker_ == kSos) {
                    sawScan_ = true;
                    return scan(body);
                }
                if (marker_ == kApp2 && body >= 8 && mpImages_.empty() && !sawScan_ &&
                    !inMpImage_) {
                    step_ = Step::Mpf;
                    return want(body);
                }
                if (marker_ == kApp1 && body > kXmpNamespace.size() && !motion_ && !sawScan_ &&
                    !inMpImage_) {
                    step_ = Step::App1Head;
                    appBody_ = body;
                    return want(kXmpNamespace.size());
                }
                step_ = Step::Marker;
                return want(2, body);
            }
            case Step::Mpf:
                readMpf(r);
                step_ = Step::Marker;
                return want(2);
            case Step::App1Head:
                if (bytesEqual(r, 0, kXmpNamespace)) {
                    step_ = Step::Xmp;
                    return want(appBody_ - kXmpNamespace.size());
                }
                step_ = Step::Marker;
                return want(2, appBody_ - kXmpNamespace.size());
            case Step::Xmp:
                motion_ = motionVideoFromXmp(
                    std::string_view(reinterpret_cast<const char*>(r.data()), r.size()));
                step_ = Step::Marker;
                return want(2);
            default:
                return onTrailerRecord(r);
        }
    }

    void onMarker(std::uint8_t m) {
        if (m == kEoi) return sawScan_ ? imageEnd(pos()) : broke();
        if (!hasLength(m)) return broke();  // SOI again, RSTn outside a scan, reserved codes
        if (m == kSos && !sawFrame_) return broke();
        if (isFrame(m)) sawFrame_ = true;
        // The first segment parsed and a good marker after it: the bytes are a JPEG.
        if (segments_ >= 1) confirm();
        marker_ = m;
        step_ = Step::Length;
        want(2);
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        if (step_ == Step::TrailerScan) return scanTrailer(data, size);
        if (step_ == Step::IptcScan) return scanIptcTrailer(data, size);
        std::size_t i = 0;
        if (pendingFf_) {
            pendingFf_ = false;
            // A run of fill bytes: the 0xFF at data[0] is the one that counts.
            if (data[0] != 0xFF) {
                const std::size_t used = follow(data[0], 1);
                if (used) return used;
                i = 1;
            }
        }
        while (i < size) {
            const void* hit = std::memchr(data + i, 0xFF, size - i);
            if (!hit) return size;
            const std::size_t j =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            if (j + 1 == size) {
                pendingFf_ = true;
                return size;
            }
            const std::size_t used = follow(data[j + 1], j + 2);
            if (used) return used;
            i = data[j + 1] == 0xFF ? j + 1 : j + 2;
        }
        return size;
    }

    // The byte after a 0xFF in entropy-coded data, which ends `used` bytes into the current
    // scan buffer. Returns 0 to go on scanning, else the bytes used up to the marker.
    std::size_t follow(std::uint8_t b, std::size_t used) {
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7) || b == 0xFF) return 0;
        if (b == kEoi) {
            imageEnd(pos() + used);
            return used;
        }
        onMarker(b);
        return used;
    }

    // An image ends just before `at` (where the walk stands once the EOI is taken; in a scan,
    // pos() lags behind). Where the index names a further image shortly after, that one is
    // walked next.
    void imageEnd(std::uint64_t at) {
        if (!inMpImage_) imageEnd_ = at;
        photoEnd_ = at;
        while (nextMp_ < mpImages_.size() && mpImages_[nextMp_] < at) ++nextMp_;
        if (nextMp_ < mpImages_.size()) {
            const std::uint64_t start = mpImages_[nextMp_++];
            if (start - at <= kMaxMpGap && start + 2 <= limit()) {
                step_ = Step::MpSoi;
                return want(2, start - at);
            }
        }
        afterPictures(at);
    }

    // The structure stops parsing: inside a further image of a Multi-Picture file the file
    // ends after the images before it.
    void broke() {
        if (inMpImage_) return endAt(photoEnd_);
        fail();
    }

    // The photo and its further pictures end at photoEnd_; the walk stands at `at`.
    void afterPictures(std::uint64_t at) {
        inMpImage_ = false;
        // A motion photo's directory counts from the first end of image; a trailer starts after
        // the further pictures.
        trailerAt_ = photoEnd_;
        if (!fits(trailerAt_, 8) || trailerAt_ < at) return endAt(photoEnd_);
        claimsFrom(photoEnd_);
        step_ = Step::TrailerPeek;
        // `at` is where the walk stands once the EOI is taken (in a scan, pos() lags behind).
        want(8, trailerAt_ - at);
    }

    // Nothing after the photo is its own: the file is the photo (and its further pictures).
    void photoOnly() { endAt(photoEnd_); }

    bool fits(std::uint64_t at, std::uint64_t n) const {
        return at >= pos() && n <= limit() && at <= limit() - n;
    }

    void onFinish() override {
        // The bytes ran out after the photo, in a further picture or while a trailer was being
        // followed.
        if (step_ == Step::IptcScan) return iptcTrailerDone();
        if (imageEnd_ != 0) return photoOnly();
        fail();
    }

    void onTrailerRecord(ByteSpan r) {
        switch (step_) {
            case Step::TrailerPeek:
                if (!motion_ && bytesEqual(r, 0, kAfcpMagic)) return afcpHead(r);
                if (!motion_ && (r[0] == kIptcTag || (r[0] == 0 && r[1] == kIptcTag)))
                    return iptcTrailer(r);
                if (auto n = trailerBlockNameLength(r); n && fits(pos(), *n)) {
                    step_ = Step::BlockName;
                    return want(*n);
                }
                if (!motion_) return photoOnly();
                return startVideo(r, imageEnd_ + motion_->offset);
            case Step::BlockName:
                if (!trailerBlockNameValid(r)) {
                    if (!motion_) return photoOnly();
                    // Not a trailer block after all: the video may still start where it says.
                    return startVideo({}, imageEnd_ + motion_->offset);
                }
                blocksFrom_ = trailerAt_;
                if (!motion_) return scanForDirectory();
                return startVideo({}, std::max(pos(), imageEnd_ + motion_->offset));
            case Step::Box:
                return onBox(be32(r, 0),
                             std::string_view(reinterpret_cast<const char*>(r.data()) + 4, 4), 8);
            case Step::LargeBox:
                return onBoxSize(be64(r, 0), 16);
            case Step::TrailerCount: {
                const std::uint32_t count = le32(r, 4);
                if (count == 0 || count > kMaxTrailerEntries || !fits(pos(), 12ull * count + 8))
                    return scanForDirectory();
                entries_ = count;
                step_ = Step::TrailerDir;
                return want(12ull * count + 8);
            }
            case Step::TrailerDir: {
                const std::size_t n = std::size_t{entries_} * 12;
                const bool footer = le32(r, n) == n + 12 && bytesEqual(r, n + 4, "SEFT");
                if (footer && trailerDirectoryHolds(r.first(n), entries_, dirAt_ - blocksFrom_)) {
                    verifiedTo(pos());
                    return endAt(pos());
                }
                return scanForDirectory();
            }
            case Step::AfcpEntries: {
                const auto end = afcpDataEnd(r.subspan(4), afcpEntries_, pos());
                if (!end || !fits(*end, kAfcpFooterBytes)) return photoOnly();
                step_ = Step::AfcpFooter;
                return want(kAfcpFooterBytes, *end - pos());
            }
            case Step::AfcpFooter:
                if (!bytesEqual(r, 0, kAfcpMagic) || be32(r, 4) != trailerAt_) return photoOnly();
                verifiedTo(pos());
                return endAt(pos());
            default:
                return fail();
        }
    }

    // "AXS!", a version and an entry count, four reserved bytes, then the entries; the 8 bytes
    // read hold the count.
    void afcpHead(ByteSpan r) {
        const std::uint32_t count = be16(r, 6);
        const std::uint64_t rest = 4 + std::uint64_t{kAfcpEntryBytes} * count;
        if (count == 0 || count > kMaxAfcpEntries || !fits(pos(), rest)) return photoOnly();
        afcpEntries_ = count;
        step_ = Step::AfcpEntries;
        want(static_cast<std::size_t>(rest));
    }

    // IPTC records after the image: the 8 bytes read are taken first, then the walk scans on.
    void iptcTrailer(ByteSpan r) {
        iptc_ = IptcTrailerScan(trailerAt_, r[0] == 0 ? 1 : 0);
        step_ = Step::IptcScan;
        for (std::size_t i = 0; i < r.size(); ++i)
            if (takeIptcByte(r[i], trailerAt_ + i)) return;
        scan();
    }

    std::size_t scanIptcTrailer(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            if (takeIptcByte(data[i], pos() + i)) return i + 1;
        return size;
    }

    // True once the trailer's end is known.
    bool takeIptcByte(std::uint8_t b, std::uint64_t at) {
        switch (iptc_.take(b, at)) {
            case IptcTrailerScan::Verdict::Going:
                if (at + 1 <= limit()) return false;
                iptcTrailerDone();
                return true;
            case IptcTrailerScan::Verdict::Ended:
                verifiedTo(iptc_.end());
                endAt(iptc_.end());
                return true;
            case IptcTrailerScan::Verdict::Done:
                iptcTrailerDone();
                return true;
        }
        return true;
    }

    // No record follows within reach (or the bytes ran out): the records found so far are the
    // trailer, and without any nothing after the photo is its own.
    void iptcTrailerDone() {
        if (iptc_.end() == 0) return photoOnly();
        verifiedTo(iptc_.end());
        endAt(iptc_.end());
    }

    // The video's first box header is `head` when it was read already at `at`, else it is
    // read there.
    void startVideo(ByteSpan head, std::uint64_t at) {
        videoStart_ = at;
        videoEnd_ = at + motion_->length;
        if (videoEnd_ < at || videoEnd_ > limit()) return photoOnly();
        knownTo(videoEnd_);
        if (!head.empty() && at == pos() - head.size()) {
            boxStart_ = at;
            step_ = Step::Box;
            return onRecord(head);
        }
        if (!fits(at, 8)) return photoOnly();
        nextBox(at);
    }

    void nextBox(std::uint64_t at) {
        boxStart_ = at;
        step_ = Step::Box;
        want(8, at - pos());
    }

    void onBox(std::uint32_t size, std::string_view type, std::uint64_t header) {
        for (char c : type)
            if (c < 0x20 || c > 0x7E) return photoOnly();
        // The video opens with its file type or its movie box, as cameras write them.
        if (boxStart_ == videoStart_ && type != "ftyp" && type != "moov" && type != "wide" &&
            type != "mdat")
            return photoOnly();
        if (type == "moov") sawMovie_ = true;
        if (size == 1) {
            if (!fits(pos(), 8)) return photoOnly();
            step_ = Step::LargeBox;
            return want(8);
        }
        // Size 0 runs to the end of the file: here the end the directory gives the video.
        onBoxSize(size == 0 ? videoEnd_ - boxStart_ : size, header);
    }

    void onBoxSize(std::uint64_t size, std::uint64_t header) {
        if (size < header || size > videoEnd_ - boxStart_) return photoOnly();
        const std::uint64_t end = boxStart_ + size;
        if (end < videoEnd_) {
            if (!fits(end, 8)) return photoOnly();
            return nextBox(end);
        }
        // The boxes fill the length the directory gives exactly.
        if (!sawMovie_) return photoOnly();
        if (blocksFrom_ != 0) {
            // The video is a block of the trailer; its directory follows.
            if (!fits(end, 0)) return photoOnly();
            skipTo_ = end;
            return scanForDirectory();
        }
        verifiedTo(end);
        endAt(end);
    }

    void scanForDirectory() {
        step_ = Step::TrailerScan;
        matched_ = 0;
        const std::uint64_t from = std::max(pos(), skipTo_);
        if (from > limit()) return photoOnly();
        scan(from - pos());
    }

    // Looks for the directory's head; a trailer that has none within reach is no trailer.
    std::size_t scanTrailer(const std::uint8_t* data, std::size_t size) {
        const std::uint64_t reach = std::min(limit(), blocksFrom_ + kTrailerReach);
        if (pos() >= reach) {
            photoOnly();
            return size;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, reach - pos()));
        std::size_t i = 0;
        // A head begun at the end of the bytes before.
        while (matched_ > 0 && i < n) {
            if (data[i] != static_cast<std::uint8_t>(kTrailerHead[matched_])) {
                matched_ = 0;
                break;
            }
            ++i;
            if (++matched_ == kTrailerHead.size()) return directoryAt(i);
        }
        while (i < n) {
            const void* hit = std::memchr(data + i, kTrailerHead[0], n - i);
            if (!hit) break;
            const std::size_t j =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            std::size_t k = 1;
            while (k < kTrailerHead.size() && j + k < n &&
                   data[j + k] == static_cast<std::uint8_t>(kTrailerHead[k]))
                ++k;
            if (k == kTrailerHead.size()) return directoryAt(j + k);
            if (j + k == n) {
                matched_ = k;
                break;
            }
            i = j + 1;
        }
        return n;
    }

    // The directory's head ends `used` bytes into the scanned bytes.
    std::size_t directoryAt(std::size_t used) {
        dirAt_ = pos() + used - kTrailerHead.size();
        if (!fits(pos() + used, 8)) {
            photoOnly();
            return used;
        }
        step_ = Step::TrailerCount;
        want(8);
        return used;
    }

    // APP2 "MPF\0" + a TIFF header; IFD tag 0xB002 lists 16-byte entries: attributes, size,
    // offset from that TIFF header (0 for the first image).
    void readMpf(ByteSpan r) {
        if (!bytesEqual(r, 0, std::string_view("MPF\0", 4))) return;
        const std::uint64_t base = pos() - r.size() + 4;
        ByteSpan t = r.subspan(4);
        const auto header = readTiffHeader(t);
        if (!header) return;
        const TiffFields f(t, header->bigEndian);
        const std::uint32_t ifd = header->firstIfd;
        auto count = f.u16(ifd);
        if (!count) return;
        for (std::uint32_t e = 0; e < *count && e < 64; ++e) {
            const auto entry = f.entry(TiffFields::entryOffset(ifd, e));
            if (!entry) return;
            if (entry->tag != kMpEntryTag) continue;
            const std::uint64_t list = entry->field;
            for (std::uint32_t k = 0; k + 1 <= entry->count / kMpEntryBytes && k < 64; ++k) {
                auto size = f.u32(list + k * kMpEntryBytes + 4);
                auto where = f.u32(list + k * kMpEntryBytes + 8);
                if (!size || !where) break;
                if (*where != 0 && *size != 0) mpImages_.push_back(base + *where);
            }
            std::sort(mpImages_.begin(), mpImages_.end());
            return;
        }
    }

    Step step_ = Step::Soi;
    std::uint8_t marker_ = 0;
    int segments_ = 0;
    bool sawFrame_ = false;
    bool sawScan_ = false;
    bool pendingFf_ = false;
    bool inMpImage_ = false;
    std::vector<std::uint64_t> mpImages_;  // where the index's further images start
    std::size_t nextMp_ = 0;
    std::size_t appBody_ = 0;
    std::optional<MotionVideo> motion_;
    std::uint64_t imageEnd_ = 0;    // just past the first image's EOI
    std::uint64_t photoEnd_ = 0;    // past it and its further pictures
    std::uint64_t trailerAt_ = 0;   // where a trailer or the video is looked for
    std::uint64_t blocksFrom_ = 0;  // the trailer's first block, once one was seen
    std::uint64_t videoStart_ = 0;
    std::uint64_t videoEnd_ = 0;
    std::uint64_t boxStart_ = 0;
    std::uint64_t skipTo_ = 0;
    std::uint64_t dirAt_ = 0;
    std::uint32_t entries_ = 0;
    std::uint32_t afcpEntries_ = 0;
    IptcTrailerScan iptc_;
    std::size_t matched_ = 0;
    bool sawMovie_ = false;
};

}  // namespace

std::unique_ptr<StructureWalker> makeJpegWalker(std::uint64_t limit) {
    return std::make_unique<JpegWalker>(limit);
}

}  // namespace pellorin
