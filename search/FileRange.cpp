/*
 * Resolves the size and date options of a search into plain bounds, and checks, prints and parses
 * calendar days. Both the parser and the range builder rely on the same day check, so an
 * impossible day yields no value in one and sets no bound in the other.
 */
#include "search/FileRange.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int64_t NsPerDay = int64_t(24) * 3600 * 1000000000;

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// The digits of `text` from `at` on, exactly `n` of them, as a number; -1 otherwise.
int digitsAt(std::string_view text, size_t at, size_t n) {
    if (text.size() < at + n) return -1;
    int value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

TFileRange FileRange(const TSearchOptions& options, int64_t nowNs) {
    TFileRange range;
    if (options.MinSize) range.MinSize = *options.MinSize;
    if (options.MaxSize) range.MaxSize = *options.MaxSize;
    // The cap keeps the product within 64 bits: 36500 days are about 3.15e18 ns, under the limit
    // of about 9.22e18.
    if (options.ModifiedWithinDays > 0)
        range.ModifiedFromNs =
            nowNs - std::min(options.ModifiedWithinDays, MaxModifiedWithinDays) * NsPerDay;
    if (options.ModifiedSince && ValidCalendarDay(*options.ModifiedSince)) {
        const TCalendarDay& d = *options.ModifiedSince;
        // With both date options set, the later start wins.
        range.ModifiedFromNs =
            std::max(range.ModifiedFromNs, Os::LocalDayStartNs(d.Year, d.Month, d.Day));
    }
    return range;
}

bool ValidCalendarDay(const TCalendarDay& d) {
    // The month is tested before daysInMonth uses it as an array index.
    return d.Year >= FirstCalendarYear && d.Year <= LastCalendarYear && d.Month >= 1 &&
           d.Month <= 12 && d.Day >= 1 && d.Day <= daysInMonth(d.Year, d.Month);
}

AnsiString CalendarDayText(const TCalendarDay& d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    return text;
}

std::optional<TCalendarDay> ParseCalendarDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // A part that is not all digits becomes -1, which the day check refuses; "2023-02-29" parses
    // but fails on 29 > 28.
    const TCalendarDay day{digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)};
    if (!ValidCalendarDay(day)) return std::nullopt;
    return day;
}
