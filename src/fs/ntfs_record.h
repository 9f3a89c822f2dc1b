// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// NTFS file records parsed from bytes: the update-sequence fix-up, the attribute walk, the
// $FILE_NAME and $ATTRIBUTE_LIST values and the data-run list. Everything here takes the record
// as a span and checks each offset and length against the record before reading it, so a
// damaged or hostile record yields an error, never a read outside the buffer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

inline constexpr std::size_t kNtfsRecordBytes = 1024;

// File record header fields.
inline constexpr std::size_t kRecUsaOffset = 0x04;
inline constexpr std::size_t kRecUsaCount = 0x06;
inline constexpr std::size_t kRecSequence = 0x10;
inline constexpr std::size_t kRecFirstAttribute = 0x14;
inline constexpr std::size_t kRecFlags = 0x16;
inline constexpr std::size_t kRecBaseReference = 0x20;

// Record flags byte (offset 22): bit 0 in use, bit 1 directory.
inline constexpr std::uint8_t kRecordInUse = 0x01;
inline constexpr std::uint8_t kRecordDirectory = 0x02;

// Attribute types the reader uses.
inline constexpr std::uint32_t kAttrAttributeList = 0x20;
inline constexpr std::uint32_t kAttrFileName = 0x30;
inline constexpr std::uint32_t kAttrData = 0x80;
inline constexpr std::uint32_t kAttrEnd = 0xFFFFFFFF;

// $FILE_NAME namespaces, and the order in which a name is looked for: a Win32 long name first,
// the DOS short name only when nothing better is left.
inline constexpr std::uint8_t kNamespacePosix = 0;
inline constexpr std::uint8_t kNamespaceWin32 = 1;
inline constexpr std::uint8_t kNamespaceDos = 2;
inline constexpr std::uint8_t kNamespaceWin32AndDos = 3;
inline constexpr std::uint8_t kNamespaceOrder[4] = {kNamespaceWin32, kNamespaceWin32AndDos,
                                                    kNamespaceDos, kNamespacePosix};

// A record number from a 64-bit file reference (the high 16 bits are the sequence number).
constexpr std::uint64_t mftRecordNumber(std::uint64_t reference) {
    return reference & 0x0000FFFFFFFFFFFFull;
}
constexpr std::uint16_t mftSequenceNumber(std::uint64_t reference) {
    return static_cast<std::uint16_t>(reference >> 48);
}

// Whether a reference's sequence number still names the record now at its number, whose own
// sequence number is `recordSequence`. NTFS counts a record's sequence number on when it frees
// the record, so a deleted record matches its references' number and the next one; a record
// in use matches only its own. A reference or record without a number (0) is not checked.
bool referenceStillNamesRecord(std::uint16_t referenceSequence, std::uint16_t recordSequence,
                               bool recordInUse);

// True when the buffer starts with the "FILE" signature of a file record.
bool isFileRecord(ByteSpan record);

// Applies the update-sequence fix-up in place over every 512-byte sector of the record: each
// sector's last two bytes must hold the update sequence number and get the saved bytes back.
// A sector whose tail does not carry the number was written half (a torn record): the record
// is reported Corrupt and must not be used.
Status FixupRecord(MutableByteSpan record);

// One attribute as found by the walk: its offset in the record and its header fields.
struct AttributeRef {
    std::size_t offset = 0;
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    bool nonResident = false;
    std::uint8_t nameLength = 0;  // in UTF-16 units
    std::uint16_t flags = 0;      // 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
};

// Walks the attributes from the first-attribute offset until the end marker. `visit` returns
// false to stop early. A header or length that leaves the record ends the walk as Corrupt.
Status forEachAttribute(ByteSpan record, const std::function<bool(const AttributeRef&)>& visit);

// The value of a resident attribute, located through its value-offset and value-length fields
// and bounded by the attribute.
Result<ByteSpan> residentValue(ByteSpan record, const AttributeRef& attr);

// Header fields of a non-resident attribute.
struct NonResidentInfo {
    std::uint64_t lowestVcn = 0;
    std::uint64_t highestVcn = 0;
    std::uint16_t runListOffset = 0;
    std::uint64_t allocatedSize = 0;
    std::uint64_t realSize = 0;
    std::uint64_t initializedSize = 0;
    // Compressed data: the compression unit is 2^compressionUnit clusters (4: 16 clusters).
    std::uint8_t compressionUnit = 0;
};
Result<NonResidentInfo> nonResidentInfo(ByteSpan record, const AttributeRef& attr);

// What a $FILE_NAME value tells: parent, creation time, name.
struct FileNameInfo {
    std::uint64_t parentRecord = 0;
    std::uint16_t parentSequence = 0;  // of the parent reference
    std::uint64_t creationTime = 0;    // FILETIME, 100 ns since 1601
    std::uint8_t nameSpace = 0;
    std::string name;  // UTF-8
};
Result<FileNameInfo> parseFileName(ByteSpan value);

// The first $FILE_NAME of the record in namespace `nameSpace`; nothing when there is none or the
// walk meets a malformed attribute.
std::optional<FileNameInfo> findFileName(ByteSpan record, std::uint8_t nameSpace);

// One entry of an $ATTRIBUTE_LIST value.
struct AttributeListEntry {
    std::uint32_t type = 0;
    std::uint8_t nameLength = 0;
    std::uint64_t startVcn = 0;
    std::uint64_t recordNumber = 0;
};
Result<std::vector<AttributeListEntry>> parseAttributeList(ByteSpan value);

// The entries of the record's resident $ATTRIBUTE_LIST; empty when it has none.
Result<std::vector<AttributeListEntry>> attributeListEntries(ByteSpan record);

// `recordNumber` first, then every other record named by its resident $ATTRIBUTE_LIST, each once.
std::vector<std::uint64_t> ExpandAttributeList(ByteSpan record, std::uint64_t recordNumber);
// The same from list entries already read (a non-resident list is read from its clusters).
std::vector<std::uint64_t> expandRecordNumbers(const std::vector<AttributeListEntry>& entries,
                                               std::uint64_t recordNumber);
// The $ATTRIBUTE_LIST of the record, resident or not; nothing when it has none.
std::optional<AttributeRef> findAttributeList(ByteSpan record);

// One run of a non-resident attribute. A sparse run has no clusters on disk and reads as zeros.
struct DataRun {
    std::uint64_t lcn = 0;
    std::uint64_t length = 0;  // clusters
    bool sparse = false;
};
using DataRunList = std::vector<DataRun>;

// Decodes the run list of the non-resident attribute at `attrOffset`. Length and offset fields
// are up to 8 bytes wide; offsets after the first are signed deltas. `clusterLimit` is the
// volume's cluster count: a run that would reach past it (or before cluster 0) is refused, so a
// damaged run list never makes the reader leave the partition.
Result<DataRunList> DecodeDataRuns(ByteSpan record, std::size_t attrOffset,
                                   std::uint64_t clusterLimit);

// True when the record says its file is EFS-encrypted: FILE_ATTRIBUTE_ENCRYPTED (0x4000) in
// its $STANDARD_INFORMATION, or the encrypted flag on its unnamed $DATA.
bool recordMarksEncrypted(ByteSpan record);

// The four FILETIMEs at the start of a $STANDARD_INFORMATION value: made, last written, record
// changed, last read. What Explorer shows and what a copy keeps.
struct StandardTimes {
    std::uint64_t created = 0;
    std::uint64_t modified = 0;
    std::uint64_t changed = 0;
    std::uint64_t accessed = 0;
};
// The record's resident $STANDARD_INFORMATION times; nothing when it has none or it is short.
std::optional<StandardTimes> standardInformationTimes(ByteSpan record);

// The unnamed $DATA attribute of a record, or nothing.
std::optional<AttributeRef> findUnnamedData(ByteSpan record);

}  // namespace pellorin
