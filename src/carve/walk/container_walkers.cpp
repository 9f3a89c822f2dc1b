// SPDX-License-Identifier: GPL-3.0-or-later
// Box and chunk containers: ISO base media (MP4, MOV, 3GP, M4A, HEIC/HEIF, AVIF, CR3) and
// RIFF (AVI, WAV, WebP).

#include <algorithm>
#include <array>
#include <string_view>

#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

// ISO base media: top-level boxes of a 32-bit big-endian size (1: a 64-bit size follows the
// type; 0: "to the end of the file", which a carver cannot know) and a four-letter type. The
// file ends before the first thing that is no top-level box, or a second "ftyp" (the next
// file). A movie needs its "moov", a HEIF image its "meta".
class IsoBoxWalker final : public StructureWalker {
  public:
    explicit IsoBoxWalker(std::uint64_t limit) : StructureWalker(limit) { want(8); }

  private:
    static bool topLevel(std::string_view t) {
        static constexpr std::array<std::string_view, 20> kTypes{
            "ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof", "mfra",
            "sidx", "ssix", "styp", "prft", "pdin", "emsg", "pnot", "junk", "udta", "PICT"};
        return std::find(kTypes.begin(), kTypes.end(), t) != kTypes.end();
    }

    void onRecord(ByteSpan r) override {
        if (large_) {
            large_ = false;
            return box(be64(r, 0), 16);
        }
        boxStart_ = pos() - 8;
        type_.assign(reinterpret_cast<const char*>(r.data()) + 4, 4);
        const std::uint32_t size = be32(r, 0);
        if (!topLevel(type_) || (type_ == "ftyp" && boxes_ > 0) || size == 0 ||
            (size != 1 && size < 8))
            return stop();
        if (size == 1) {
            large_ = true;
            return want(8);
        }
        box(size, 8);
    }

    void box(std::uint64_t size, std::uint64_t header) {
        if (size < header) return stop();
        if (boxes_ == 0 && type_ == "ftyp" && size > 4096) return fail();
        if (size > limit() || boxStart_ + size > limit()) return fail();
        ++boxes_;
        confirm();
        if (type_ == "moov" || type_ == "meta" || type_ == "moof") complete_ = true;
        lastEnd_ = boxStart_ + size;
        knownTo(lastEnd_);
        want(8, lastEnd_ - pos());
    }

    // The bytes at boxStart_ are no box of this file: it ended there.
    void stop() {
        if (boxes_ == 0 || !complete_) return fail();
        endAt(boxStart_);
    }

    void onFinish() override {
        // The bytes ran out after a whole box.
        if (complete_ && pos() >= lastEnd_) return endAt(lastEnd_);
        fail();
    }

    std::string type_;
    std::uint64_t boxStart_ = 0;
    std::uint64_t lastEnd_ = 0;
    int boxes_ = 0;
    bool large_ = false;
    bool complete_ = false;
};

// RIFF: "RIFF", a little-endian size of what follows it, the form type, then chunks. An AVI
// over 1 GiB goes on in "RIFF....AVIX" extensions (OpenDML), each with its own size.
class RiffWalker final : public StructureWalker {
  public:
    explicit RiffWalker(std::uint64_t limit) : StructureWalker(limit) { want(20); }

  private:
    static bool fourcc(ByteSpan r, std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i)
            if (r[i] < 0x20 || r[i] > 0x7E) return false;
        return true;
    }

    void onRecord(ByteSpan r) override {
        if (!started_) {
            started_ = true;
            // The header and the first chunk's header: a form of known letters.
            if (!bytesEqual(r, 0, "RIFF") || !fourcc(r, 8) || !fourcc(r, 12)) return fail();
            const std::uint32_t size = le32(r, 4);
            if (size < 12) return fail();
            confirm();
            avi_ = bytesEqual(r, 8, "AVI ");
            return riffEnds(8 + std::uint64_t{size});
        }
        if (bytesEqual(r, 0, "RIFF") && bytesEqual(r, 8, "AVIX")) {
            const std::uint32_t size = le32(r, 4);
            if (size >= 4) return riffEnds(end_ + 8 + size);
        }
        endAt(end_);
    }

    void riffEnds(std::uint64_t end) {
        if (end > limit()) return fail();
        end_ = end;
        knownTo(end);
        // Only an AVI can go on; looking for the next part must stay inside the limit.
        if (!avi_ || end + 12 > limit()) return endAt(end);
        want(12, end - pos());
    }

    void onFinish() override {
        if (avi_ && pos() >= end_) return endAt(end_);
        fail();
    }

    bool started_ = false;
    bool avi_ = false;
    std::uint64_t end_ = 0;
};

}  // namespace

std::unique_ptr<StructureWalker> makeIsoBoxWalker(std::uint64_t limit) {
    return std::make_unique<IsoBoxWalker>(limit);
}
std::unique_ptr<StructureWalker> makeRiffWalker(std::uint64_t limit) {
    return std::make_unique<RiffWalker>(limit);
}

}  // namespace pellorin
