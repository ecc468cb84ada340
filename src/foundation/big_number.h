#pragma once
// A large number held as a mantissa and a count of thousands factors, shown
// with a unit suffix ("K", "M", "B", "T").
#include <string>
#include <vector>

namespace gb {

class BigNumber {
 public:
  std::vector<std::string> uintList;  // suffix by position: "", "K", "M", "B", "T"
  int number = 0;
  int uints = 0;
  int maxNumber = 1000;  // BlanceUints brings |number| under this (or to 0 below 1)

  BigNumber(int number, int uints, int maxNumber);

  // While |number| >= maxNumber: number /= 1000 (toward zero), uints += 1.
  void BlanceUints();
  // The suffix for `uints`: "K".."T" for 1..4; "" for 0, negatives and
  // anything past the list (5..26 included).
  std::string GetUintStr() const;
  int FixNumbser() const { return number; }
  // FormatMoney(number); "" when uints != 0 and |number| < 1000. Without the
  // suffix (GetUintStr supplies it).
  std::string ToString() const;
  std::string HasDot(int number) const;
  std::string valueText() const { return ToString(); }
};

}  // namespace gb
