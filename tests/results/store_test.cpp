// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "results/records.h"
#include "results/working_store.h"

namespace pellorin {
namespace {

// Tests the working stores, which are tables of text cells fetched by StoreId and changed in
// place. Rows are found by whole-cell match in column zero, numbers are kept as decimal text, and
// columns sort either numerically or as text. A new scan clears only some of the stores. The
// cluster chain container and FsParams sector arithmetic are tested too.
TEST(WorkingStore, FindsByColumnZeroFromTheTopAndAfterARow) {
    WorkingStores stores;
    auto& dirs = stores.get(StoreId::DirNameList);
    dirs.appendRow("5");
    dirs.appendRow("7");
    dirs.appendRow("5");
    // After this insert the rows read 9, 5, 7, 5, so "5" sits at rows 1 and 3.
    dirs.insertRow(0, "9");  // shifts the others down
    EXPECT_EQ(dirs.findRow("5"), 1u);
    // The second argument is the row to search after and is not itself checked: after 1 gives 3,
    // and after 3 finds nothing.
    EXPECT_EQ(dirs.findRow("5", 1), 3u);
    EXPECT_EQ(dirs.findRow("5", 3), std::nullopt);
    EXPECT_EQ(dirs.findLastRow("5"), 3u);
    EXPECT_EQ(dirs.findRow("55"), std::nullopt) << "whole-cell match only";
    // Changing row 1 to "6" leaves only row 3 matching, so lookups follow cell edits.
    dirs.setCell(1, 0, "6");
    EXPECT_EQ(dirs.findRow("5"), 3u);
    // Deleting row 0 shifts the rest up to 6, 7, 5, moving "5" to row 2.
    dirs.deleteRow(0);
    EXPECT_EQ(dirs.findRow("5"), 2u);
    EXPECT_EQ(dirs.findRow("6"), 0u);
}

TEST(WorkingStore, CellsAreTextAndNumbersDecimal) {
    WorkingStores stores;
    auto& dir = stores.get(StoreId::DirList);
    auto row = dir.appendRow(std::string("PXT_Miscellaneous"));
    // The cluster is written as decimal text and read back by number().
    dir.setNumber(row, dircol::kSelf, kMiscellaneousCluster);
    EXPECT_EQ(dir.cell(row, dircol::kSelf), "268435455");
    EXPECT_EQ(dir.number(row, dircol::kSelf), 268435455u);
    EXPECT_EQ(dir.cell(row, dircol::kParent), "");
    EXPECT_EQ(dir.number(row, dircol::kParent), 0u) << "an empty cell reads as 0";
    EXPECT_EQ(dir.cell(99, 0), "") << "missing rows read as empty";
    // Reading past the end gives empty text, but writing there throws.
    EXPECT_THROW(dir.setCell(99, 0, "x"), std::out_of_range);
    EXPECT_EQ(dir.countText(), "Dir List : 1");
    EXPECT_EQ(stores.get(StoreId::NtfsIndexRefs).countText(), "0");
    EXPECT_EQ(stores.get(StoreId::SelfCluTreeItem).countText(), "");
    EXPECT_EQ(dir.columnIndex("Cluster0Start"), 11u);
    EXPECT_EQ(stores.get(StoreId::FileSystems).columns().back(), "Read_4_fat_0");
}

TEST(WorkingStore, NumericSortUsesSigned32BitValuesAndIsStable) {
    WorkingStores stores;
    auto& dir = stores.get(StoreId::DirList);
    const char* parents[] = {"268435455", "2", "", "10", "2", "4294967295", "3000000000"};
    for (int i = 0; i < 7; ++i) {
        auto r = dir.appendRow("d" + std::to_string(i));
        dir.setCell(r, dircol::kParent, parents[i]);
    }
    // Keys are read as signed 32-bit, so 3000000000 becomes -1294967296, 4294967295 becomes -1 and
    // the empty cell becomes 0.
    dir.sortNumeric(dircol::kParent);
    std::vector<std::string> order;
    for (std::size_t i = 0; i < dir.rowCount(); ++i) order.push_back(dir.cell(i, 0));
    // 3000000000 and 4294967295 wrap to negative values; "" is 0; equal keys keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"d6", "d5", "d2", "d1", "d4", "d3", "d0"}));
    // lo and hi bound the rows whose key equals 2 in the column as just sorted.
    auto [lo, hi] = dir.equalRangeNumeric(dircol::kParent, 2);
    EXPECT_EQ(hi - lo, 2u);
    EXPECT_EQ(dir.cell(lo, 0), "d1");
    EXPECT_EQ(dir.findRow("d0"), 6u) << "the index follows the new order";

    // Text order compares characters, so "10" comes before "2".
    dir.sortText(dircol::kParent);
    EXPECT_EQ(dir.cell(0, dircol::kParent), "");
    EXPECT_EQ(dir.cell(1, dircol::kParent), "10") << "text order, not numeric";
}

TEST(WorkingStore, NumericSortKeyMatchesTheDecimalConversion) {
    EXPECT_EQ(numericSortKey(""), 0);
    EXPECT_EQ(numericSortKey("abc"), 0);
    // Parsing stops at the first non-digit, and text with no leading digits gives 0.
    EXPECT_EQ(numericSortKey("42abc"), 42);
    EXPECT_EQ(numericSortKey("-7"), -7);
    EXPECT_EQ(numericSortKey("2147483647"), 2147483647);
    // Values past INT32_MAX wrap modulo 2^32.
    EXPECT_EQ(numericSortKey("2147483648"), INT32_MIN);
    EXPECT_EQ(numericSortKey("4294967295"), -1);
}

TEST(WorkingStores, NewScanEmptiesOnlyTheScanStores) {
    WorkingStores stores;
    for (StoreId id : stores.ids()) stores.get(id).appendRow("x");
    stores.clearForNewScan();
    for (StoreId id : {StoreId::DeepDir, StoreId::NtfsBasic, StoreId::NtfsIndexRefs,
                       StoreId::NtfsDeep, StoreId::DirList})
        EXPECT_TRUE(stores.get(id).empty());
    EXPECT_EQ(stores.get(StoreId::DirNameList).rowCount(), 1u);
    EXPECT_EQ(stores.get(StoreId::FileSystems).rowCount(), 1u);
    // A StoreId that names no store throws rather than giving an empty table.
    EXPECT_THROW(stores.get(static_cast<StoreId>(1)), std::out_of_range);
}

TEST(ClusterChain, KeepsOrderAndScalesLinearly) {
    ClusterChain chain;
    // The last value is 999999 * 3 = 2999997.
    for (std::uint32_t i = 0; i < 1'000'000; ++i) chain.append(i * 3);
    EXPECT_EQ(chain.count(), 1'000'000u);
    EXPECT_EQ(chain[0], 0u);
    EXPECT_EQ(chain[999'999], 2'999'997u);
    chain.clear();
    EXPECT_TRUE(chain.empty());
}

TEST(FsParams, ClusterSectorIs64Bit) {
    FsParams p;
    // cluster0Start is 2^33, beyond 32 bits, so the sum and the product must both stay 64-bit.
    p.cluster0Start = (std::uint64_t{1} << 33);
    p.spc = 64;
    EXPECT_EQ(p.clusterSector(0x0FFFFFF0),
              (std::uint64_t{1} << 33) + std::uint64_t{0x0FFFFFF0} * 64);
}

}  // namespace
}  // namespace pellorin
