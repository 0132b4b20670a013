#pragma once

#include <cstdint>
#include <string>

#include "picture/plan/layout.h"

// The colour bar's round heights and how they are written. Private to the
// picture's files.

// The colour bar's ticks from `lowest` to `highest` (finite, lowest below
// highest): the smallest step of 1, 2 or 5 times a power of ten that gives 8
// ticks or fewer, which gives 3 at least. Where 0 lies inside, it is a tick.
HeightTicks TicksFor(double lowest, double highest);

// Tick `tick` (a multiple of ticks.step) written short: no trailing zeros,
// the step's decimals and no more, with an exponent past kMostTickCharacters.
std::string TickText(const HeightTicks& ticks, std::int64_t tick);

// `value` to `significant` digits, no trailing zeros, an exponent as "e-41".
std::string ShortNumber(double value, int significant);
