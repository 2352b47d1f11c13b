#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <system_error>

namespace platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten up to 10^22 are exact doubles, so scaling a value by one of them rounds only
// once.
double power_of_ten(int exponent) {
  static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (exponent < 0) return 1.0;
  if (exponent < static_cast<int>(std::size(exact))) return exact[exponent];
  return std::pow(10.0, exponent);
}

// The value in units of 10^-decimals, rounded half away from zero: a whole number held in a
// double (which keeps every magnitude a field can show). Not finite when the value is not.
double rounded_units(double value, int decimals) {
  const double scaled = value * power_of_ten(decimals);
  if (!std::isfinite(scaled)) return scaled;
  double units = std::trunc(scaled);
  if (std::fabs(scaled - units) >= 0.5) units += std::copysign(1.0, scaled);
  return units;
}

// from_chars reports out_of_range without a value; the position of the first significant digit
// plus the exponent tells whether the text overflowed or underflowed.
double out_of_range_value(std::string_view integer_digits, std::string_view fraction_digits,
                          std::string_view exponent_text) {
  long magnitude = 0;
  const auto first_integer = integer_digits.find_first_not_of('0');
  if (first_integer != std::string_view::npos) {
    magnitude = static_cast<long>(integer_digits.size() - first_integer);
  } else {
    const auto first_fraction = fraction_digits.find_first_not_of('0');
    magnitude = -static_cast<long>(first_fraction == std::string_view::npos ? fraction_digits.size()
                                                                            : first_fraction);
  }
  long exponent = 0;
  bool exponent_negative = false;
  for (char c : exponent_text) {
    if (c == '-') exponent_negative = true;
    if (is_digit(c) && exponent < 1'000'000'000L) exponent = exponent * 10 + (c - '0');
  }
  if (exponent_negative) exponent = -exponent;
  return magnitude + exponent > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

std::string substr(std::string_view text, long start, long count) {
  const long length = len(text);
  if (start == 0) {
    start = 1;
  } else if (start < 0) {
    start = std::max(length + start + 1, 1L);
  }
  if (start > length || count <= 0) return {};
  const long available = length - start + 1;
  return std::string(text.substr(static_cast<size_t>(start - 1),
                                 static_cast<size_t>(std::min(count, available))));
}

// An empty search text is found nowhere.
long at(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  const auto position = text.find(search);
  return position == std::string_view::npos ? 0 : static_cast<long>(position) + 1;
}

long rat(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  const auto position = text.rfind(search);
  return position == std::string_view::npos ? 0 : static_cast<long>(position) + 1;
}

std::string trim(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string ltrim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// An empty search text would match everywhere without advancing; it replaces nothing.
std::string strtran(std::string_view text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t from = 0;
  for (auto found = text.find(search); found != std::string_view::npos;
       found = text.find(search, from)) {
    result.append(text.substr(from, found - from));
    result.append(replacement);
    from = found + search.size();
  }
  result.append(text.substr(from));
  return result;
}

std::string space(long n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string(); }

std::string chr(int code) { return std::string(1, static_cast<char>(static_cast<unsigned char>(code))); }

// Runs once per record on large tables: it scans the text in place and allocates nothing.
double val(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const number_start = p;
  while (p < end && is_digit(*p)) ++p;
  const std::string_view integer_digits(number_start, static_cast<size_t>(p - number_start));
  std::string_view fraction_digits;
  if (p < end && *p == '.') {
    const char* const fraction_start = p + 1;
    const char* fraction_end = fraction_start;
    while (fraction_end < end && is_digit(*fraction_end)) ++fraction_end;
    fraction_digits = std::string_view(fraction_start, static_cast<size_t>(fraction_end - fraction_start));
    p = fraction_end;
  }
  if (integer_digits.empty() && fraction_digits.empty()) return 0.0;

  std::string_view exponent_text;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* exponent_end = p + 1;
    if (exponent_end < end && (*exponent_end == '+' || *exponent_end == '-')) ++exponent_end;
    const char* const exponent_digits = exponent_end;
    while (exponent_end < end && is_digit(*exponent_end)) ++exponent_end;
    // An "e" without digits after it is not part of the number.
    if (exponent_end > exponent_digits) {
      exponent_text = std::string_view(p + 1, static_cast<size_t>(exponent_end - (p + 1)));
      p = exponent_end;
    }
  }

  double value = 0.0;
  const auto [stop, error] = std::from_chars(number_start, p, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = out_of_range_value(integer_digits, fraction_digits, exponent_text);
  } else if (error != std::errc() || stop != p) {
    value = 0.0;
  }
  return negative && value != 0.0 ? -value : value;  // "-0" reads as plain 0
}

std::string str(double value, int width, int decimals) {
  const auto too_long = [width] { return std::string(static_cast<size_t>(std::max(width, 0)), '*'); };
  decimals = std::max(decimals, 0);
  const double units = rounded_units(value, decimals);
  if (!std::isfinite(units)) return too_long();

  // Every digit of the whole number of units, exactly, then the point placed before the last
  // `decimals` of them, with zeros in front so that one digit stands before the point.
  char buffer[400];
  const auto [digits_end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(units), std::chars_format::fixed, 0);
  if (error != std::errc()) return too_long();
  std::string digits(buffer, digits_end);
  const size_t needed = static_cast<size_t>(decimals) + 1;
  if (digits.size() < needed) digits.insert(0, needed - digits.size(), '0');
  if (decimals > 0) digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
  if (units < 0.0) digits.insert(0, 1, '-');

  if (static_cast<long>(digits.size()) > width) return too_long();
  digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
  return digits;
}

std::string str_whole(long value) { return std::to_string(value); }

int plain_compare(std::string_view left, std::string_view right) {
  const size_t common = std::min(left.size(), right.size());
  for (size_t i = 0; i < common; ++i) {
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    if (l != r) return l < r ? -1 : 1;
  }
  return right.size() > left.size() ? -1 : 0;
}

Date date() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform
