#pragma once
// The size and date range of a search: which files the options let be searched by their size and
// their time of modification, resolved once per search against its one clock read, and decided
// from the identity the open of each file takes (no look at the disk of its own).

#include "platform/os/FileReader.h"
#include "search/SearchOptions.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// The days ModifiedWithinDays may count at most (a hundred years).
inline constexpr int MaxModifiedWithinDays = 36500;
// The days a ModifiedSince may name: 1970-01-01 to 2199-12-31.
inline constexpr int FirstCalendarYear = 1970, LastCalendarYear = 2199;

// The files a search reads: of a size within the bounds, modified at or after ModifiedFromNs. The
// defaults let every file pass.
struct TFileRange {
    uint64_t MinSize = 0;
    uint64_t MaxSize = std::numeric_limits<uint64_t>::max();
    int64_t ModifiedFromNs = std::numeric_limits<int64_t>::min(); // on WallClockNs's scale
    bool operator==(const TFileRange&) const = default;
    bool Passes(const Os::TFileIdentity& file) const {
        return file.Size >= MinSize && file.Size <= MaxSize && file.ModifiedNs >= ModifiedFromNs;
    }
};

// The range the options set for a search whose clock read gave `nowNs`.
TFileRange FileRange(const TSearchOptions& options, int64_t nowNs);

// A day as "YYYY-MM-DD", and back: none for any other text, a day the calendar has not, or one
// outside FirstCalendarYear..LastCalendarYear.
AnsiString CalendarDayText(const TCalendarDay& day);
std::optional<TCalendarDay> ParseCalendarDay(std::string_view text);
// Whether the calendar has the day, within FirstCalendarYear..LastCalendarYear.
bool ValidCalendarDay(const TCalendarDay& day);
