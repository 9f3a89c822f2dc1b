// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/result_list.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "results/search_state.h"
#include "support/text.h"

namespace pellorin {

namespace {

// Indexed by month - 1 for FAT date words and by tm_mon (0 to 11) for the local clock.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Lowercases byte by byte; the unsigned char cast keeps bytes above 127 from reaching tolower as
// negative values.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Date word bits: 0-4 day, 5-8 month, 9-15 years since 1980. For example, 0x5B9F gives day 31,
// month 12 and year 1980 + 45, so the text is "31-Dec-2025". A month outside 1 to 12 gives empty
// text.
std::string formatFatDate(std::uint64_t word) {
    if (word == 0) return {};
    const int day = static_cast<int>(word & 0x1F), month = static_cast<int>((word >> 5) & 0x0F);
    const int year = 1980 + static_cast<int>((word >> 9) & 0x7F);
    if (month < 1 || month > 12) return {};
    return format("%d-%s-%d", day, kMonths[month - 1], year);
}

// Time word bits: 11-15 hour, 5-10 minute, 0-4 seconds halved, so the seconds are always even. For
// example, 0xBF7D gives "23:59:58". A zero word gives "00:00:00", not empty text.
std::string formatFatTime(std::uint64_t word) {
    const int hour = static_cast<int>((word >> 11) & 0x1F),
              minute = static_cast<int>((word >> 5) & 0x3F);
    const int second = static_cast<int>(word & 0x1F) * 2;
    return format("%02d:%02d:%02d", hour, minute, second);
}

std::string currentDateText() {
    const std::tm tm = localNow();
    return format("%d-%s-%d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
}

std::string currentTimeText() {
    const std::tm tm = localNow();
    return format("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Falls back to the session's parameters when no lookup is set, and also when the lookup returns
// null for this key.
const FsParams& ListContext::paramsFor(std::uint32_t fsKey) const {
    if (paramsForKey)
        if (const FsParams* p = paramsForKey(fsKey)) return *p;
    return session.fsParams;
}

// Matches the trimmed text as a case-insensitive substring, so an equal name matches too. Indices
// are kept in row order.
FindResult findItems(const std::vector<ListRow>& rows, std::string_view text) {
    FindResult r;
    const std::string wanted = trim(text);
    if (wanted.empty()) {
        r.message = "Please enter some text.";
        return r;
    }
    const std::string wantedLower = lower(wanted);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (lower(rows[i].name).find(wantedLower) != std::string::npos) r.matches.push_back(i);
    r.message = r.matches.empty() ? "No item found."
                                  : format("%d item(s) found.", static_cast<int>(r.matches.size()));
    return r;
}

// Cells are rebuilt as text for each comparison, so Size sorts in Text mode as decimal strings
// ("10" before "9"). stable_sort keeps the earlier order among equal cells. An unknown column
// makes every cell empty and leaves the order unchanged.
void sortRows(std::vector<ListRow>& rows, int column, SortMode mode) {
    auto cellOf = [column](const ListRow& r) -> std::string {
        switch (column) {
            case 0:
                return r.name;
            case 1:
                return r.type;
            case 2:
                return std::to_string(r.size);
            case 3:
                return r.date;
            case 4:
                return r.time;
            default:
                return {};
        }
    };
    if (mode == SortMode::Numeric) {
        std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
            return numericSortKey(cellOf(a)) < numericSortKey(cellOf(b));
        });
    } else {
        std::stable_sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
            return lower(cellOf(a)) < lower(cellOf(b));
        });
    }
}

}  // namespace pellorin
