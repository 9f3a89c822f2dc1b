// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The working stores: tables of text rows with fixed, named columns, one per kind of finding.
// Numbers are kept as unsigned decimal text; the result tree, the save engine and the recovery
// log all read the same tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellorin {

enum class StoreId : int {
    DirList = 1086,
    DirNameList = 1087,
    SelfCluTreeItem = 1123,
    NtfsDeep = 1119,
    NtfsBasic = 1121,
    NtfsIndexRefs = 1120,
    DeepDir = 1090,
    DeepDirSelf = 1150,
    FileSystems = 1122,
    DrivePartitions = 1124,
    BootSectors = 1088,
};

class WorkingStore {
  public:
    WorkingStore(StoreId id, std::string label, std::vector<std::string> columns);

    StoreId id() const { return id_; }
    const std::vector<std::string>& columns() const { return columns_; }
    // Index of a column by its name, or nothing.
    std::optional<std::size_t> columnIndex(std::string_view name) const;
    // The count text: the label with the row count in place of "%llu"; empty for unlabelled stores.
    std::string countText() const;

    std::size_t rowCount() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

    // Inserts a row at `index` (clamped to the end) with `col0` in column 0; returns its index.
    std::size_t insertRow(std::size_t index, std::string col0);
    std::size_t appendRow(std::string col0);
    // Appends a whole row; missing trailing cells are empty, extra cells are dropped.
    std::size_t appendRow(std::vector<std::string> cells);

    // Empty text for a row or column that does not exist.
    const std::string& cell(std::size_t row, std::size_t col) const;
    // Plain decimal value of a cell; empty reads as 0.
    std::uint64_t number(std::size_t row, std::size_t col) const;
    void setCell(std::size_t row, std::size_t col, std::string text);
    void setNumber(std::size_t row, std::size_t col, std::uint64_t value);
    const std::vector<std::string>& row(std::size_t row) const { return rows_.at(row); }

    // First row after `after` (nullopt: from the top) whose column 0 equals `text` exactly.
    std::optional<std::size_t> findRow(std::string_view text,
                                       std::optional<std::size_t> after = std::nullopt) const;
    // The last row whose column 0 equals `text` ("the last one found wins").
    std::optional<std::size_t> findLastRow(std::string_view text) const;

    void deleteRow(std::size_t row);
    void clear();

    // Sorts rows by a column converted as a signed 32-bit decimal (empty = 0), stable.
    void sortNumeric(std::size_t col, bool ascending = true);
    // Sorts rows by comparing a column's text, stable.
    void sortText(std::size_t col, bool ascending = true);
    // Rows [first, last) whose column `col` has the numeric value `value`, on a store sorted
    // numerically by `col` ascending.
    std::pair<std::size_t, std::size_t> equalRangeNumeric(std::size_t col,
                                                          std::int32_t value) const;

  private:
    void invalidateIndex() { indexValid_ = false; }
    void buildIndex() const;

    StoreId id_;
    std::string label_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
    // Column-0 text -> ascending row indices; rebuilt lazily after any reordering.
    mutable std::unordered_map<std::string, std::vector<std::size_t>> index_;
    mutable bool indexValid_ = false;
};

// The signed 32-bit decimal conversion used by the numeric sort: digits with an optional sign,
// taken as a 64-bit value and wrapped to 32 bits; empty or junk is 0.
std::int32_t numericSortKey(std::string_view cell);

// All stores of a session.
class WorkingStores {
  public:
    WorkingStores();
    WorkingStore& get(StoreId id);
    const WorkingStore& get(StoreId id) const;
    std::vector<StoreId> ids() const;
    // Empties the stores a new Basic Search starts from.
    void clearForNewScan();
    void clearAll();

  private:
    std::vector<WorkingStore> stores_;
};

// Column indices of the stores, in the order the stores declare them.
namespace dircol {
inline constexpr std::size_t kName = 0, kSector = 1, kSelf = 2, kParent = 3, kDate = 4, kTime = 5,
                             kSize = 6, kAttr = 7, kSysId = 8, kType = 9, kDeleted = 10,
                             kCluster0Start = 11;
}
namespace dirnamecol {
inline constexpr std::size_t kSelf = 0, kName = 1, kAttr = 2, kParent = 3, kDate = 4, kTime = 5,
                             kSector = 6;
}

// First cluster / record number of the folder that holds orphans.
inline constexpr std::uint32_t kMiscellaneousCluster = 0x0FFFFFFF;
inline constexpr const char* kMiscellaneousName = "PXT_Miscellaneous";

}  // namespace pellorin
