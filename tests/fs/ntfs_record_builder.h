// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Builds NTFS file records byte by byte for tests and benchmarks: header, attributes, and the
// update-sequence protection a real record carries on disk. No test framework needed.

#include <cstdint>
#include <string>
#include <vector>

namespace pellorin::ntfstest {

// Little-endian store with no bounds check, so `b` must already cover off+1; for example 0x1234
// becomes 0x34 then 0x12.
inline void put16(std::vector<std::uint8_t>& b, std::size_t off, std::uint16_t v) {
    b[off] = v & 0xFF;
    b[off + 1] = v >> 8;
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}
inline void put64(std::vector<std::uint8_t>& b, std::size_t off, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[off + i] = (v >> (8 * i)) & 0xFF;
}

// rec_ holds the record without update-sequence protection, and cursor_ is where the next
// attribute goes. The add methods append attributes in call order. build() and plain() finish a
// copy and leave rec_ as it is, so both can be called repeatedly, and changes made through raw()
// show up in later calls.
class RecordBuilder {
  public:
    // With the default 1024-byte record the array holds 3 two-byte entries at 0x30..0x35, which
    // ends before the first attribute at 0x38.
    static constexpr std::size_t kUsaOffset = 0x30;
    static constexpr std::size_t kFirstAttr = 0x38;

    // The array count is the update sequence number plus one entry per 512-byte sector, so 1024
    // gives 3 and 4096 gives 9. The first-attribute offset goes at 0x14, the flags at 0x16 and the
    // allocated size at 0x1C.
    explicit RecordBuilder(std::uint8_t flags, std::size_t size = 1024, std::uint16_t usn = 0x0A0B)
        : rec_(size, 0), usn_(usn) {
        rec_[0] = 'F', rec_[1] = 'I', rec_[2] = 'L', rec_[3] = 'E';
        put16(rec_, 4, kUsaOffset);
        put16(rec_, 6, static_cast<std::uint16_t>(size / 512 + 1));
        put16(rec_, 0x14, kFirstAttr);
        put16(rec_, 0x16, flags);
        put32(rec_, 0x1C, static_cast<std::uint32_t>(size));
        cursor_ = kFirstAttr;
    }

    // A resident attribute whose value starts `valueOffset` bytes into it.
    std::size_t addResident(std::uint32_t type, const std::vector<std::uint8_t>& value,
                            const std::u16string& name = {}, std::uint16_t valueOffset = 0) {
        const std::size_t nameOff = 0x18;
        // When no value offset is given, the value starts just after the name, rounded up to 8: no
        // name gives 0x18, and "Zone" (4 units) gives 0x18 + 8 = 0x20.
        std::size_t vOff = valueOffset ? valueOffset : align8(nameOff + name.size() * 2);
        // The attribute length is rounded up to 8; an 11-byte value at 0x18 gives 24 + 11 = 35,
        // rounded to 40.
        const std::size_t len = align8(vOff + value.size());
        const std::size_t at = cursor_;
        put32(rec_, at, type);
        put32(rec_, at + 4, static_cast<std::uint32_t>(len));
        // A zero at byte 8 marks the attribute resident.
        rec_[at + 8] = 0;
        rec_[at + 9] = static_cast<std::uint8_t>(name.size());
        put16(rec_, at + 10, static_cast<std::uint16_t>(nameOff));
        put32(rec_, at + 0x10, static_cast<std::uint32_t>(value.size()));
        put16(rec_, at + 0x14, static_cast<std::uint16_t>(vOff));
        for (std::size_t i = 0; i < name.size(); ++i) put16(rec_, at + nameOff + 2 * i, name[i]);
        for (std::size_t i = 0; i < value.size(); ++i) rec_[at + vOff + i] = value[i];
        // Nothing checks the new cursor against the record size; callers keep the attributes
        // within it.
        cursor_ += len;
        return at;
    }

    // A non-resident attribute with the given encoded run list.
    std::size_t addNonResident(std::uint32_t type, const std::vector<std::uint8_t>& runs,
                               std::uint64_t realSize, std::uint64_t lowestVcn = 0,
                               std::uint64_t highestVcn = 0, std::uint16_t flags = 0,
                               std::uint64_t initializedSize = ~std::uint64_t{0}) {
        const std::size_t runOff = 0x40;
        // The +1 leaves room for the zero byte that ends the run list, which is already zero
        // because rec_ starts zero-filled; a 3-byte run list gives 0x40 + 4 = 68, rounded to 72.
        const std::size_t len = align8(runOff + runs.size() + 1);
        const std::size_t at = cursor_;
        put32(rec_, at, type);
        put32(rec_, at + 4, static_cast<std::uint32_t>(len));
        rec_[at + 8] = 1;
        // Flags at 0x0C; the compression-unit byte at 0x22 is left zero.
        put16(rec_, at + 0x0C, flags);
        put64(rec_, at + 0x10, lowestVcn);
        put64(rec_, at + 0x18, highestVcn);
        put16(rec_, at + 0x20, static_cast<std::uint16_t>(runOff));
        put64(rec_, at + 0x28, realSize);
        put64(rec_, at + 0x30, realSize);
        // The all-ones default stands for "not given", so the initialized size then equals the
        // real size, which is also written as the allocated size at 0x28.
        put64(rec_, at + 0x38, initializedSize == ~std::uint64_t{0} ? realSize : initializedSize);
        for (std::size_t i = 0; i < runs.size(); ++i) rec_[at + runOff + i] = runs[i];
        cursor_ += len;
        return at;
    }

    // The $FILE_NAME value holds the parent reference at 0, the creation time at 8, the name
    // length at 0x40, the namespace at 0x41 and the UTF-16 name from 0x42; "DCIM" gives a 74-byte
    // value.
    std::size_t addFileName(std::uint64_t parent, const std::u16string& name, std::uint8_t ns,
                            std::uint64_t created = 0x01D0000000000000ull) {
        std::vector<std::uint8_t> v(0x42 + name.size() * 2, 0);
        // The high 16 bits of a file reference hold the sequence number, which is set to 1 here.
        put64(v, 0, parent | (std::uint64_t{1} << 48));
        put64(v, 8, created);
        v[0x40] = static_cast<std::uint8_t>(name.size());
        v[0x41] = ns;
        for (std::size_t i = 0; i < name.size(); ++i) put16(v, 0x42 + 2 * i, name[i]);
        return addResident(0x30, v);
    }

    struct ListEntry {
        std::uint32_t type;
        std::uint64_t startVcn;
        std::uint64_t record;
    };
    // Each entry is 32 bytes: type, length 32, no name with its offset at 0x1A, start VCN, and a
    // record reference with sequence number 1. The entries together form a resident type 0x20
    // attribute, so five entries give a 160-byte value.
    std::size_t addAttributeList(const std::vector<ListEntry>& entries) {
        std::vector<std::uint8_t> v;
        for (const auto& e : entries) {
            std::vector<std::uint8_t> en(32, 0);
            put32(en, 0, e.type);
            put16(en, 4, 32);
            en[6] = 0;
            en[7] = 0x1A;
            put64(en, 8, e.startVcn);
            put64(en, 16, e.record | (std::uint64_t{1} << 48));
            v.insert(v.end(), en.begin(), en.end());
        }
        return addResident(0x20, v);
    }

    // Writes the base-record reference at 0x20, which marks an extension record.
    void setBaseRecord(std::uint64_t base) { put64(rec_, 0x20, base); }

    // The record as it lies on disk: end marker written, sector tails saved in the update
    // sequence array and replaced by the update sequence number.
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out = rec_;
        // Writes the end marker at the cursor and sets the used size at 0x18 to cover it (cursor +
        // 8).
        put32(out, cursor_, 0xFFFFFFFF);
        put32(out, 0x18, static_cast<std::uint32_t>(cursor_ + 8));
        put16(out, kUsaOffset, usn_);
        // Each sector's last two bytes move into array slot s + 1 and are replaced by the update
        // sequence number; for 1024 bytes, the tail at 510 goes to 0x32 and the tail at 1022 goes
        // to 0x34.
        for (std::size_t s = 0; s < out.size() / 512; ++s) {
            const std::size_t tail = s * 512 + 510;
            out[kUsaOffset + 2 + 2 * s] = out[tail];
            out[kUsaOffset + 3 + 2 * s] = out[tail + 1];
            put16(out, tail, usn_);
        }
        return out;
    }
    // The record after a successful fix-up (what the parsers see).
    std::vector<std::uint8_t> plain() const {
        // Has the same end marker and used size as build(), but the sector tails stay as written
        // and no array is filled in.
        std::vector<std::uint8_t> out = rec_;
        put32(out, cursor_, 0xFFFFFFFF);
        put32(out, 0x18, static_cast<std::uint32_t>(cursor_ + 8));
        return out;
    }
    // Gives mutable access so tests can set sector tails or corrupt fields before calling build()
    // or plain().
    std::vector<std::uint8_t>& raw() { return rec_; }
    std::size_t cursor() const { return cursor_; }

  private:
    // Rounds up to a multiple of 8: 35 becomes 40, and 40 stays 40.
    static std::size_t align8(std::size_t v) { return (v + 7) & ~std::size_t{7}; }
    std::vector<std::uint8_t> rec_;
    std::uint16_t usn_;
    std::size_t cursor_;
};

// Encodes one run: length and offset fields of the given widths.
inline void addRun(std::vector<std::uint8_t>& runs, std::uint64_t length, std::int64_t offset,
                   int lengthBytes, int offsetBytes) {
    // The low nibble is the width of the length field and the high nibble the width of the offset
    // field, so widths 1 and 5 give 0x51; an offset width of 0 encodes a sparse run.
    runs.push_back(static_cast<std::uint8_t>(lengthBytes | (offsetBytes << 4)));
    for (int i = 0; i < lengthBytes; ++i) runs.push_back((length >> (8 * i)) & 0xFF);
    // Emits the low `offsetBytes` bytes of the two's-complement value, so -0x1000 in two bytes is
    // 0x00, 0xF0 and keeps its sign bit.
    const auto u = static_cast<std::uint64_t>(offset);
    for (int i = 0; i < offsetBytes; ++i) runs.push_back((u >> (8 * i)) & 0xFF);
}

}  // namespace pellorin::ntfstest
