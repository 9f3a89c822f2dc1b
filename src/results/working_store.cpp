// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/working_store.h"

#include <algorithm>
#include <stdexcept>

#include "support/text.h"

namespace pellorin {

namespace {
// cell returns this by reference for missing cells, so it needs static lifetime.
const std::string kEmpty;
}

// Parsing skips leading spaces and tabs, takes one sign, then reads digits up to the first
// non-digit. For example, "  -5x" reads 5 and negates it to 2^64-5, whose low 32 bits read as -5.
// "4294967297" wraps to 1, and empty or junk text gives 0.
std::int32_t numericSortKey(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    std::uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
        // Once the value passes 2^62 the loop stops, and any later digits are ignored.
        if (v > (std::uint64_t{1} << 62)) break;  // saturate long before overflow
    }
    std::uint64_t bits = neg ? (~v + 1) : v;
    // Only the low 32 bits are kept, reinterpreted as signed.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}

WorkingStore::WorkingStore(StoreId id, std::string label, std::vector<std::string> columns)
    : id_(id), label_(std::move(label)), columns_(std::move(columns)) {}

std::optional<std::size_t> WorkingStore::columnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == name) return i;
    return std::nullopt;
}

// For example, "Dir List : %llu" with 3 rows gives "Dir List : 3".
std::string WorkingStore::countText() const {
    if (label_.empty()) return {};
    return replaceAll(label_, "%llu", std::to_string(rows_.size()));
}

// Row 0 is written directly, so the store needs at least one column. An append keeps the index
// valid by adding the new position, which is the largest and keeps each list ascending. An insert
// elsewhere shifts later rows, so the whole index is marked stale.
std::size_t WorkingStore::insertRow(std::size_t index, std::string col0) {
    index = std::min(index, rows_.size());
    std::vector<std::string> row(columns_.size());
    row[0] = std::move(col0);
    bool atEnd = index == rows_.size();
    if (atEnd && indexValid_)
        index_[row[0]].push_back(index);
    else
        invalidateIndex();
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    return index;
}

std::size_t WorkingStore::appendRow(std::string col0) {
    return insertRow(rows_.size(), std::move(col0));
}

// The row is resized first so that cells[0] exists. A copy of column 0 goes through insertRow so
// the index learns the key, and then the full row replaces the stub.
std::size_t WorkingStore::appendRow(std::vector<std::string> cells) {
    cells.resize(columns_.size());
    std::size_t index = insertRow(rows_.size(), cells[0]);
    rows_[index] = std::move(cells);
    return index;
}

// Reading out of range gives empty text, whereas setCell throws.
const std::string& WorkingStore::cell(std::size_t row, std::size_t col) const {
    if (row >= rows_.size() || col >= columns_.size()) return kEmpty;
    return rows_[row][col];
}

std::uint64_t WorkingStore::number(std::size_t row, std::size_t col) const {
    return parseDecimal(cell(row, col));
}

void WorkingStore::setCell(std::size_t row, std::size_t col, std::string text) {
    if (row >= rows_.size() || col >= columns_.size())
        throw std::out_of_range("store " + std::to_string(static_cast<int>(id_)) + ": no cell (" +
                                std::to_string(row) + ", " + std::to_string(col) + ")");
    // Only column 0 feeds the index, so writes to other columns leave it valid.
    if (col == 0) invalidateIndex();
    rows_[row][col] = std::move(text);
}

void WorkingStore::setNumber(std::size_t row, std::size_t col, std::uint64_t value) {
    setCell(row, col, std::to_string(value));
}

// Rows are visited in order, so each list is ascending, which findRow's upper_bound and
// findLastRow's back() rely on. Both are const, hence the mutable members.
void WorkingStore::buildIndex() const {
    index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) index_[rows_[i][0]].push_back(i);
    indexValid_ = true;
}

// For example, with rows for "x" at [2,5,9], after=5 gives 9 and after=9 gives nothing. Passing
// each result back as `after` walks every match in order.
std::optional<std::size_t> WorkingStore::findRow(std::string_view text,
                                                 std::optional<std::size_t> after) const {
    if (!indexValid_) buildIndex();
    auto it = index_.find(std::string(text));
    if (it == index_.end()) return std::nullopt;
    const auto& rows = it->second;
    auto pos = after ? std::upper_bound(rows.begin(), rows.end(), *after) : rows.begin();
    if (pos == rows.end()) return std::nullopt;
    return *pos;
}

// The last entry of the ascending list is the highest matching row.
std::optional<std::size_t> WorkingStore::findLastRow(std::string_view text) const {
    if (!indexValid_) buildIndex();
    auto it = index_.find(std::string(text));
    if (it == index_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

// An out-of-range row is ignored. Deleting a row shifts every later index, so the index is marked
// stale.
void WorkingStore::deleteRow(std::size_t row) {
    if (row >= rows_.size()) return;
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    invalidateIndex();
}

// An empty index is correct for an empty table, so it stays valid and later appends keep it up to
// date.
void WorkingStore::clear() {
    rows_.clear();
    index_.clear();
    indexValid_ = true;
}

// Each key is computed once per row, then the key list is sorted and the rows are moved into the
// new order. Out-of-range columns are ignored, and equal keys keep their old order.
void WorkingStore::sortNumeric(std::size_t col, bool ascending) {
    if (col >= columns_.size()) return;
    std::vector<std::pair<std::int32_t, std::size_t>> keys;
    keys.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        keys.emplace_back(numericSortKey(rows_[i][col]), i);
    std::stable_sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : a.first > b.first;
    });
    std::vector<std::vector<std::string>> sorted;
    sorted.reserve(rows_.size());
    for (auto& k : keys) sorted.push_back(std::move(rows_[k.second]));
    rows_ = std::move(sorted);
    invalidateIndex();
}

// This compares std::string bytes, so "10" sorts before "9". Descending uses >, so ties keep their
// relative order both ways.
void WorkingStore::sortText(std::size_t col, bool ascending) {
    if (col >= columns_.size()) return;
    std::stable_sort(rows_.begin(), rows_.end(), [col, ascending](const auto& a, const auto& b) {
        return ascending ? a[col] < b[col] : a[col] > b[col];
    });
    invalidateIndex();
}

// Two binary searches run over rows already sorted ascending by numericSortKey of `col`. For
// example, keys [1,3,3,7] with value 3 give {1,3}. An absent value gives an empty range at the
// place where it would sort.
std::pair<std::size_t, std::size_t> WorkingStore::equalRangeNumeric(std::size_t col,
                                                                    std::int32_t value) const {
    auto lo = std::partition_point(rows_.begin(), rows_.end(),
                                   [&](const auto& r) { return numericSortKey(r[col]) < value; });
    auto hi = std::partition_point(lo, rows_.end(),
                                   [&](const auto& r) { return numericSortKey(r[col]) <= value; });
    return {static_cast<std::size_t>(lo - rows_.begin()),
            static_cast<std::size_t>(hi - rows_.begin())};
}

// The column orders here must match the dircol and dirnamecol constants. Stores are added only in
// this constructor, so references from get, such as the one the result tree holds, stay valid for
// the object's life.
WorkingStores::WorkingStores() {
    stores_.emplace_back(
        StoreId::DirList, "Dir List : %llu",
        std::vector<std::string>{"Name", "sector", "self", "parent", "date", "time", "size", "attr",
                                 "sysID", "Type", "Deleted", "Cluster0Start"});
    stores_.emplace_back(
        StoreId::DirNameList, "Dir Name List : %llu",
        std::vector<std::string>{"self", "Name", "attr", "Parent", "Date", "Time", "Sector"});
    stores_.emplace_back(StoreId::SelfCluTreeItem, "",
                         std::vector<std::string>{"Self_Clu", "TreeItem"});
    stores_.emplace_back(StoreId::NtfsDeep, "NTFS Deep : %llu",
                         std::vector<std::string>{"Sector", "name", "size", "date", "time", "type",
                                                  "padding", "VCN"});
    stores_.emplace_back(StoreId::NtfsBasic, "NTFS Basic : %llu",
                         std::vector<std::string>{"Name", "sector", "self", "parent", "date",
                                                  "time", "size", "attr", "sysID", "Type"});
    stores_.emplace_back(StoreId::NtfsIndexRefs, "%llu",
                         std::vector<std::string>{"sector", "mftReference", "vcn", "fsNumber"});
    stores_.emplace_back(
        StoreId::DeepDir, "DIR : %llu",
        std::vector<std::string>{"Sector", "Self Cluster", "Parent Cluster", "File System", "Date",
                                 "Time", "First Run", "Cluster0Start", "Name"});
    stores_.emplace_back(StoreId::DeepDirSelf, "%llu",
                         std::vector<std::string>{"Self Cluster", "Sector", "Parent Cluster",
                                                  "File System", "Date", "Time", "First Run"});
    stores_.emplace_back(
        StoreId::FileSystems, "File System : %llu",
        std::vector<std::string>{"Sector", "SPF", "SPC", "Root Sectors", "Root Start",
                                 "Reserve Sectors", "Cluster0Start", "firstFAT", "secondFAT",
                                 "TotalSectors", "PartType", "End Sector", "Read_4_fat_0"});
    stores_.emplace_back(
        StoreId::DrivePartitions, "",
        std::vector<std::string>{"Drive", "Part", "St_Sec", "End_Sec", "Clus0", "Drive_E_Sec"});
    stores_.emplace_back(
        StoreId::BootSectors, "Boot Sec : %llu",
        std::vector<std::string>{"Sector", "SPF", "SPC", "Root Sectors", "Root Start",
                                 "Reserve Sectors", "Cluster0Start", "firstFAT", "secondFAT",
                                 "TotalSectors", "PartType"});
}

// A linear scan over the stores; an id with no store throws std::out_of_range.
WorkingStore& WorkingStores::get(StoreId id) {
    for (auto& s : stores_)
        if (s.id() == id) return s;
    throw std::out_of_range("no working store " + std::to_string(static_cast<int>(id)));
}

// Reuses the non-const lookup, which changes nothing.
const WorkingStore& WorkingStores::get(StoreId id) const {
    return const_cast<WorkingStores*>(this)->get(id);
}

std::vector<StoreId> WorkingStores::ids() const {
    std::vector<StoreId> ids;
    for (const auto& s : stores_) ids.push_back(s.id());
    return ids;
}

// Only these five stores are emptied. The name, self-cluster, deep self, file-system, partition
// and boot-sector stores keep their rows.
void WorkingStores::clearForNewScan() {
    for (StoreId id : {StoreId::DeepDir, StoreId::NtfsBasic, StoreId::NtfsIndexRefs,
                       StoreId::NtfsDeep, StoreId::DirList})
        get(id).clear();
}

// Every store is left empty with a valid index.
void WorkingStores::clearAll() {
    for (auto& s : stores_) s.clear();
}

}  // namespace pellorin
