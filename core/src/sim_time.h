// Simulated time: durations written with a unit ("10ns", "2.5 us") and the timescale that design
// times count in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bit.h"
#include "result.h"

namespace vexolin {

/// Femtoseconds, the finest unit a time can be written in; 2^64 fs is over five hours.
using Femtoseconds = std::uint64_t;

/// A duration such as "10ns", "2.5 us" or "0ps": a non-negative decimal number and one of the
/// units fs, ps, ns, us, ms, s. The number must come out as a whole number of femtoseconds.
Result<Femtoseconds> parse_duration(std::string_view text);

/// A timescale such as "1ps" or "100 ns": 1, 10 or 100 and one of the units fs to s.
Result<Femtoseconds> parse_timescale(std::string_view text);

/// The shortest text of a duration: the largest unit that holds it whole ("10ns", "1500ps").
std::string format_duration(Femtoseconds fs);

}  // namespace vexolin
