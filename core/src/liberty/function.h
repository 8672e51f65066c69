// Liberty Boolean expressions (`function`, `next_state`, `clocked_on`, ...) compiled to truth
// tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bit.h"
#include "result.h"

namespace vexolin {

/// Most variables one expression may read: its table then has 65536 rows.
inline constexpr std::size_t kMaxFunctionInputs = 16;

/// A Boolean function of numbered variables, kept as its truth table over the variables it
/// reads: row r holds the value for variable support[i] at bit i of r.
struct BoolFunction {
  std::vector<std::uint8_t> support;
  std::vector<std::uint64_t> table;

  /// The value for variable values `vars`, indexed by variable number.
  Bit eval(const Bit* vars) const {
    std::uint32_t row = 0;
    for (std::size_t i = 0; i < support.size(); ++i) row |= std::uint32_t(vars[support[i]]) << i;
    return Bit((table[row >> 6] >> (row & 63)) & 1);
  }
  /// The table as 32 bits when it has at most five inputs, repeated over the unused rows.
  std::uint32_t small_table() const;
  bool constant() const { return support.empty(); }
};

/// Maps a variable name of an expression to its number, or -1 for an unknown name.
using VariableLookup = std::function<int(std::string_view)>;

/// Compiles an expression. Operators, tightest first: `!x` and `x'` (not), `^` (xor), `&`,
/// `*` or juxtaposition (and), `|` or `+` (or); parentheses; the constants 0 and 1. Failure
/// gives a message naming the expression and what was expected where.
Result<BoolFunction> compile_function(std::string_view text, const VariableLookup& lookup);

/// A function from a callable over variable values (for functions built rather than parsed).
BoolFunction tabulate(std::vector<std::uint8_t> support,
                      const std::function<Bit(const Bit* support_values)>& f);

}  // namespace vexolin
