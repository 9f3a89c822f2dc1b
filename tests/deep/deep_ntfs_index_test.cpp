// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "deep/deep_ntfs.h"
#include "deep/deep_ntfs_index.h"
#include "deep/deep_records.h"
#include "deep_bytes.h"
#include "results/working_store.h"

namespace pellorin {
namespace {

using namespace test;

// One index entry for indexBlock to write: record and parent become 64-bit references with
// sequence number 1 in bits 48 and up, folder picks the flag value the parser reads back as
// isFolder, and size fills the data-size field.
struct Entry {
    std::uint32_t record;
    std::uint32_t parent;
    std::u16string name;
    bool folder = false;
    std::uint64_t size = 0;
};

// An index block (already fixed up) holding `entries` and the closing last entry.
std::vector<std::uint8_t> indexBlock(const std::vector<Entry>& entries, std::size_t bytes = 4096) {
    // Zero-filled, so any space after the closing entry reads as zero.
    std::vector<std::uint8_t> b(bytes);
    putText(b, 0, "INDX");
    put32(b, 0x18, 0x28);  // entries start at 0x18 + 0x28 = 0x40
    // The allocated size is stored as the block size less the 24-byte header; indexBlockBytes adds
    // the 24 back, so 4072 gives 4096.
    put32(b, 0x20, static_cast<std::uint32_t>(bytes - 24));
    std::size_t at = 0x40;
    for (const auto& e : entries) {
        // Fixed part 0x52, plus two bytes per name character, plus 16, rounded up to a multiple of
        // 8: "DCIM" gives 82 + 8 + 16 = 106, rounded to 112 (0x70), and the 12-character name
        // gives 122, rounded to 128.
        const std::size_t length = (0x52 + 2 * e.name.size() + 16 + 7) & ~std::size_t{7};
        // The sequence number in the top 16 bits is what the parser must drop to report the bare
        // record number.
        put64(b, at, e.record | (1ull << 48));
        put16(b, at + 8, static_cast<std::uint16_t>(length));
        // Key length: the 0x42-byte fixed part of the name key plus the name itself.
        put16(b, at + 10, static_cast<std::uint16_t>(0x42 + 2 * e.name.size()));
        put64(b, at + 0x10, e.parent | (1ull << 48));
        // The creation time is offset by the record number so each entry has its own value; record
        // 70 gives 133000000000000070.
        put64(b, at + 0x18, 133000000000000000ull + e.record);
        put64(b, at + 0x40, e.size);
        // Only the folder case sets the value that the parser reports as isFolder.
        put32(b, at + 0x48, e.folder ? 0x10000000u : 0x20u);
        // Name length counts UTF-16 units in a single byte.
        b[at + 0x50] = static_cast<std::uint8_t>(e.name.size());
        b[at + 0x51] = 1;
        for (std::size_t c = 0; c < e.name.size(); ++c) put16(b, at + 0x52 + 2 * c, e.name[c]);
        // Entries follow one another at their rounded lengths, so each one starts on an 8-byte
        // boundary.
        at += length;
    }
    // The closing entry is a bare 16-byte header with no name key; its flag at +12 ends the walk.
    put16(b, at + 8, 0x10);
    put16(b, at + 12, 0x02);  // last entry
    return b;
}

TEST(DeepIndexBlock, EntriesGiveNamesNumbersAndKinds) {
    auto block = indexBlock({{64, 5, u"DCIM", true}, {70, 64, u"IMG_0001.JPG", false, 41341}});
    // The stored 4072 plus the 24-byte header.
    EXPECT_EQ(indexBlockBytes(block), 4096u);
    auto entries = parseIndexEntries(block);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "DCIM");
    EXPECT_TRUE(entries[0].isFolder);
    EXPECT_EQ(entries[0].recordNumber, 64u) << "low 32 bits, sequence number dropped";
    EXPECT_EQ(entries[0].parentRecord, 5u);
    EXPECT_EQ(entries[1].name, "IMG_0001.JPG");
    EXPECT_FALSE(entries[1].isFolder);
    EXPECT_EQ(entries[1].dataSize, 41341u);
    // This follows from the time formula in indexBlock with record 70.
    EXPECT_EQ(entries[1].creationTime, 133000000000000070ull);
}

TEST(DeepIndexBlock, WalkNeverLeavesTheBlock) {
    auto block = indexBlock({{64, 5, u"DCIM", true}, {70, 64, u"IMG_0001.JPG"}});
    // Cut inside the second entry: only the first is read.
    std::vector<std::uint8_t> cut(block.begin(), block.begin() + 0x40 + 0x68 + 0x40);
    // The cut keeps 232 bytes; the first entry spans 0x40 to 0xB0, but the second would end at
    // 0x130, so it is dropped.
    EXPECT_EQ(parseIndexEntries(cut).size(), 1u);
    // An entry whose length would run past the end, and one of length 0.
    auto longer = block;
    // The first entry now claims 0xFFF0 bytes, past the 4096-byte block, and the walk keeps
    // nothing, not even the entry behind it.
    put16(longer, 0x40 + 8, 0xFFF0);
    EXPECT_TRUE(parseIndexEntries(longer).empty());
    auto zero = block;
    // A zero length could never advance the walk, so it ends the walk with no entries.
    put16(zero, 0x40 + 8, 0);
    EXPECT_TRUE(parseIndexEntries(zero).empty());
    // The entries offset pointing past the block.
    auto far = block;
    // 0x18 plus this offset lies far beyond the block.
    put32(far, 0x18, 0xFFFFFF00u);
    EXPECT_TRUE(parseIndexEntries(far).empty());
    // Ten bytes cannot hold the header fields.
    EXPECT_TRUE(parseIndexEntries(std::vector<std::uint8_t>(10)).empty());
}

TEST(DeepIndexBlock, SizeIsAllocatedPlusHeaderInWholeSectorsAndBounded) {
    // Only the allocated-size field at 0x20 is read here; the rest stays zero.
    std::vector<std::uint8_t> header(512);
    put32(header, 0x20, 4096 - 24);
    EXPECT_EQ(indexBlockBytes(header), 4096u);
    // Rounding is downward to whole 512-byte sectors: 4024 / 512 = 7.86, which keeps 7 sectors.
    put32(header, 0x20, 4000);  // 4024 bytes: rounded down to 3584
    EXPECT_EQ(indexBlockBytes(header), 3584u);
    // Exactly 64 KiB is the largest size accepted.
    put32(header, 0x20, 65536 - 24);
    EXPECT_EQ(indexBlockBytes(header), 65536u);
    // 65536 + 512 bytes is one sector over that limit.
    put32(header, 0x20, 65536 + 512 - 24);
    EXPECT_FALSE(indexBlockBytes(header)) << "larger than any buffer: skipped";
    // The largest 32-bit field value is refused as well.
    put32(header, 0x20, 0xFFFFFFFFu);
    EXPECT_FALSE(indexBlockBytes(header));
    // 124 bytes round down to zero sectors.
    put32(header, 0x20, 100);
    EXPECT_FALSE(indexBlockBytes(header)) << "less than a sector";
}

TEST(DeepIndexNames, ValidityRules) {
    EXPECT_TRUE(isValidIndexName(u"IMG_0001.JPG"));
    EXPECT_TRUE(isValidIndexName(u"Summit view 1.jpg"));
    // The names refused here are the empty name, a lone dot, each reserved punctuation character,
    // a tab, and a name with non-ASCII letters; spaces pass, as the second name above shows.
    for (std::u16string bad : {u"", u".", u"a\"b", u"a\\b", u"a/b", u"a?b", u"a*b", u"a<b", u"a>b",
                               u"a|b", u"a:b", u"tab\tname", u"Gr\u00fc\u00dfe.txt"})
        EXPECT_FALSE(isValidIndexName(bad)) << std::string(bad.begin(), bad.end());
}

TEST(DeepIndexRows, KeptFilesAndTheAliasRule) {
    WorkingStores stores;
    // Rows made from NTFS index entries go to the NtfsDeep store.
    WorkingStore& store = stores.get(StoreId::NtfsDeep);
    IndexEntryInfo e;
    e.name = "IMG_0001.JPG";
    e.parentRecord = 64;
    e.dataSize = 1000;
    e.creationTime = 42;
    e.padding = 7;
    e.vcn = 9;
    // The arguments after the entry are the sector and the partition size, here 1 MiB; the row is
    // kept because the entry is no folder, its name has no "~", and 1000 is less than 1048576.
    ASSERT_TRUE(addIndexFileRow(store, e, 5000000000ull, 1 << 20));
    // The key joins parent record and sector with "|"; 5000000000 exceeds 2^32 = 4294967296, so a
    // 32-bit sector would lose digits.
    EXPECT_EQ(store.row(0), (std::vector<std::string>{"64|5000000000|", "IMG_0001.JPG", "1000",
                                                      "42", "1", "64", "7", "9"}))
        << "a sector past 2^32 keeps all its digits";

    IndexEntryInfo folder = e;
    folder.isFolder = true;
    // Folder entries never become rows.
    EXPECT_FALSE(addIndexFileRow(store, folder, 8, 1 << 20));
    IndexEntryInfo alias = e;
    alias.name = "IMG_00~1.JPG";
    // A name holding "~" is treated as an alias and is not added.
    EXPECT_FALSE(addIndexFileRow(store, alias, 8, 1 << 20)) << "DOS alias";
    IndexEntryInfo big = e;
    big.dataSize = 1 << 20;
    // The size must be strictly below the partition size, so an equal size is refused.
    EXPECT_FALSE(addIndexFileRow(store, big, 8, 1 << 20)) << "not smaller than the partition";
    // Only the first call added a row.
    EXPECT_EQ(store.rowCount(), 1u);

    // A row with "~" made from an index entry is replaced by the long name of the same key.
    store.appendRow({"64|8|", "LONGNA~1.JPG", "5", "1", "1", "64", "0", "0"});
    IndexEntryInfo longName = e;
    longName.name = "Long name.jpg";
    // This entry has the same key "64|8|" (parent 64, sector 8) as the alias row at index 1, so
    // that row is rewritten in place and the count stays 2.
    ASSERT_TRUE(addIndexFileRow(store, longName, 8, 1 << 20));
    ASSERT_EQ(store.rowCount(), 2u);
    EXPECT_EQ(store.cell(1, ntfsdeepcol::kName), "Long name.jpg");
    // A different key leaves the alias in place.
    store.appendRow({"65|8|", "OTHER~1.JPG", "5", "1", "1", "65", "0", "0"});
    // Row 1 now holds a long name rather than an alias, and the "65|8|" alias has another key, so
    // this call appends a row and 3 rows become 4.
    ASSERT_TRUE(addIndexFileRow(store, longName, 8, 1 << 20));
    EXPECT_EQ(store.rowCount(), 4u);
}

}  // namespace
}  // namespace pellorin

namespace pellorin {
namespace {

using namespace test;

// A 1024-byte NTFS 3.1 file record with a $FILE_NAME "a.jpg" under `parent` and no $DATA.
std::vector<std::uint8_t> fileRecord(std::uint32_t number, std::uint8_t flags,
                                     std::uint32_t parent) {
    // Two 512-byte sectors, and the last two bytes of each take part in the fix-up.
    std::vector<std::uint8_t> r(1024);
    putText(r, 0, "FILE");
    // The update sequence array sits at 0x30 with 3 entries: the sequence number and one saved
    // tail per sector.
    put16(r, 0x04, 0x30);
    put16(r, 0x06, 3);
    // The first attribute starts at 0x38, right after the three-entry array at 0x30.
    put16(r, 0x14, 0x38);
    // As the tests read the flags, 1 is an in-use file, and 2 is a folder whose in-use bit is
    // clear, so it counts as deleted.
    r[0x16] = flags;
    // An allocated size of 1024 is the value isDeepFileRecordStart requires.
    put32(r, 0x1C, 1024);
    // In this header layout the record number sits at 0x2C.
    put32(r, 0x2C, number);
    put16(r, 0x30, 7);       // update sequence number
    put16(r, 0x32, 0xABCD);  // saved tail of sector 0
    // Both sector ends hold the sequence number 7, as the fix-up check requires, and parsing puts
    // 0xABCD back at 510; the second sector's saved tail at 0x34 stays zero.
    put16(r, 510, 7);
    put16(r, 1022, 7);
    const std::size_t a = 0x38;  // resident $FILE_NAME
    put32(r, a, 0x30);
    // Attribute length: the 24-byte header plus the 76-byte value (66 fixed bytes and 10 for the
    // name) makes 100, rounded up to 104.
    put32(r, a + 4, 0x68);
    // The value length is 0x42 fixed bytes plus 10 bytes for the five-character name.
    put32(r, a + 0x10, 0x42 + 10);
    put16(r, a + 0x14, 0x18);
    const std::size_t v = a + 0x18;
    // The parent reference carries sequence number 3 in its top 16 bits, and parentRecord()
    // reports 64 alone.
    put64(r, v, parent | (3ull << 48));
    put64(r, v + 8, 1234);
    // The name length in characters, followed by the namespace byte.
    r[v + 64] = 5;
    r[v + 65] = 1;
    const std::u16string name = u"a.jpg";
    for (std::size_t c = 0; c < name.size(); ++c) put16(r, v + 66 + 2 * c, name[c]);
    // The end marker after the single attribute closes the attribute list.
    put32(r, a + 0x68, 0xFFFFFFFFu);
    return r;
}

TEST(DeepFileRecordParse, HeaderNumberFlagsNameAndFixup) {
    auto rec = fileRecord(70, 1, 64);
    // The second argument is the sector where the record was found, returned as r->sector.
    auto r = parseDeepFileRecord(rec, 5000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sector, 5000u);
    EXPECT_EQ(r->recordNumber, 70u);
    EXPECT_FALSE(r->isDirectory());
    EXPECT_FALSE(r->isDeleted());
    ASSERT_TRUE(r->name);
    EXPECT_EQ(r->name->name, "a.jpg");
    EXPECT_EQ(r->parentRecord(), 64u);
    // The parser fixes up the caller's buffer in place; 0xCD is the low byte of the saved 0xABCD.
    EXPECT_EQ(rec[510], 0xCD) << "the fix-up restored the sector's tail";
    // The key is built from parent record and sector, in the same form as the index rows.
    EXPECT_EQ(ntfsDeepKey(r->parentRecord(), r->sector), "64|5000|");

    auto dir = fileRecord(64, 2, 5);
    // Flags 2: the folder bit is set and the in-use bit is clear.
    auto deletedDir = parseDeepFileRecord(dir, 0);
    EXPECT_TRUE(deletedDir->isDirectory());
    EXPECT_TRUE(deletedDir->isDeleted());
}

TEST(DeepFileRecordParse, TornOrForeignRecordsAreSkipped) {
    auto torn = fileRecord(70, 1, 64);
    put16(torn, 1022, 8);  // second sector written by another update
    // The tail no longer matches sequence number 7, so the whole record is refused.
    EXPECT_FALSE(parseDeepFileRecord(torn, 0));
    auto notFile = fileRecord(70, 1, 64);
    // The signature becomes "BILE".
    notFile[0] = 'B';
    EXPECT_FALSE(parseDeepFileRecord(notFile, 0));
    auto extension = fileRecord(71, 1, 64);
    // A non-zero base-record reference at 0x20 marks the record as an extension, and the record is
    // still parsed.
    put64(extension, 0x20, 70);
    EXPECT_TRUE(parseDeepFileRecord(extension, 0)->extension);
    auto old = fileRecord(70, 1, 64);
    // The next lines move the sequence number and the saved tail to match the new array offset;
    // the record still parses, but recordNumber stays empty.
    put16(old, 0x04, 0x2A);  // an NTFS 3.0 record: no number in the header
    put16(old, 0x2A, 7);
    put16(old, 0x2C, 0xABCD);
    EXPECT_FALSE(parseDeepFileRecord(old, 0)->recordNumber);
    std::vector<std::uint8_t> half(old.begin(), old.begin() + 512);
    EXPECT_FALSE(parseDeepFileRecord(half, 0)) << "shorter than a record";
}

}  // namespace
}  // namespace pellorin
