// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_record.h"

#include <algorithm>

#include "io/sector_source.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Attribute header fields.
constexpr std::size_t kAttrType = 0x00;
constexpr std::size_t kAttrLength = 0x04;
constexpr std::size_t kAttrNonResident = 0x08;
constexpr std::size_t kAttrNameLength = 0x09;
constexpr std::size_t kAttrFlags = 0x0C;
constexpr std::size_t kAttrValueLength = 0x10;
constexpr std::size_t kAttrValueOffset = 0x14;
// A resident header is 24 bytes, a non-resident one at least 64.
constexpr std::size_t kResidentHeaderBytes = 0x18;
constexpr std::size_t kNonResidentHeaderBytes = 0x40;
constexpr std::size_t kNrLowestVcn = 0x10;
constexpr std::size_t kNrHighestVcn = 0x18;
constexpr std::size_t kNrRunListOffset = 0x20;
constexpr std::size_t kNrCompressionUnit = 0x22;
constexpr std::size_t kNrAllocatedSize = 0x28;
constexpr std::size_t kNrRealSize = 0x30;
constexpr std::size_t kNrInitializedSize = 0x38;

// $FILE_NAME value fields.
constexpr std::size_t kFnParent = 0x00;
constexpr std::size_t kFnCreation = 0x08;
constexpr std::size_t kFnNameLength = 0x40;
constexpr std::size_t kFnNameSpace = 0x41;
constexpr std::size_t kFnName = 0x42;

// $ATTRIBUTE_LIST entry fields; an entry is at least 26 bytes.
constexpr std::size_t kAlType = 0x00;
constexpr std::size_t kAlLength = 0x04;
constexpr std::size_t kAlNameLength = 0x06;
constexpr std::size_t kAlStartVcn = 0x08;
constexpr std::size_t kAlReference = 0x10;
constexpr std::size_t kAlMinEntry = 0x1A;

// Every parsing failure in this file is reported as ErrorKind::Corrupt, carrying a message that
// names the offset involved.
Error corrupt(std::string what) {
    return makeError(ErrorKind::Corrupt, std::move(what));
}

}  // namespace

// Zero on either side means there is no sequence number to go by, so the reference is accepted.
// Equal numbers match. A record in use with a different number is refused. A free record is
// accepted only when its number is exactly one past the reference's. Example: reference 7 with
// free record 8 gives true; with record 8 in use, false; with free record 9, false; reference
// 0xFFFF with free record 1, true.
bool referenceStillNamesRecord(std::uint16_t referenceSequence, std::uint16_t recordSequence,
                               bool recordInUse) {
    if (referenceSequence == 0 || recordSequence == 0) return true;
    if (referenceSequence == recordSequence) return true;
    if (recordInUse) return false;
    // The number after 0xFFFF is 1: 0 means "no sequence number".
    const std::uint16_t next =
        referenceSequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(referenceSequence + 1);
    return recordSequence == next;
}

// Checks only the four-byte signature.
bool isFileRecord(ByteSpan record) {
    return bytesEqual(record, 0, "FILE");
}

// On disk, each sector's last two bytes hold the update sequence number, and the real bytes are
// kept in the array. Example with 512-byte sectors: offset 0x30 and count 3 for a 1024-byte record
// put the number at 0x30 and the saved pairs at 0x32 and 0x34. Bytes 510 and 1022 must equal the
// number before those pairs are copied back.
Status FixupRecord(MutableByteSpan record) {
    ByteSpan view(record.data(), record.size());
    const std::size_t sectors = record.size() / kSectorSize;
    if (sectors == 0) return corrupt("record shorter than one sector");
    auto usaOffset = tryLe16(view, kRecUsaOffset);
    auto usaCount = tryLe16(view, kRecUsaCount);
    if (!usaOffset || !usaCount) return corrupt("record header cut short");
    // The array holds the sequence number followed by one saved pair per sector; it must lie
    // inside the first sector, clear of that sector's own tail.
    if (*usaCount < 2) return corrupt("update sequence array has no sector entries");
    // An offset below 8 would overlap the signature and the array fields. Example: offset 48 and
    // count 3 end at byte 54, well inside the first sector.
    if (*usaOffset < 8 || std::size_t{*usaOffset} + 2u * *usaCount > kSectorSize - 2)
        return corrupt("update sequence array outside the first sector");
    // count - 1 sectors are covered, capped at the sectors the buffer holds, so a large count
    // never reads past the record. A smaller count leaves later sectors unchecked.
    const std::size_t covered = std::min<std::size_t>(*usaCount - 1u, sectors);
    const std::uint16_t usn = le16(view, *usaOffset);
    // Check every tail before changing any, so a torn record is left as it was read.
    for (std::size_t i = 0; i < covered; ++i) {
        const std::size_t tail = i * kSectorSize + kSectorSize - 2;
        if (le16(view, tail) != usn)
            return corrupt("torn record: sector " + std::to_string(i) +
                           " does not carry the update sequence number");
    }
    for (std::size_t i = 0; i < covered; ++i) {
        const std::size_t tail = i * kSectorSize + kSectorSize - 2;
        const std::size_t saved = *usaOffset + 2 + 2 * i;
        record[tail] = record[saved];
        record[tail + 1] = record[saved + 1];
    }
    return Status::success();
}

// Starts at the record's first-attribute offset and checks each header before visiting it. The end
// marker or a type of 0 ends the walk with success, and so does a visitor that returns false. Any
// header that runs outside the record stops the walk with an error.
Status forEachAttribute(ByteSpan record, const std::function<bool(const AttributeRef&)>& visit) {
    auto first = tryLe16(record, kRecFirstAttribute);
    if (!first) return corrupt("record header cut short");
    std::size_t offset = *first;
    // Each attribute is at least 24 bytes, which bounds the walk by itself; the counter is the
    // belt to those braces.
    for (std::size_t steps = 0; steps <= record.size() / kResidentHeaderBytes; ++steps) {
        auto type = tryLe32(record, offset + kAttrType);
        if (!type)
            return corrupt("attribute walk runs off the record at " + std::to_string(offset));
        // A type of 0 is treated as the end too, as in a zero-filled tail.
        if (*type == kAttrEnd || *type == 0) return Status::success();
        if (!fitsIn(record.size(), offset, kResidentHeaderBytes))
            return corrupt("attribute header at " + std::to_string(offset) + " cut short");
        AttributeRef a;
        a.offset = offset;
        a.type = *type;
        a.length = le32(record, offset + kAttrLength);
        a.nonResident = u8(record, offset + kAttrNonResident) != 0;
        a.nameLength = u8(record, offset + kAttrNameLength);
        a.flags = le16(record, offset + kAttrFlags);
        const std::size_t minLength =
            a.nonResident ? kNonResidentHeaderBytes : kResidentHeaderBytes;
        // The length must cover its own header kind, at least 24 bytes, and stay inside the
        // record. Since it is never 0, the offset always moves forward.
        if (a.length < minLength || !fitsIn(record.size(), offset, a.length))
            return corrupt("attribute at " + std::to_string(offset) + " has length " +
                           std::to_string(a.length));
        if (!visit(a)) return Status::success();
        offset += a.length;
    }
    return corrupt("attribute walk does not end");
}

// The value must start past the 24-byte header and fit inside the attribute's stated length. For
// an attribute from forEachAttribute, that length already fits the record, so the value does too.
Result<ByteSpan> residentValue(ByteSpan record, const AttributeRef& attr) {
    if (attr.nonResident) return corrupt("attribute is not resident");
    const std::uint32_t valueLength = le32(record, attr.offset + kAttrValueLength);
    const std::uint16_t valueOffset = le16(record, attr.offset + kAttrValueOffset);
    if (valueOffset < kResidentHeaderBytes || !fitsIn(attr.length, valueOffset, valueLength))
        return corrupt("resident value of attribute at " + std::to_string(attr.offset) +
                       " lies outside the attribute");
    return record.subspan(attr.offset + valueOffset, valueLength);
}

// The header fields are read without further bounds checks, relying on forEachAttribute's rule
// that a non-resident attribute is at least 64 bytes long. The run list offset must lie past that
// header and inside the attribute.
Result<NonResidentInfo> nonResidentInfo(ByteSpan record, const AttributeRef& attr) {
    if (!attr.nonResident) return corrupt("attribute is resident");
    NonResidentInfo info;
    info.lowestVcn = le64(record, attr.offset + kNrLowestVcn);
    info.highestVcn = le64(record, attr.offset + kNrHighestVcn);
    info.runListOffset = le16(record, attr.offset + kNrRunListOffset);
    info.compressionUnit = u8(record, attr.offset + kNrCompressionUnit);
    info.allocatedSize = le64(record, attr.offset + kNrAllocatedSize);
    info.realSize = le64(record, attr.offset + kNrRealSize);
    info.initializedSize = le64(record, attr.offset + kNrInitializedSize);
    if (info.runListOffset < kNonResidentHeaderBytes || info.runListOffset >= attr.length)
        return corrupt("run list offset " + std::to_string(info.runListOffset) +
                       " outside the attribute");
    return info;
}

// The 64-bit parent reference is split into a record number and a sequence number. The name length
// is in UTF-16 units. Example: 8 units take 16 bytes from 0x42, so the value needs at least 0x52
// bytes.
Result<FileNameInfo> parseFileName(ByteSpan value) {
    if (value.size() < kFnName) return corrupt("$FILE_NAME value too short");
    FileNameInfo info;
    info.parentRecord = mftRecordNumber(le64(value, kFnParent));
    info.parentSequence = mftSequenceNumber(le64(value, kFnParent));
    info.creationTime = le64(value, kFnCreation);
    const std::uint8_t units = u8(value, kFnNameLength);
    info.nameSpace = u8(value, kFnNameSpace);
    if (!fitsIn(value.size(), kFnName, std::size_t{units} * 2))
        return corrupt("$FILE_NAME name runs past its value");
    std::u16string name;
    name.reserve(units);
    for (std::size_t i = 0; i < units; ++i)
        name.push_back(static_cast<char16_t>(le16(value, kFnName + 2 * i)));
    // A NUL inside the name is kept as U+FFFD rather than cutting the name short.
    for (auto& c : name)
        if (c == 0) c = 0xFFFD;
    info.name = utf16ToUtf8(name, false);
    return info;
}

// Returns the first resident $FILE_NAME in the requested namespace. Unreadable $FILE_NAME values
// are skipped, not treated as errors.
std::optional<FileNameInfo> findFileName(ByteSpan record, std::uint8_t nameSpace) {
    std::optional<FileNameInfo> found;
    Status walk = forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrFileName || a.nonResident) return true;
        auto value = residentValue(record, a);
        if (!value) return true;
        auto info = parseFileName(*value);
        if (!info || info->nameSpace != nameSpace) return true;
        found = std::move(info.value());
        return false;
    });
    // A malformed walk ends the search for this namespace as not found.
    if (!walk) return std::nullopt;
    return found;
}

// Entries lie back to back, each carrying its own length of at least 26 bytes, so every step
// advances. A single bad entry fails the whole list. Example: a 64-byte value holding two 32-byte
// entries gives two entries.
Result<std::vector<AttributeListEntry>> parseAttributeList(ByteSpan value) {
    std::vector<AttributeListEntry> entries;
    std::size_t offset = 0;
    while (offset < value.size()) {
        if (!fitsIn(value.size(), offset, kAlMinEntry))
            return corrupt("attribute list entry at " + std::to_string(offset) + " cut short");
        const std::uint16_t length = le16(value, offset + kAlLength);
        if (length < kAlMinEntry || !fitsIn(value.size(), offset, length))
            return corrupt("attribute list entry at " + std::to_string(offset) + " has length " +
                           std::to_string(length));
        AttributeListEntry e;
        e.type = le32(value, offset + kAlType);
        e.nameLength = u8(value, offset + kAlNameLength);
        e.startVcn = le64(value, offset + kAlStartVcn);
        // Only the record number is kept; the reference's sequence number is dropped.
        e.recordNumber = mftRecordNumber(le64(value, offset + kAlReference));
        entries.push_back(e);
        offset += length;
    }
    return entries;
}

// Looks only at the first $ATTRIBUTE_LIST. A non-resident list gives an empty vector, the same as
// having no list, while a malformed record walk returns its error.
Result<std::vector<AttributeListEntry>> attributeListEntries(ByteSpan record) {
    std::optional<ByteSpan> listValue;
    Status walk = forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrAttributeList) return true;
        if (!a.nonResident) {
            auto v = residentValue(record, a);
            if (v) listValue = *v;
        }
        return false;
    });
    if (!walk) return walk.error();
    if (!listValue) return std::vector<AttributeListEntry>{};
    return parseAttributeList(*listValue);
}

// If the list cannot be read, the result is just the base record.
std::vector<std::uint64_t> ExpandAttributeList(ByteSpan record, std::uint64_t recordNumber) {
    auto entries = attributeListEntries(record);
    if (!entries) return {recordNumber};
    return expandRecordNumbers(*entries, recordNumber);
}

// Returns the first $ATTRIBUTE_LIST, resident or not, or nullopt if there is none or the walk is
// malformed.
std::optional<AttributeRef> findAttributeList(ByteSpan record) {
    std::optional<AttributeRef> found;
    Status walk = forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrAttributeList) return true;
        found = a;
        return false;
    });
    if (!walk) return std::nullopt;
    return found;
}

// The base record comes first, then each other record number once, in list order. Example: base 40
// with entries 40, 40, 1203, 1203 gives {40, 1203}.
std::vector<std::uint64_t> expandRecordNumbers(const std::vector<AttributeListEntry>& entries,
                                               std::uint64_t recordNumber) {
    std::vector<std::uint64_t> records{recordNumber};
    for (const auto& e : entries)
        if (std::find(records.begin(), records.end(), e.recordNumber) == records.end())
            records.push_back(e.recordNumber);
    return records;
}

// In each run's header byte, the low nibble is the size of the length field and the high nibble
// the size of the signed offset field. Example: 0x21 0x10 0x00 0x04 is 16 clusters at LCN 1024. A
// following 0x11 0x08 0xFE is 8 clusters at 1024 - 2 = 1022.
Result<DataRunList> DecodeDataRuns(ByteSpan record, std::size_t attrOffset,
                                   std::uint64_t clusterLimit) {
    auto length = tryLe32(record, attrOffset + kAttrLength);
    if (!length || !fitsIn(record.size(), attrOffset, *length))
        return corrupt("attribute at " + std::to_string(attrOffset) + " outside the record");
    auto runOffset = tryLe16(record, attrOffset + kNrRunListOffset);
    if (!runOffset || *runOffset >= *length) return corrupt("run list outside the attribute");
    // The runs may not leave their attribute.
    const ByteSpan attr = record.subspan(attrOffset, *length);
    DataRunList runs;
    std::size_t pos = *runOffset;
    std::uint64_t lcn = 0;
    bool first = true;
    while (pos < attr.size()) {
        const std::uint8_t header = attr[pos];
        if (header == 0) return runs;
        const std::size_t lengthBytes = header & 0x0F;
        const std::size_t offsetBytes = header >> 4;
        // A length field must exist. A field wider than 8 bytes would not fit a 64-bit value.
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8)
            return corrupt("run header 0x" + format("%02x", header) + " at " + std::to_string(pos));
        if (!fitsIn(attr.size(), pos + 1, lengthBytes + offsetBytes))
            return corrupt("run at " + std::to_string(pos) + " runs past its attribute");
        DataRun run;
        run.length = leUnsigned(attr, pos + 1, lengthBytes);
        if (run.length == 0) return corrupt("run of zero clusters at " + std::to_string(pos));
        if (offsetBytes == 0) {
            // No offset field: a sparse run (a hole that reads as zeros).
            run.sparse = true;
        } else {
            const std::int64_t delta = leSigned(attr, pos + 1 + lengthBytes, offsetBytes);
            // The first offset is relative to cluster 0, the later ones to the previous run.
            const std::int64_t base = first ? 0 : static_cast<std::int64_t>(lcn);
            // The form -(delta + 1) + 1 gives |delta| without overflowing at the most negative
            // value. A step below cluster 0 fails; for example, base 1024 with delta -2000 is
            // refused.
            if ((delta < 0 && static_cast<std::uint64_t>(-(delta + 1)) + 1 > std::uint64_t(base)) ||
                (delta > 0 && std::uint64_t(delta) > clusterLimit))
                return corrupt("run at " + std::to_string(pos) + " starts outside the volume");
            lcn = static_cast<std::uint64_t>(base + delta);
            run.lcn = lcn;
            // The run must start inside the volume and end by clusterLimit. Writing the test as
            // length > limit - lcn avoids overflow.
            if (lcn >= clusterLimit || run.length > clusterLimit - lcn)
                return corrupt("run of " + std::to_string(run.length) + " clusters at cluster " +
                               std::to_string(lcn) + " reaches past the volume's " +
                               std::to_string(clusterLimit) + " clusters");
            first = false;
        }
        runs.push_back(run);
        pos += 1 + lengthBytes + offsetBytes;
    }
    // The list ran to the end of its attribute without its terminating zero; keep what was read.
    return runs;
}

// Marks the record as encrypted when its resident $STANDARD_INFORMATION has the encrypted
// attribute bit, or when its unnamed $DATA header carries the encrypted flag. The walk stops at
// the first hit. A malformed walk keeps whatever it saw before failing.
bool recordMarksEncrypted(ByteSpan record) {
    constexpr std::uint32_t kAttrStandardInformation = 0x10;
    constexpr std::size_t kSiFileAttributes = 0x20;
    constexpr std::uint32_t kFileAttributeEncrypted = 0x4000;
    constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;
    bool encrypted = false;
    (void)forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type == kAttrStandardInformation && !a.nonResident) {
            auto value = residentValue(record, a);
            if (value) {
                auto attrs = tryLe32(*value, kSiFileAttributes);
                if (attrs && (*attrs & kFileAttributeEncrypted)) encrypted = true;
            }
        } else if (a.type == kAttrData && a.nameLength == 0 && (a.flags & kAttrFlagEncrypted)) {
            encrypted = true;
        }
        return !encrypted;
    });
    return encrypted;
}

// Uses the first resident $STANDARD_INFORMATION and stops there even if its value is unreadable.
// The four times are kept only when all four can be read; walk errors are ignored.
std::optional<StandardTimes> standardInformationTimes(ByteSpan record) {
    constexpr std::uint32_t kAttrStandardInformation = 0x10;
    constexpr std::size_t kSiCreated = 0x00, kSiModified = 0x08, kSiChanged = 0x10,
                          kSiAccessed = 0x18;
    std::optional<StandardTimes> found;
    (void)forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrStandardInformation || a.nonResident) return true;
        auto value = residentValue(record, a);
        if (!value) return false;
        auto created = tryLe64(*value, kSiCreated), modified = tryLe64(*value, kSiModified),
             changed = tryLe64(*value, kSiChanged), accessed = tryLe64(*value, kSiAccessed);
        if (created && modified && changed && accessed)
            found = StandardTimes{*created, *modified, *changed, *accessed};
        return false;
    });
    return found;
}

// Returns the first unnamed $DATA attribute, resident or not; named streams are passed over.
std::optional<AttributeRef> findUnnamedData(ByteSpan record) {
    std::optional<AttributeRef> found;
    Status walk = forEachAttribute(record, [&](const AttributeRef& a) {
        if (a.type != kAttrData || a.nameLength != 0) return true;
        found = a;
        return false;
    });
    if (!walk) return std::nullopt;
    return found;
}

}  // namespace pellorin
