#include "platform/core/number_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gb {

namespace detail {
bool parseDoubleC(const char* first, const char* last, double& out) {
  // strtod would also take hex, "inf" and leading blanks: only what
  // from_chars takes gets through.
  size_t n = static_cast<size_t>(last - first);
  if (n == 0 || n > 1024) return false;
  for (const char* p = first; p != last; ++p)
    if (!std::strchr("0123456789+-.eE", *p)) return false;
  if (*first == '+') return false;
  char buf[1025];
  std::memcpy(buf, first, n);
  buf[n] = '\0';
  char* end = nullptr;
  errno = 0;
  out = std::strtod(buf, &end);
  // Out of range is an overflow or an underflow to zero; a subnormal result
  // is a number (as from_chars has it).
  if (errno == ERANGE && (std::isinf(out) || out == 0)) return false;
  return end == buf + n;
}

std::string shortestTextC(float v) {
  char e[48];
  int digits = 1;
  for (; digits < 9; ++digits) {
    std::snprintf(e, sizeof e, "%.*e", digits - 1, static_cast<double>(v));
    if (std::strtof(e, nullptr) == v) break;
  }
  std::snprintf(e, sizeof e, "%.*e", digits - 1, static_cast<double>(v));
  // Exponent form as to_chars writes it: no '+' and at least two digits.
  std::string exp(e);
  size_t at = exp.find('e');
  int power = std::atoi(exp.c_str() + at + 1);
  std::string mantissa = exp.substr(0, at);
  char pw[16];
  std::snprintf(pw, sizeof pw, "e%s%02d", power < 0 ? "-" : "+", power < 0 ? -power : power);
  std::string expForm = mantissa + pw;
  char f[64];
  int decimals = digits - 1 - power;
  std::snprintf(f, sizeof f, "%.*f", decimals > 0 ? decimals : 0, static_cast<double>(v));
  std::string fixed(f);
  return fixed.size() <= expForm.size() ? fixed : expForm;
}
}  // namespace detail

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
bool parseDouble(const char* first, const char* last, double& out) {
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}

std::string shortestText(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
#else
bool parseDouble(const char* first, const char* last, double& out) {
  return detail::parseDoubleC(first, last, out);
}
std::string shortestText(float v) {
  return detail::shortestTextC(v);
}
#endif

}  // namespace gb
