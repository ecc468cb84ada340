#include "foundation/big_number.h"

#include <cstdlib>

#include "foundation/extensions.h"

namespace gb {

BigNumber::BigNumber(int number, int uints, int maxNumber)
    : uintList{"", "K", "M", "B", "T"}, number(number), uints(uints), maxNumber(maxNumber) {}

void BigNumber::BlanceUints() {
  // |number| as 64 bits: the absolute value of INT_MIN does not fit in an int.
  while (std::llabs(static_cast<long long>(number)) >= maxNumber) {
    if (number == 0) break;  // a bound below 1 would otherwise never be met
    number /= 1000;
    ++uints;
  }
}

std::string BigNumber::GetUintStr() const {
  // 5..26 pass the range test but have no suffix in the list.
  if (uints >= 1 && uints <= 26 && uints < static_cast<int>(uintList.size()))
    return uintList[uints];
  return "";
}

std::string BigNumber::ToString() const {
  if (uints == 0) return FormatMoney(number);
  if (std::llabs(static_cast<long long>(number)) < 1000) return "";
  return FormatMoney(number);
}

std::string BigNumber::HasDot(int /*number*/) const {
  return "";
}

}  // namespace gb
