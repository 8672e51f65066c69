#include "sim_time.h"

#include <array>
#include <utility>

namespace vexolin {

namespace {

struct Unit {
  std::string_view name;
  Femtoseconds fs;
};

// Largest first, so that formatting picks the coarsest unit that holds a value whole.
constexpr std::array<Unit, 6> kUnits{{{"s", 1'000'000'000'000'000},
                                      {"ms", 1'000'000'000'000},
                                      {"us", 1'000'000'000},
                                      {"ns", 1'000'000},
                                      {"ps", 1'000},
                                      {"fs", 1}}};

constexpr Femtoseconds kMax = ~Femtoseconds(0);

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

SimError bad_duration(std::string_view text) {
  return SimError::time("Invalid time `" + std::string(text) +
                        "`: expected a number and a unit (fs, ps, ns, us, ms or s)");
}

}  // namespace

Result<Femtoseconds> parse_duration(std::string_view text) {
  const std::string_view t = trim(text);
  std::size_t at = 0;
  // Whole and fraction digits are gathered as one integer scaled by the fraction's length, so
  // that "2.5ns" is 25 tenths of a nanosecond, exactly.
  u128 digits = 0;
  unsigned fraction_digits = 0;
  bool any_digit = false, in_fraction = false;
  for (; at < t.size(); ++at) {
    const char c = t[at];
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any_digit = true;
    // Beyond 30 digits the value overflows anyway; stop growing before 128 bits do.
    if (digits > u128(kMax) * 1000) return bad_duration(text);
    digits = digits * 10 + unsigned(c - '0');
    if (in_fraction) ++fraction_digits;
  }
  if (!any_digit) return bad_duration(text);
  const std::string_view unit_text = trim(t.substr(at));
  for (const Unit& unit : kUnits) {
    if (unit.name != unit_text) continue;
    u128 scaled = digits * unit.fs;
    for (unsigned i = 0; i < fraction_digits; ++i) {
      if (scaled % 10 != 0) {
        return SimError::time("Invalid time `" + std::string(text) + "`: finer than a femtosecond");
      }
      scaled /= 10;
    }
    if (scaled > kMax) return SimError::time("Invalid time `" + std::string(text) + "`: too long");
    return static_cast<Femtoseconds>(scaled);
  }
  return bad_duration(text);
}

Result<Femtoseconds> parse_timescale(std::string_view text) {
  const std::string_view t = trim(text);
  for (const std::string_view magnitude : {"100", "10", "1"}) {
    if (t.substr(0, magnitude.size()) != magnitude) continue;
    const std::string_view unit_text = trim(t.substr(magnitude.size()));
    for (const Unit& unit : kUnits) {
      if (unit.name == unit_text) {
        return unit.fs * (magnitude.size() == 3 ? 100 : magnitude.size() == 2 ? 10 : 1);
      }
    }
    break;
  }
  return SimError::time("Invalid timescale `" + std::string(text) +
                        "`: expected 1, 10 or 100 and a unit (fs, ps, ns, us, ms or s)");
}

std::string format_duration(Femtoseconds fs) {
  for (const Unit& unit : kUnits) {
    if (fs % unit.fs == 0 && (fs != 0 || unit.fs == 1)) {
      return std::to_string(fs / unit.fs) + std::string(unit.name);
    }
  }
  return std::to_string(fs) + "fs";
}

}  // namespace vexolin
