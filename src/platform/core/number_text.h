#pragma once
// Numbers to and from text, the same on every standard library: where the
// library has floating-point from_chars/to_chars they are used; elsewhere (the
// web's) the C library gives the same results (both are correctly rounded).
#include <string>

namespace gb {

// Reads the whole of [first, last) as a double. False when any of it is not
// part of the number or it is out of range.
bool parseDouble(const char* first, const char* last, double& out);
// The shortest text that reads back as exactly v: fixed or exponent form,
// whichever is shorter (fixed on a tie).
std::string shortestText(float v);

namespace detail {
// The C library's way, used where the standard library lacks the above
// (built everywhere so that it is tested against them).
bool parseDoubleC(const char* first, const char* last, double& out);
std::string shortestTextC(float v);
}  // namespace detail

}  // namespace gb
