// Stand-ins for C++20 library pieces that older standard libraries lack (emscripten's libc++ 13).
//
// Where the library has them (GCC's libstdc++, the native and Windows builds) these are the standard
// functions themselves, so those builds compile exactly the code they always did.
#pragma once

#include <bit>
#include <charconv>
#include <system_error>
#include <type_traits>

#if !defined(__cpp_lib_to_chars)
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#endif

namespace pellowin {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

#if defined(__cpp_lib_to_chars)

// The shortest decimal that reads back to the same float, fixed or scientific, whichever is shorter.
inline std::to_chars_result float_to_chars(char* first, char* last, float value) {
  return std::to_chars(first, last, value);
}

// A decimal number, correctly rounded to float; out of range when it overflows or underflows to zero.
inline std::from_chars_result float_from_chars(const char* first, const char* last, float& value) {
  return std::from_chars(first, last, value);
}

#else

// The same results from the C library: the shortest of %.Ne that strtof reads back to the value,
// then laid out as std::to_chars lays it out (fixed unless scientific is shorter).
inline std::to_chars_result float_to_chars(char* first, char* last, float value) {
  char sci[32];
  int precision = 0;
  for (; precision < 9; ++precision) {
    std::snprintf(sci, sizeof sci, "%.*e", precision, static_cast<double>(value));
    if (std::strtof(sci, nullptr) == value) break;
  }
  std::string text(sci);
  std::string sign;
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : "");
  char exponent_text[8];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  const std::string scientific =
      sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + exponent_text;
  std::string fixed = sign;
  const int count = static_cast<int>(digits.size());
  if (exponent >= 0) {
    if (count <= exponent + 1) {
      // A whole number is written with all its digits, exact rather than padded with zeros.
      char whole[48];
      std::snprintf(whole, sizeof whole, "%.0f", std::fabs(static_cast<double>(value)));
      fixed += whole;
    } else {
      fixed += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
               digits.substr(static_cast<std::size_t>(exponent + 1));
    }
  } else {
    fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const std::string& best = scientific.size() < fixed.size() ? scientific : fixed;
  if (best.size() > static_cast<std::size_t>(last - first)) return {last, std::errc::value_too_large};
  for (char c : best) *first++ = c;
  return {first, std::errc()};
}

// strtof reads what std::from_chars reads for the plain decimals the callers pass (they check the
// form first); overflow to infinity and underflow to zero are out of range, as std::from_chars says.
inline std::from_chars_result float_from_chars(const char* first, const char* last, float& value) {
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  const std::size_t used = static_cast<std::size_t>(end - text.c_str());
  if (used == 0) return {first, std::errc::invalid_argument};
  const bool nonzero_digits = text.find_first_of("123456789") < text.find_first_of("eE");
  if (std::isinf(v) || (v == 0.0f && errno == ERANGE && nonzero_digits)) {
    return {first + used, std::errc::result_out_of_range};
  }
  value = v;
  return {first + used, std::errc()};
}

#endif

}  // namespace pellowin
