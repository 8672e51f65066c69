// The evaluator interface: what runs the passes of settle() over a design's cells.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "block_jit.h"
#include "cell/kind.h"
#include "result.h"
#include "signal/change_log.h"
#include "signal/signal_store.h"

namespace vexolin {

/// Which evaluator settle() runs; all give the same passes, writes and states.
enum class Engine : std::uint8_t {
  Activity,  ///< only the cells that a change since their last evaluation concerns
  Levelled,  ///< as Activity, over the cells regrouped by level and kind (see LevelOrder)
  Full,      ///< every cell in every pass: the reference loop
  Block,     ///< the level order in blocks of 64 cells with one wake mask each (BlockEngine): the
             ///< default, the fastest on synthesised designs
};

/// Choices that leave every result as it is.
struct EvaluatorOptions {
  /// Cells per block of the block engine, 1 to 64; small blocks let a small test netlist
  /// span many blocks.
  std::uint32_t block_cells = 64;
  /// The most the block engine's emitted code may use; it takes the highest level the processor
  /// runs below this, and Off (or VEXOLIN_JIT=off) runs every block on the interpreter.
  JitLevel jit = JitLevel::Avx512;
  /// Bytes of code at most; 0 for a share of the last-level cache (default_code_limit). A
  /// design whose code would exceed it runs on the interpreter.
  std::size_t jit_code_limit = 0;
};

/// Runs the passes of settle() over the cells it owns and the design's store.
///
/// Contract: an evaluator owns the cell records (in whatever layout it likes) and sees the store
/// only during settle(). Between two settle() calls the design may write the store through
/// set(), stick() and unstick(), which note the nets they touch; anything else done behind the
/// store (clear(), a restored snapshot, state bytes changed through cell()) must be followed by
/// wake_all(). settle() then makes exactly the passes of the reference loop (every cell, list
/// order, in place, until a pass changes no net): the same net values, counters, `dirty` and
/// state bytes after it, the same pass count or the same NoSettle error. cell(i) is list cell i
/// wherever the evaluator keeps it; its address stays valid until take_cells().
class Evaluator {
 public:
  virtual ~Evaluator() = default;

  /// Passes until no net changes, at most `max_passes`; the number of passes made.
  virtual Result<std::uint64_t> settle(SignalStore& store, std::uint64_t max_passes) = 0;
  /// From now on, settle() notes in `log` every net it changes and every net the store noted
  /// before it; null stops that. The log outlives its use here. Recording and tracing rely on
  /// it, so an evaluator that cannot log must not be chosen while they run.
  virtual void set_change_log(ChangeLog* log) = 0;
  /// Every cell is evaluated in the next pass, whatever the notes say.
  virtual void wake_all() = 0;
  /// List cell `index`, with its state bytes.
  virtual CellInstance& cell(std::size_t index) = 0;
  virtual std::size_t cell_count() const = 0;
  /// Cells evaluated since construction, for measuring; the reference loop counts every cell
  /// of every pass.
  virtual std::uint64_t evaluations() const = 0;
  /// The records back in list order, state bytes included; the evaluator is empty afterwards.
  virtual std::vector<CellInstance> take_cells() = 0;
  /// Blocks that run as emitted machine code, for tests and measurements; 0 for evaluators
  /// without any.
  virtual std::size_t compiled_blocks() const { return 0; }
};

struct BlockPlan;

/// An evaluator of `engine` over `cells` (list order) on a store of `net_count` nets. `plan`,
/// when given, is plan_blocks() of these cells, which the block engine would otherwise compute;
/// the block engine frees its arrays as soon as it no longer needs them.
std::unique_ptr<Evaluator> make_evaluator(Engine engine, std::vector<CellInstance> cells,
                                          NetId net_count, const EvaluatorOptions& options = {},
                                          BlockPlan* plan = nullptr);

}  // namespace vexolin
