// The block engine: the level order cut into blocks of 64 cells, woken and evaluated whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "activity.h"
#include "block_jit.h"
#include "cell/kind.h"
#include "result.h"
#include "signal/change_log.h"
#include "signal/signal_store.h"

namespace vexolin {

/// Cells per block: one change mask per block fits a machine word.
inline constexpr std::size_t kBlockCells = 64;

/// The cells of a list in level order (see LevelOrder), and which of them own their output: a
/// one-output table kind (a flip-flop on the table path too) that is the only cell writing its
/// output net, which is not a constant.
/// An owned net changes only when its owner runs, at most once per evaluation, so its block can
/// write it without the stuck and counter checks and count its change afterwards.
struct BlockPlan {
  std::vector<std::uint32_t> order;  ///< position k holds list cell order[k]
  std::vector<std::uint8_t> owns;    ///< per position
};

BlockPlan plan_blocks(std::span<const CellInstance> cells, NetId net_count);

/// A numbering of the nets under which every block's owned outputs form one contiguous range,
/// in the order of their cells: net n goes to slot result[n]. Nets 0 and 1 keep their slots;
/// every other net follows the first block that uses it, so that a block's inputs lie near the
/// outputs of the blocks before it. `plan` is plan_blocks() of the same cells.
std::vector<NetId> block_numbering(std::span<const CellInstance> cells, const BlockPlan& plan,
                                   NetId net_count);

/// Runs settle() over cells laid out in a BlockPlan's order, cut into blocks.
///
/// It gives exactly the passes, writes and state bytes of the reference loop. Each block keeps
/// a mask of its waiting cells; a pass runs the waiting blocks in order, and in each the waiting
/// cells and every cell after them in the block that reads what they write, whether or not it
/// moves: evaluating a cell is what the reference loop does anyway, and a cell is skipped only
/// when nothing it reads or writes at every evaluation has changed, been stuck or been released
/// since it last ran (the argument of ActivityEngine). The cells of a block run in their order,
/// in place, which keeps every conflicting pair of cells in list order (LevelOrder). A block
/// whose owned outputs are all free writes them without checks, then counts their changes and
/// wakes for them after it ran. A change wakes the cells of the blocks behind it for the next
/// pass, those ahead for this one, and the block's own cells only where one of them read the net
/// before it moved or another of them writes it too.
class BlockEngine {
 public:
  BlockEngine() = default;
  /// `cells` are in plan order, cut into blocks of `block_cells` (1 to kBlockCells). Blocks whose
  /// cells all own their outputs, side by side, run as machine code emitted at `jit` (capped
  /// by jit_level()) within `code_limit` bytes (see compile_blocks).
  BlockEngine(std::span<const CellInstance> cells, const BlockPlan& plan, NetId net_count,
              std::uint32_t block_cells = kBlockCells, JitLevel jit = JitLevel::Off,
              std::size_t code_limit = 0);

  /// Blocks that run as emitted code.
  std::size_t compiled_blocks() const { return compiled_; }

  void wake_all();
  /// With a `log`, every net that changes is noted in it, those the store noted before the
  /// settle included.
  Result<std::uint64_t> settle(std::span<CellInstance> cells, SignalStore& store,
                               EvalScratch& scratch, std::uint64_t max_passes,
                               ChangeLog* log = nullptr);
  std::uint64_t evaluations() const { return evaluations_; }

 private:
  /// How a pass runs the cell at a position. Owned: a table cell that owns its output;
  /// Table: a table cell writing through the stuck and counter checks; OwnedEdge and
  /// RisingEdge: a single-bit flip-flop on the table path, with and without its own output;
  /// Call: the kind's own code.
  enum class Mode : std::uint8_t { Owned, Table, OwnedEdge, RisingEdge, Call };
  static bool owns(Mode mode) { return mode == Mode::Owned || mode == Mode::OwnedEdge; }
  struct Entry {
    NetId in[kTableInputs];
    NetId out;
    std::uint32_t table;
    Mode mode;
  };
  struct Block {
    std::uint32_t first, end;  // positions
    // The slot the output of position first + k would have if the block's owned outputs are one
    // range (first + k writing out_base + k), so that their counters are added a word at a time;
    // kNoBase otherwise.
    NetId out_base;
    // Runs that added to the narrow counters of the block's owned outputs since they were last
    // folded into the wide ones.
    std::uint8_t runs;
    // The clock of a block of owned flip-flops that all share one; kNoBase otherwise.
    NetId clock;
    bool calls;  // has cells of the Call mode
    // Some cell of the block reads or always writes what an earlier one writes; without one, the
    // cells to run are just the woken ones.
    bool inner;
    // Where the block's closures start in closure_, when it is inner.
    std::uint32_t closures;
    // Runs every cell of the block and returns its change mask; null for the interpreter.
    BlockCode::Function code;
  };
  static constexpr NetId kNoBase = ~NetId(0);
  struct Pass;

  void take_external(SignalStore& store, ChangeLog* log);
  void compile(JitLevel jit, std::size_t code_limit);
  /// Adds the changes `changed` of an owned-output block's cells (bit k: position first + k)
  /// to the narrow counters, by their new values `now` (bit k likewise).
  void count(const Pass& p, const Block& block, std::uint64_t changed, std::uint64_t now) const;
  /// After the changes `changed` of an owned-output block were counted: folds its narrow
  /// counters before they could wrap, logs the changed nets and wakes their readers.
  void wake_changed(const Pass& p, SignalStore& store, std::uint32_t block, std::uint64_t changed);
  void fold(SignalStore& store, std::uint32_t block);
  void recount_stuck(const SignalStore& store, std::uint32_t block);

  std::vector<Entry> entries_;
  std::vector<Block> blocks_;
  // Per position of a block with inner readers (from its `closures` on), the cell and every
  // later cell of its block that reads, directly or through others, what it writes: what must
  // run with it.
  std::vector<std::uint64_t> closure_;
  // A block and the mask of its cells that a net or a block's outputs concern, side by side so
  // that one cache line holds both; the mask in two halves, so that a row takes 12 bytes.
  struct Row {
    std::uint32_t block;
    std::uint32_t low, high;
    static Row of(std::uint32_t block, std::uint64_t cells) {
      return {block, static_cast<std::uint32_t>(cells), static_cast<std::uint32_t>(cells >> 32)};
    }
    std::uint64_t cells() const { return std::uint64_t(high) << 32 | low; }
    void add(std::uint32_t cell) { *this = of(block, cells() | std::uint64_t(1) << cell); }
  };
  // Per net its fan-out: the blocks whose cells read or always write it, as block << 1 | 1 when
  // the block's own change of the net concerns the block again, with the mask of those cells.
  std::vector<std::uint32_t> offsets_;
  std::vector<Row> fanout_;
  // Per block the union of the fan-out rows of its owned outputs, the block's own row only where
  // it concerns the block again: what a run that moved several of them wakes, in one walk.
  std::vector<std::uint32_t> reader_offsets_;
  std::vector<Row> readers_;
  // Per net the block of the cell that owns it, plus one; 0 for nets no cell owns.
  std::vector<std::uint32_t> owner_;
  std::vector<std::uint64_t> pending_;  // per block, its waiting cells
  std::vector<std::uint64_t> waiting_;  // one bit per block: pending_ is not 0
  // Per block: an owned output is stuck, so the block writes through the checks.
  std::vector<std::uint8_t> stuck_;
  bool recount_all_ = true;
  std::uint64_t evaluations_ = 0;
  std::unique_ptr<BlockCode> code_;
  std::size_t compiled_ = 0;
};

}  // namespace vexolin
