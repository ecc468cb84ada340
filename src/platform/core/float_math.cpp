// The float trigonometry of the whole program (the game, its engine and the
// physics library), the same to the bit on every platform. The C libraries
// differ here (the desktop's and the web's give different last bits for most
// of these), and one last bit is enough to change a race. Each result is
// computed in double with only + - * / and square roots, which every
// platform rounds alike, then rounded once to float: within one unit in the
// last place of the exact value.
//
// These definitions take the place of the C library's by name. The file is
// compiled on its own, without the math headers (their declarations of the
// same names would clash) and without contraction or built-in math, so that
// no compiler rewrites the arithmetic.
#include <cstdint>
#include <cstring>

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 in three parts, the first two short enough that k times them is exact
// for |k| < 2^20 (|x| up to about 1.6 million).
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;

bool isNan(float x) {
  return x != x;
}
bool isInf(float x) {
  return x - x != 0.0f && !isNan(x);
}
bool signBit(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits >> 31) != 0;
}
double magnitude(double x) {
  return x < 0 ? -x : x;
}
double withSignOf(double m, bool negative) {
  return negative ? -m : m;
}
double squareRoot(double x) {
  return __builtin_sqrt(x);
}  // exact on every platform

// sin and cos of r, |r| <= pi/4, by their series (the first dropped term is
// below 2^-60 of the result).
double sinSeries(double r) {
  double z = r * r;
  // Horner over 1/3!, 1/5!, ... 1/17!
  double s = -1.0 / 355687428096000.0;  // -1/17!
  s = s * z + 1.0 / 1307674368000.0;    // 1/15!
  s = s * z - 1.0 / 6227020800.0;       // -1/13!
  s = s * z + 1.0 / 39916800.0;         // 1/11!
  s = s * z - 1.0 / 362880.0;           // -1/9!
  s = s * z + 1.0 / 5040.0;             // 1/7!
  s = s * z - 1.0 / 120.0;              // -1/5!
  s = s * z + 1.0 / 6.0;                // 1/3!
  return r - r * z * s;
}
double cosSeries(double r) {
  double z = r * r;
  double c = 1.0 / 6402373705728000.0;  // 1/18!
  c = c * z - 1.0 / 20922789888000.0;   // -1/16!
  c = c * z + 1.0 / 87178291200.0;      // 1/14!
  c = c * z - 1.0 / 479001600.0;        // -1/12!
  c = c * z + 1.0 / 3628800.0;          // 1/10!
  c = c * z - 1.0 / 40320.0;            // -1/8!
  c = c * z + 1.0 / 720.0;              // 1/6!
  c = c * z - 1.0 / 24.0;               // -1/4!
  c = c * z + 0.5;                      // 1/2!
  return 1.0 - z * c;
}

// x = k * pi/2 + r with |r| <= pi/4 (a little more far out); the quadrant k mod 4.
double reduce(float xf, int& quadrant) {
  double x = xf;
  double y = x * kTwoOverPi;
  double k = static_cast<double>(static_cast<int64_t>(y >= 0 ? y + 0.5 : y - 0.5));
  quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
  return ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
}

void sinCos(float x, double& s, double& c) {
  int q = 0;
  double r = reduce(x, q);
  double sr = sinSeries(r), cr = cosSeries(r);
  switch (q) {
    case 0:
      s = sr;
      c = cr;
      break;
    case 1:
      s = cr;
      c = -sr;
      break;
    case 2:
      s = -sr;
      c = -cr;
      break;
    default:
      s = -cr;
      c = sr;
      break;
  }
}

// atan(u) for 0 <= u <= 1.
double atanUnit(double u) {
  double base = 0;
  if (u > 0.41421356237309503) {  // tan(pi/8): move to |v| <= 0.4142
    base = kQuarterPi;
    u = (u - 1.0) / (u + 1.0);
  }
  // atan(v) = 2 atan(v / (1 + sqrt(1 + v^2))): |v| <= 0.2 for the series.
  double v = u / (1.0 + squareRoot(1.0 + u * u));
  double z = v * v;
  // Horner of v - v^3/3 + v^5/5 - ... - v^27/27 + v^29/29
  double t = 1.0 / 29.0;
  t = t * z - 1.0 / 27.0;
  t = t * z + 1.0 / 25.0;
  t = t * z - 1.0 / 23.0;
  t = t * z + 1.0 / 21.0;
  t = t * z - 1.0 / 19.0;
  t = t * z + 1.0 / 17.0;
  t = t * z - 1.0 / 15.0;
  t = t * z + 1.0 / 13.0;
  t = t * z - 1.0 / 11.0;
  t = t * z + 1.0 / 9.0;
  t = t * z - 1.0 / 7.0;
  t = t * z + 1.0 / 5.0;
  t = t * z - 1.0 / 3.0;
  double a = v + v * z * t;
  return base + 2.0 * a;
}

// atan(t) for t >= 0 (t may be infinite).
double atanPositive(double t) {
  if (t > 1.0) return kHalfPi - atanUnit(1.0 / t);
  return atanUnit(t);
}

// atan2 of doubles made from floats, neither zero, infinite nor NaN.
double atan2Finite(double y, double x) {
  double a = atanPositive(magnitude(y / x));
  if (x < 0) a = kPi - a;
  return withSignOf(a, y < 0);
}

float atan2Float(float y, float x) {
  if (isNan(x) || isNan(y)) return x + y;
  if (y == 0.0f) {
    if (x > 0.0f || (x == 0.0f && !signBit(x))) return y;  // +-0
    return static_cast<float>(withSignOf(kPi, signBit(y)));
  }
  if (x == 0.0f) return static_cast<float>(withSignOf(kHalfPi, signBit(y)));
  if (isInf(x)) {
    if (isInf(y))
      return static_cast<float>(withSignOf(x > 0 ? kQuarterPi : 3 * kQuarterPi, signBit(y)));
    return static_cast<float>(withSignOf(x > 0 ? 0.0 : kPi, signBit(y)));
  }
  if (isInf(y)) return static_cast<float>(withSignOf(kHalfPi, signBit(y)));
  return static_cast<float>(atan2Finite(y, x));
}

}  // namespace

extern "C" {

float sinf(float x) {
  if (isNan(x) || isInf(x)) return x - x;
  if (x == 0.0f) return x;  // keeps the sign of zero
  double s, c;
  sinCos(x, s, c);
  return static_cast<float>(s);
}

float cosf(float x) {
  if (isNan(x) || isInf(x)) return x - x;
  double s, c;
  sinCos(x, s, c);
  return static_cast<float>(c);
}

void sincosf(float x, float* sinOut, float* cosOut) {
  *sinOut = sinf(x);
  *cosOut = cosf(x);
}

float tanf(float x) {
  if (isNan(x) || isInf(x)) return x - x;
  if (x == 0.0f) return x;
  double s, c;
  sinCos(x, s, c);
  return static_cast<float>(s / c);
}

float atanf(float x) {
  if (isNan(x)) return x + x;
  if (x == 0.0f) return x;
  return static_cast<float>(withSignOf(atanPositive(magnitude(static_cast<double>(x))), x < 0));
}

float atan2f(float y, float x) {
  return atan2Float(y, x);
}

float asinf(float x) {
  if (isNan(x)) return x + x;
  if (x > 1.0f || x < -1.0f) return (x - x) / (x - x);  // NaN
  if (x == 0.0f) return x;
  double d = x;
  // (1 - x)(1 + x) is exact in double for a float x.
  double c = squareRoot((1.0 - d) * (1.0 + d));
  if (c == 0.0) return static_cast<float>(withSignOf(kHalfPi, x < 0));
  return static_cast<float>(withSignOf(atanPositive(magnitude(d) / c), x < 0));
}

float acosf(float x) {
  if (isNan(x)) return x + x;
  if (x > 1.0f || x < -1.0f) return (x - x) / (x - x);
  double d = x;
  double s = squareRoot((1.0 - d) * (1.0 + d));
  if (d == 0.0) return static_cast<float>(kHalfPi);
  if (s == 0.0) return d > 0 ? 0.0f : static_cast<float>(kPi);
  double a = atanPositive(s / magnitude(d));  // the angle from the nearer axis
  return static_cast<float>(d > 0 ? a : kPi - a);
}

}  // extern "C"
