#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/plan/layout.h"

namespace {

// The ticks at multiples of `step` from `lowest` to `highest`: the first's
// multiple and their count. A hair of slack takes in a tick that division
// puts a rounding error away (0.3 / 0.1 is 2.9999999999999996).
void CountTicks(double lowest, double highest, double step, HeightTicks* ticks) {
  constexpr double kSlack = 1e-9;
  const double first = std::ceil(lowest / step - kSlack);
  const double last = std::floor(highest / step + kSlack);
  ticks->first = static_cast<std::int64_t>(first);
  ticks->count = static_cast<int>(last - first) + 1;
}

// "1.50000e-41" as "1.5e-41", "2e+20" as "2e20": no trailing zeros, no "+" and no
// leading zeros in the exponent.
std::string Trimmed(const char* number) {
  std::string text(number);
  const std::size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  if (e == std::string::npos) return mantissa;
  const int exponent = std::atoi(text.c_str() + e + 1);
  return mantissa + 'e' + std::to_string(exponent);
}

}  // namespace

HeightTicks TicksFor(double lowest, double highest) {
  assert(std::isfinite(lowest) && std::isfinite(highest) && lowest < highest);
  const double range = highest - lowest;
  // The power of ten at or below a hundredth of the range, whose multiples
  // give more than 8 ticks: the steps tried rise from there, 1, 2 and 5
  // times each power, until one gives 8 or fewer. Multiplying and dividing
  // by 10 (no pow, no log10) gives every platform the same steps.
  double power = 1;
  int exponent = 0;
  while (power * 10 <= range / 100) power *= 10, ++exponent;
  while (power > range / 100) power /= 10, --exponent;
  HeightTicks ticks{};
  for (;; power *= 10, ++exponent) {
    for (const int mantissa : {1, 2, 5}) {
      ticks.step = mantissa * power;
      ticks.exponent = exponent;
      CountTicks(lowest, highest, ticks.step, &ticks);
      // The step before gave over 8, and a step at most 2.5 times it cannot
      // give under 3.
      if (ticks.count <= 8) {
        assert(ticks.count >= 3);
        return ticks;
      }
    }
  }
}

std::string ShortNumber(double value, int significant) {
  char number[32];
  std::snprintf(number, sizeof number, "%.*g", significant, value);
  return Trimmed(number);
}

std::string TickText(const HeightTicks& ticks, std::int64_t tick) {
  const double value = static_cast<double>(tick) * ticks.step;
  if (tick == 0) return "0";
  // The step's decimals, and no more: 1.5 for a step of 0.5, 300 for 100.
  char number[400];
  std::snprintf(number, sizeof number, "%.*f", ticks.exponent < 0 ? -ticks.exponent : 0, value);
  std::string fixed = Trimmed(number);
  if (fixed.size() <= kMostTickCharacters) return fixed;
  // Too long to write in full: as many significant digits as the value has
  // down to the step's.
  std::snprintf(number, sizeof number, "%e", value);
  const int valueExponent = std::atoi(std::strchr(number, 'e') + 1);
  return ShortNumber(value, valueExponent - ticks.exponent + 1);
}
