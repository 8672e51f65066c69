// The settle pass of a lane design over flat arrays, in versions for the lane word groups the
// CPU can handle at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cell/kind.h"

namespace vexolin {

using LaneWord = std::uint64_t;

/// How one cell runs in a pass.
enum class LaneMode : std::uint8_t {
  Table2,      ///< a table of at most two inputs, as its algebraic normal form
  Table,       ///< a table of three to five inputs, as a mux tree
  RisingEdge,  ///< a single-bit flip-flop: its table taken where the clock rises
  Call,        ///< any other kind: its own code, once per lane
};

/// One cell of the pass, its nets given as offsets of their first lane word (slot * words), so
/// that the pass multiplies nothing to find them.
struct LaneCell {
  std::uint32_t in[kTableInputs];  ///< unused inputs name slot 0
  std::uint32_t out;
  std::uint32_t clock;
  std::uint32_t table;
  std::uint32_t aux;    ///< first edge-state word (RisingEdge) or called-cell index (Call)
  std::uint32_t wakes;  ///< its first entry in the wake list; the next cell's ends it
  std::uint32_t slot;   ///< the output's slot, for its counters
  std::uint8_t inputs;
  std::uint8_t anf;  ///< Table2: bit k the coefficient of monomial k (1, a, b, ab)
  LaneMode mode;
};

/// Per-lane toggle counters as bit-sliced planes: plane p of a slot and direction holds bit p of
/// every lane's count since the last flush.
inline constexpr unsigned kLanePlanes = 8;

/// What a pass works on; the lane design owns every array.
struct LanePassData {
  const LaneCell* cells = nullptr;  ///< one more than there are cells, for the last wake list
  const std::uint32_t* wake_list = nullptr;
  LaneWord* values = nullptr;
  const LaneWord* stuck = nullptr;
  std::uint64_t* counts = nullptr;  ///< summed: falling then rising per slot
  LaneWord* planes = nullptr;       ///< per lane: [slot][direction][plane][word]
  std::uint8_t* pending = nullptr;  ///< per lane: changes the planes of a slot took
  LaneWord* edge_states = nullptr;
  std::uint64_t* waiting = nullptr;  ///< one bit per cell
  std::size_t waiting_words = 0;
  std::size_t words = 0;
  /// Runs a Call cell over every lane, waking its readers; whether any lane changed.
  bool (*call)(void* context, std::uint32_t cell) = nullptr;
  /// Adds a slot's planes to its per-lane counts before they can wrap.
  void (*flush)(void* context, std::uint32_t slot) = nullptr;
  void* context = nullptr;
};

struct LanePassOutcome {
  bool changed = false;
  std::uint64_t evaluations = 0;
};

/// Which instructions a pass may use: the best the CPU has, or the plain x86-64 (or other
/// target) baseline, which every build runs and tests compare against.
enum class LaneVectors : std::uint8_t { Best, Plain };

using LanePassFn = LanePassOutcome (*)(const LanePassData&);

/// The pass for `words` lane words per net, summed or per-lane counters, and the instructions
/// allowed; the name says which word group it uses ("64", "128", "256 avx2" ...).
struct LanePassChoice {
  LanePassFn fn;
  const char* name;
};
LanePassChoice choose_lane_pass(std::size_t words, bool summed, LaneVectors vectors);

}  // namespace vexolin
