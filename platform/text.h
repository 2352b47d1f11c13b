// String and number functions of the runtime. Texts are byte strings; no national collation.
#pragma once

#include <climits>
#include <string>
#include <string_view>

namespace platform {

// Start 0 counts as 1, a negative start counts from the end (a start before the first
// character counts as 1), a start beyond the end or a count of 0 or less gives "", and the
// count is cut to the characters available.
std::string substr(std::string_view text, long start, long count = LONG_MAX);

// Position (from 1) of the first / last occurrence of `search` in `text`; 0 when there is none.
long at(std::string_view search, std::string_view text);
long rat(std::string_view search, std::string_view text);

// Trailing / leading blanks (byte 32 only) removed.
std::string trim(std::string_view text);
std::string ltrim(std::string_view text);

// Only the letters A to Z and a to z change; every other byte stays.
std::string upper(std::string_view text);
std::string lower(std::string_view text);

// Every occurrence of `search` replaced, scanning from the left without overlaps.
std::string strtran(std::string_view text, std::string_view search, std::string_view replacement);

std::string space(long n);
std::string chr(int code);
inline long len(std::string_view text) { return static_cast<long>(text.size()); }

// Leading blanks and tabs skipped, an optional sign, digits, an optional decimal part and an
// optional exponent; 0 when no digit follows.
double val(std::string_view text);

// The value right-aligned in `width` characters with exactly `decimals` decimals, rounded half
// away from zero, never a negative zero; eight asterisks (width asterisks) when it does not fit.
std::string str(double value, int width, int decimals);

// A whole number as text with no padding ("25").
std::string str_whole(long value);

// Plain comparison: byte by byte as unsigned codes over the shorter length; when the texts
// agree that far, a right-hand text that is not longer makes them equal, a longer one makes
// the left-hand text less.
int plain_compare(std::string_view left, std::string_view right);
inline bool plain_eq(std::string_view l, std::string_view r) { return plain_compare(l, r) == 0; }
inline bool plain_ne(std::string_view l, std::string_view r) { return plain_compare(l, r) != 0; }
inline bool plain_lt(std::string_view l, std::string_view r) { return plain_compare(l, r) < 0; }
inline bool plain_gt(std::string_view l, std::string_view r) { return plain_compare(l, r) > 0; }

// Exact comparison: same length and same bytes.
inline bool exact_eq(std::string_view l, std::string_view r) { return l == r; }

// Today's date and its year.
struct Date {
  int year = 0, month = 0, day = 0;
};
Date date();
inline int year(const Date& d) { return d.year; }

}  // namespace platform
