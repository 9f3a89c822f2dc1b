// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a carved file ends by its own structure. A walker is fed the bytes of one candidate
// file in order, chunk by chunk as the carving pass reads them, and decides from the format's
// own records (JPEG markers, PNG chunks, ISO boxes, TIFF IFDs ...) where the file ends. It
// holds at most a few small records (and, for TIFF, a bounded prefix) between feeds, so a
// file that spans many chunks costs no more memory than one that fits in one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace pellorin {

struct FileType1;

enum class WalkVerdict {
    Walking,  // the structure goes on past the bytes fed so far
    Ended,    // the file ends at end()
    Broken,   // the file was recognised, then its structure stopped parsing or ran past the limit
    Invalid,  // not a file of its type: the structure fails in its first records
};

class StructureWalker {
  public:
    // `limit`: the type's maximum size; a structure that reaches past it is Broken.
    explicit StructureWalker(std::uint64_t limit) : limit_(limit) {}
    virtual ~StructureWalker() = default;
    StructureWalker(const StructureWalker&) = delete;
    StructureWalker& operator=(const StructureWalker&) = delete;

    // Feeds the next bytes of the file, in order from its first byte. Bytes fed after the
    // verdict was reached are ignored. Returns the verdict.
    WalkVerdict feed(ByteSpan bytes);
    // No byte follows those fed (the range ends, or the next bytes could not be read): a walk
    // that stands at a point where its file may end, ends there; any other is Broken.
    void finish();

    WalkVerdict verdict() const { return verdict_; }
    // Enough of the structure was seen to call the bytes a file of the type.
    bool confirmed() const { return confirmed_; }
    // The file's length in bytes, once Ended.
    std::uint64_t end() const { return end_; }
    // Bytes taken so far.
    std::uint64_t fed() const { return pos_; }
    // How far the file reaches by what the walk has checked or its structure declares: a
    // header found before this point lies inside the file and is no file of its own.
    std::uint64_t extent() const;
    // How far the walk has read and checked the file (at most extent()). Between this and
    // extent() the structure only claims the bytes (offsets and sizes it could not check): a
    // header there whose own walk holds begins another file. Walkers that do not tell the two
    // apart verify all of extent().
    std::uint64_t verified() const;
    // The walk confirmed its type and verified `bytes` of the file, or all of it when it ended
    // sooner.
    bool holdsFor(std::uint64_t bytes) const;
    // The walk ended where the bytes stopped being the file's structure, short of what its
    // own sizes claim (a truncated file, or the first piece of a fragmented one).
    bool shortOfClaim() const { return shortOfClaim_; }
    // A more precise type read from the structure ("nef" from a TIFF's Make), lower case, or
    // empty.
    const std::string& refinedType() const { return refined_; }

  protected:
    // Called with exactly the bytes asked for by want(); pos() is the offset just after them.
    virtual void onRecord(ByteSpan record) = 0;
    // In scan mode: raw bytes starting at pos(); returns how many were looked at (all of them
    // unless the walker switches to want() or reaches a verdict).
    virtual std::size_t onScan(const std::uint8_t* data, std::size_t size) {
        (void)data;
        return size;
    }
    // The bytes ran out; the default says the structure is Broken.
    virtual void onFinish() { fail(); }

    // Skip `skipFirst` bytes, then deliver the next `n` (1 .. kMaxRecord) as one record.
    void want(std::size_t n, std::uint64_t skipFirst = 0);
    // Skip `skipFirst` bytes, then hand every byte to onScan().
    void scan(std::uint64_t skipFirst = 0);
    // The file is `length` bytes long (Broken when that passes the limit).
    void endAt(std::uint64_t length);
    // The structure does not parse: Invalid before confirm(), Broken after.
    void fail();
    void confirm() { confirmed_ = true; }
    // Every byte taken so far was checked as part of the structure.
    void trustWalk() { trustWalk_ = true; }
    // The structure declares the file reaches at least `length` bytes.
    void knownTo(std::uint64_t length) {
        if (length > known_) known_ = length;
    }
    // This walker tells verified bytes (verifiedTo) from claimed ones (knownTo, endAt).
    void separateClaims() { separate_ = true; }
    // A walker that trusted its walk so far goes on into bytes it has yet to check: those past
    // `at` are claims until verifiedTo() reaches them.
    void claimsFrom(std::uint64_t at) {
        separate_ = true;
        verifiedTo(at);
    }
    // The walk read and checked the file's first `length` bytes.
    void verifiedTo(std::uint64_t length) {
        if (length > verified_) verified_ = length;
    }
    // Keep a copy of the file's first `bytes` bytes, for records that lie behind the walk.
    void retain(std::size_t bytes) { retain_ = bytes; }
    ByteSpan retained() const { return ByteSpan(prefix_.data(), prefix_.size()); }
    void refine(std::string type) { refined_ = std::move(type); }
    void endsShortOfClaim() { shortOfClaim_ = true; }
    // Nothing is skipped or half-held: the walk stands between two records.
    bool atBoundary() const { return skip_ == 0 && hold_.empty(); }
    std::uint64_t pos() const { return pos_; }
    std::uint64_t limit() const { return limit_; }

    static constexpr std::size_t kMaxRecord = 1 << 20;

  private:
    std::uint64_t limit_;
    std::uint64_t pos_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t known_ = 0;
    std::uint64_t verified_ = 0;
    std::uint64_t end_ = 0;
    std::size_t want_ = 0;
    std::size_t retain_ = 0;
    bool scanning_ = false;
    bool confirmed_ = false;
    bool trustWalk_ = false;
    bool separate_ = false;
    bool shortOfClaim_ = false;
    WalkVerdict verdict_ = WalkVerdict::Walking;
    std::vector<std::uint8_t> hold_;
    std::vector<std::uint8_t> prefix_;
    std::string refined_;
};

// The walker for the type of `record` (by its extension, and for MPEG-TS its offset), or
// nullptr for a type without a walkable structure.
std::unique_ptr<StructureWalker> makeStructureWalker(const FileType1& record);
// The same by bare lower-case extension; `signatureOffset` is the record's 1-based offset.
std::unique_ptr<StructureWalker> makeStructureWalker(const std::string& extension,
                                                     std::uint64_t limit,
                                                     std::int32_t signatureOffset = 1);

// One factory per format family, each in the file of its walker.
std::unique_ptr<StructureWalker> makeJpegWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makePngWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeGifWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeBmpWalker(std::uint64_t limit);
// `extension`: the matched record's type; camera raw types are told apart by IFD0's Make.
std::unique_ptr<StructureWalker> makeTiffWalker(std::uint64_t limit, const std::string& extension);
std::unique_ptr<StructureWalker> makeIsoBoxWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeRiffWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makePdfWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeZipWalker(std::uint64_t limit);
// `packetSize`: 188 for TS, 192 for M2TS/MTS (a 4-byte time stamp before each packet).
std::unique_ptr<StructureWalker> makeTransportStreamWalker(std::uint64_t limit,
                                                           std::size_t packetSize);
std::unique_ptr<StructureWalker> makeMrwWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeX3fWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeRafWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeCrwWalker(std::uint64_t limit);
std::unique_ptr<StructureWalker> makeOle2Walker(std::uint64_t limit);

}  // namespace pellorin
