// SPDX-License-Identifier: GPL-3.0-or-later
// File-record parsing against hand-built records, one field corrupted at a time.

#include <gtest/gtest.h>

#include "fs/ntfs_volume.h"

#include "fs/ntfs_file.h"
#include "fs/ntfs_record.h"
#include "ntfs_record_builder.h"

namespace pellorin {
namespace {

using ntfstest::addRun;
using ntfstest::put16;
using ntfstest::put32;
using ntfstest::RecordBuilder;

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

NtfsParams volumeOf(std::uint64_t clusters, std::uint32_t spc = 8) {
    NtfsParams p;
    p.spc = spc;
    p.cluster0Start = 2048;
    p.partitionEnd = 2048 + clusters * spc;
    return p;
}

TEST(NtfsFixup, RestoresTheTailOfEverySectorOfTheRecord) {
    RecordBuilder b(1);
    b.raw()[510] = 0x11, b.raw()[511] = 0x22;    // what the first sector really ends with
    b.raw()[1022] = 0x33, b.raw()[1023] = 0x44;  // and the second
    auto rec = b.build();
    ASSERT_TRUE(FixupRecord(rec));
    EXPECT_EQ(rec[510], 0x11);
    EXPECT_EQ(rec[511], 0x22);
    EXPECT_EQ(rec[1022], 0x33);  // a fix-up that stops after the first sector leaves 0x0A0B here
    EXPECT_EQ(rec[1023], 0x44);
}

TEST(NtfsFixup, TornRecordIsRefusedAndLeftUntouched) {
    RecordBuilder b(1);
    b.raw()[510] = 0x11;
    auto rec = b.build();
    rec[1022] ^= 0xFF;  // the second sector was written by another update
    const auto before = rec;
    Status s = FixupRecord(rec);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::Corrupt);
    EXPECT_NE(s.error().message.find("torn"), std::string::npos);
    EXPECT_EQ(rec, before);
}

TEST(NtfsFixup, MalformedArrayHeaderIsCorrupt) {
    auto good = RecordBuilder(1).build();
    auto withCount = [&](std::uint16_t count) {
        auto r = good;
        put16(r, 6, count);
        return r;
    };
    auto withOffset = [&](std::uint16_t off) {
        auto r = good;
        put16(r, 4, off);
        return r;
    };
    for (auto r : {withCount(0), withCount(1), withCount(300), withOffset(0), withOffset(505),
                   withOffset(0xFFFF)})
        EXPECT_FALSE(FixupRecord(r));
    std::vector<std::uint8_t> tiny(100, 0);
    EXPECT_FALSE(FixupRecord(tiny));
}

TEST(NtfsFixup, FourKilobyteRecordCoversEightSectors) {
    RecordBuilder b(1, 4096);
    b.raw()[7 * 512 + 510] = 0x5A;
    auto rec = b.build();
    ASSERT_TRUE(FixupRecord(rec));
    EXPECT_EQ(rec[7 * 512 + 510], 0x5A);
}

TEST(NtfsAttributes, WalkEndsAsFailureOnBadLengths) {
    RecordBuilder b(1);
    const std::size_t fn = b.addFileName(5, u"photo.jpg", kNamespaceWin32);
    auto rec = b.plain();
    ASSERT_TRUE(findFileName(rec, kNamespaceWin32));

    auto zero = rec;
    put32(zero, fn + 4, 0);  // an attribute of length 0 would loop forever
    EXPECT_FALSE(forEachAttribute(zero, [](const AttributeRef&) { return true; }));
    EXPECT_FALSE(findFileName(zero, kNamespaceWin32));

    auto past = rec;
    put32(past, fn + 4, 2000);
    EXPECT_FALSE(findFileName(past, kNamespaceWin32));

    auto firstOutside = rec;
    put16(firstOutside, 0x14, 1020);
    EXPECT_FALSE(findFileName(firstOutside, kNamespaceWin32));

    auto valueOutside = rec;
    put32(valueOutside, fn + 0x10, 900);  // value length past the attribute
    EXPECT_FALSE(findFileName(valueOutside, kNamespaceWin32));

    auto nameOutside = rec;
    nameOutside[fn + 0x18 + 0x40] = 200;  // 200 UTF-16 units do not fit in the value
    EXPECT_FALSE(findFileName(nameOutside, kNamespaceWin32));
}

TEST(NtfsNames, NamespaceOrderPrefersWin32AndFallsBackToDos) {
    RecordBuilder both(3);
    both.addFileName(5, u"PHOTOS~1", kNamespaceDos);
    both.addFileName(5, u"Photos of Summer", kNamespaceWin32);
    auto name = bestName({both.plain()});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name, "Photos of Summer");
    EXPECT_EQ(name->parentRecord, 5u);

    RecordBuilder dosOnly(3);
    dosOnly.addFileName(41, u"DCIM", kNamespaceDos);
    name = bestName({dosOnly.plain()});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name, "DCIM");
    EXPECT_EQ(name->parentRecord, 41u);

    RecordBuilder posix(1);
    posix.addFileName(7, u"Gr\u00fc\u00dfe \u6771\u4eac.txt", kNamespacePosix);
    name = bestName({posix.plain()});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->name,
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE6\x9D\xB1\xE4\xBA\xAC.txt");

    // A name found only in an extension record is still found.
    RecordBuilder none(1);
    EXPECT_EQ(bestName({none.plain(), posix.plain()})->parentRecord, 7u);
    EXPECT_FALSE(bestName({none.plain()}));
}

TEST(NtfsAttributeList, ExpandsToTheRecordAndEachOtherRecordOnce) {
    RecordBuilder b(1);
    b.addAttributeList(
        {{0x10, 0, 70}, {0x30, 0, 70}, {0x80, 0, 70}, {0x80, 100, 71}, {0x80, 200, 70}});
    auto rec = b.plain();
    EXPECT_EQ(ExpandAttributeList(rec, 70), (std::vector<std::uint64_t>{70, 71}));
    EXPECT_EQ(ExpandAttributeList(rec, 69), (std::vector<std::uint64_t>{69, 70, 71}));

    auto shortEntry = rec;
    const std::size_t value = RecordBuilder::kFirstAttr + 0x18;
    put16(shortEntry, value + 4, 3);  // entry length below the fixed part
    EXPECT_FALSE(attributeListEntries(shortEntry));
    EXPECT_EQ(ExpandAttributeList(shortEntry, 70), (std::vector<std::uint64_t>{70}));
}

TEST(NtfsDataRuns, WideFieldsNegativeDeltasAndSparseRuns) {
    std::vector<std::uint8_t> runs;
    addRun(runs, 0x10, 0x123456789A, 1, 5);         // LCN beyond 32 bits
    addRun(runs, 0x1'0000'0001ull, -0x1000, 5, 2);  // a run longer than 2^32 clusters, back 4096
    addRun(runs, 7, 0, 1, 0);                       // sparse: no offset field
    addRun(runs, 3, 0x10, 1, 1);                    // relative to the run before the hole
    RecordBuilder b(1);
    const std::size_t at = b.addNonResident(0x80, runs, 1 << 20);
    auto rec = b.plain();
    auto decoded = DecodeDataRuns(rec, at, 0x20'0000'0000ull);
    ASSERT_TRUE(decoded) << decoded.error().message;
    ASSERT_EQ(decoded->size(), 4u);
    EXPECT_EQ((*decoded)[0].lcn, 0x123456789Aull);
    EXPECT_EQ((*decoded)[0].length, 0x10u);
    EXPECT_EQ((*decoded)[1].lcn, 0x123456789Aull - 0x1000);
    EXPECT_EQ((*decoded)[1].length, 0x1'0000'0001ull);
    EXPECT_TRUE((*decoded)[2].sparse);
    EXPECT_EQ((*decoded)[2].length, 7u);
    EXPECT_EQ((*decoded)[3].lcn, 0x123456789Aull - 0x1000 + 0x10);
}

TEST(NtfsDataRuns, RunsOutsideTheVolumeOrTheAttributeAreRefused) {
    auto decode = [](std::vector<std::uint8_t> runs, std::uint64_t clusters) {
        RecordBuilder b(1);
        const std::size_t at = b.addNonResident(0x80, runs, 4096);
        auto rec = b.plain();
        return DecodeDataRuns(rec, at, clusters);
    };
    std::vector<std::uint8_t> r;
    addRun(r, 10, 95, 1, 1);
    EXPECT_FALSE(decode(r, 100));  // clusters 95..104 of a 100-cluster volume
    EXPECT_TRUE(decode(r, 105));

    r.clear();
    addRun(r, 10, 50, 1, 1);
    addRun(r, 1, -60, 1, 1);  // before cluster 0
    EXPECT_FALSE(decode(r, 1000));

    r = {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};  // a 9-byte length field
    EXPECT_FALSE(decode(r, 1000));
    r = {0x01, 0x00, 0x00};  // a run of zero clusters
    EXPECT_FALSE(decode(r, 1000));

    // The run list offset or a run reaching past the attribute.
    RecordBuilder b(1);
    std::vector<std::uint8_t> ok;
    addRun(ok, 4, 10, 1, 1);
    const std::size_t at = b.addNonResident(0x80, ok, 4096);
    auto rec = b.plain();
    auto badOffset = rec;
    put16(badOffset, at + 0x20, 0x400);
    EXPECT_FALSE(DecodeDataRuns(badOffset, at, 1000));
    auto cutRun = rec;
    const std::uint32_t len = 0x40 + 2;  // header and one byte of a three-byte run
    put32(cutRun, at + 4, len);
    EXPECT_FALSE(DecodeDataRuns(cutRun, at, 1000));
    EXPECT_FALSE(DecodeDataRuns(rec, 1020, 1000));
}

TEST(NtfsFileData, ResidentValueComesFromItsValueOffset) {
    RecordBuilder b(1);
    b.addFileName(5, u"note.txt", kNamespaceWin32);
    // The value starts 0x28 bytes into the attribute, not at the usual 0x18.
    b.addResident(0x80, bytesOf("hello, card"), {}, 0x28);
    auto data = fileDataFromRecords({b.plain()}, volumeOf(1000));
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_TRUE(data->resident);
    EXPECT_EQ(std::string(data->residentBytes.begin(), data->residentBytes.end()), "hello, card");
    EXPECT_EQ(data->size, 11u);
}

TEST(NtfsFileData, NamedStreamsAreNotTheFileAndSizesTrimTheRuns) {
    RecordBuilder b(1);
    b.addResident(0x80, bytesOf("zone identifier"), u"Zone");
    std::vector<std::uint8_t> runs;
    addRun(runs, 2, 100, 1, 1);
    addRun(runs, 1, 0, 1, 0);
    addRun(runs, 2, 50, 1, 1);
    // 5 clusters of 4096 bytes; the file is 18000 bytes, only 14000 of them initialized.
    b.addNonResident(0x80, runs, 18000, 0, 4, 0, 14000);
    auto p = volumeOf(1000);
    auto data = fileDataFromRecords({b.plain()}, p);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_FALSE(data->resident);
    EXPECT_EQ(data->size, 18000u);
    ASSERT_EQ(data->extents.size(), 4u);
    EXPECT_EQ(data->extents[0].sector, p.clusterSector(100));
    EXPECT_EQ(data->extents[0].bytes, 8192u);
    EXPECT_TRUE(data->extents[1].zeros);  // the hole
    EXPECT_EQ(data->extents[1].bytes, 4096u);
    EXPECT_EQ(data->extents[2].sector, p.clusterSector(150));
    EXPECT_EQ(data->extents[2].bytes, 14000u - 3 * 4096);
    EXPECT_TRUE(data->extents[3].zeros);  // past the initialized size, up to the file size
    EXPECT_EQ(data->extents[3].bytes, 18000u - 14000u);
}

TEST(NtfsFileData, SizesAndRunsAreBoundedByTheVolume) {
    auto p = volumeOf(1000);  // 1000 clusters of 4096 bytes
    auto build = [](const std::vector<std::uint8_t>& runs, std::uint64_t size) {
        RecordBuilder b(1);
        b.addNonResident(0x80, runs, size, 0, 0, 0, size);
        return b.plain();
    };
    std::vector<std::uint8_t> petabytes;  // one sparse run of 2^50 clusters
    addRun(petabytes, std::uint64_t{1} << 50, 0, 7, 0);
    EXPECT_FALSE(fileDataFromRecords({build(petabytes, std::uint64_t{1} << 62)}, p));
    std::vector<std::uint8_t> small;
    addRun(small, 5, 10, 1, 1);
    // A size near 2^64: (size + clusterBytes - 1) would wrap to a handful of clusters.
    EXPECT_FALSE(fileDataFromRecords({build(small, ~std::uint64_t{0} - 100)}, p));
    // The whole volume named three times over: every run lies inside, together they cannot.
    std::vector<std::uint8_t> repeated;
    addRun(repeated, 1000, 0, 2, 1);
    for (int i = 0; i < 2; ++i) addRun(repeated, 1000, 0, 2, 1);
    EXPECT_FALSE(fileDataFromRecords({build(repeated, 4096)}, p));
    // A file as large as its volume is still a file.
    std::vector<std::uint8_t> whole;
    addRun(whole, 1000, 0, 2, 1);
    EXPECT_TRUE(fileDataFromRecords({build(whole, 1000 * 4096)}, p));
}

TEST(NtfsMft, ARunListNamingTheSameClustersTwiceIsRefused) {
    auto p = volumeOf(1000);
    auto mft = [&](const std::vector<std::uint8_t>& runs) {
        RecordBuilder b(0);
        b.addNonResident(0x80, runs, 8 * 4096, 0, 7);
        return mftFragmentsFromRecord(b.plain(), p, {}, {});
    };
    std::vector<std::uint8_t> twice;  // clusters 100-103, then 102-105 again
    addRun(twice, 4, 100, 1, 1);
    addRun(twice, 4, 2, 1, 1);
    EXPECT_FALSE(mft(twice));
    std::vector<std::uint8_t> apart;  // 100-103 and 200-203
    addRun(apart, 4, 100, 1, 1);
    addRun(apart, 4, 100, 1, 1);
    auto ok = mft(apart);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->size(), 2u);
}

TEST(NtfsFileData, PiecesInExtensionRecordsAreJoinedInVcnOrder) {
    auto p = volumeOf(1000);
    RecordBuilder base(1);
    base.addAttributeList({{0x80, 0, 80}, {0x80, 3, 81}});
    std::vector<std::uint8_t> r1, r2;
    addRun(r1, 3, 10, 1, 1);
    addRun(r2, 2, 500, 1, 2);
    RecordBuilder ext1(1), ext2(1);
    ext1.setBaseRecord(70);
    ext2.setBaseRecord(70);
    ext1.addNonResident(0x80, r1, 5 * 4096 - 10, 0, 2);
    ext2.addNonResident(0x80, r2, 0, 3, 4);
    // Given out of order: the second piece first.
    auto data = fileDataFromRecords({base.plain(), ext2.plain(), ext1.plain()}, p);
    ASSERT_TRUE(data) << data.error().message;
    ASSERT_EQ(data->extents.size(), 2u);
    EXPECT_EQ(data->extents[0].sector, p.clusterSector(10));
    EXPECT_EQ(data->extents[1].sector, p.clusterSector(500));  // each piece starts from LCN 0
    EXPECT_EQ(data->extents[1].bytes, 2 * 4096u - 10);

    // Without the record of the second piece the data is incomplete: refused, not padded.
    EXPECT_FALSE(fileDataFromRecords({base.plain(), ext1.plain()}, p));
    // Without the first piece nothing says how large the file is.
    EXPECT_FALSE(fileDataFromRecords({base.plain(), ext2.plain()}, p));
}

TEST(NtfsFileData, CompressedUnitsEncryptedDataAndMissingData) {
    // Two units of 16 clusters: the first stored in 3 clusters at LCN 10 then 13 sparse ones
    // (compressed), the second stored whole at LCN 100 (as it stands).
    std::vector<std::uint8_t> runs;
    addRun(runs, 3, 10, 1, 1);
    addRun(runs, 13, 0, 1, 0);
    addRun(runs, 16, 90, 1, 1);
    RecordBuilder compressed(1);
    const std::size_t at = compressed.addNonResident(0x80, runs, 100000, 0, 31, 0x0001);
    auto record = compressed.plain();
    auto data = fileDataFromRecords({record}, volumeOf(1000));
    ASSERT_FALSE(data) << "a compressed $DATA without a compression unit";
    EXPECT_EQ(data.error().kind, ErrorKind::Corrupt);
    record[at + 0x22] = 4;
    data = fileDataFromRecords({record}, volumeOf(1000));
    ASSERT_TRUE(data) << data.error().message;
    ASSERT_EQ(data->extents.size(), 2u);
    const NtfsExtent& packed = data->extents[0];
    ASSERT_EQ(packed.compressed.size(), 1u);
    EXPECT_EQ(packed.compressed[0].sector, 2048u + 10 * 8);
    EXPECT_EQ(packed.compressed[0].sectors, 24u);
    EXPECT_EQ(packed.unitBytes, 65536u);
    EXPECT_EQ(packed.bytes, 65536u);
    EXPECT_TRUE(data->extents[1].compressed.empty());
    EXPECT_EQ(data->extents[1].sector, 2048u + 100 * 8);
    EXPECT_EQ(data->extents[1].bytes, 100000u - 65536);

    // EFS: listed with its size, but no bytes are offered.
    RecordBuilder encrypted(1);
    encrypted.addNonResident(0x80, runs, 4096, 0, 31, 0x4000);
    data = fileDataFromRecords({encrypted.plain()}, volumeOf(1000));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->encrypted);
    EXPECT_EQ(data->size, 4096u);
    EXPECT_TRUE(data->extents.empty());
    EXPECT_TRUE(recordMarksEncrypted(encrypted.plain()));
    EXPECT_FALSE(recordMarksEncrypted(record));

    RecordBuilder none(1);
    none.addFileName(5, u"x", kNamespaceWin32);
    data = fileDataFromRecords({none.plain()}, volumeOf(1000));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

// The times a save gives a file come from $STANDARD_INFORMATION; a value too short to hold all
// four, or a record without one, gives none rather than a half-read set.
TEST(NtfsRecord, StandardInformationTimesAreReadWholeOrNotAtAll) {
    std::vector<std::uint8_t> si(72, 0);
    ntfstest::put64(si, 0x00, 131000000000000000ull);
    ntfstest::put64(si, 0x08, 132000000000000000ull);
    ntfstest::put64(si, 0x10, 133000000000000000ull);
    ntfstest::put64(si, 0x18, 134000000000000000ull);
    RecordBuilder record(1);
    record.addResident(0x10, si);
    record.addFileName(5, u"IMG_0001.JPG", kNamespaceWin32);
    const auto times = standardInformationTimes(record.plain());
    ASSERT_TRUE(times);
    EXPECT_EQ(times->created, 131000000000000000ull);
    EXPECT_EQ(times->modified, 132000000000000000ull);
    EXPECT_EQ(times->changed, 133000000000000000ull);
    EXPECT_EQ(times->accessed, 134000000000000000ull);

    RecordBuilder shortValue(1);
    shortValue.addResident(0x10, std::vector<std::uint8_t>(si.begin(), si.begin() + 24));
    EXPECT_FALSE(standardInformationTimes(shortValue.plain()));
    RecordBuilder without(1);
    without.addFileName(5, u"x", kNamespaceWin32);
    EXPECT_FALSE(standardInformationTimes(without.plain()));
}

}  // namespace
}  // namespace pellorin
