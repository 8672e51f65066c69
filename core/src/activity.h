// The activity-driven evaluation loop: the passes of settle(), evaluating in each pass only the
// cells that something they depend on has moved for since they were last evaluated.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cell/kind.h"
#include "result.h"
#include "signal/change_log.h"
#include "signal/signal_store.h"

namespace vexolin {

/// The cell list regrouped into levels: position k of the new order holds list cell `order[k]`,
/// and level l covers positions level_ends[l - 1] (0 for the first) to level_ends[l].
///
/// A cell's level is one above the highest level of the earlier cells it conflicts with: those
/// that write a net it reads or writes, or read a net it writes. Every pair of conflicting cells
/// therefore keeps its list order, so each net sees the same reads and writes in the same order
/// as in the list, and no two cells of one level share a net that either writes. Within a level
/// the cells are sorted by kind, so that runs of one kind share one dispatch.
struct LevelOrder {
  std::vector<std::uint32_t> order;
  std::vector<std::uint32_t> level_ends;
};

LevelOrder level_order(std::span<const CellInstance> cells, NetId net_count);

/// Which cells a net change wakes, and which cells are waiting to be evaluated.
///
/// It gives exactly the passes, writes and state bytes of settle() in eval.h. A cell skipped by
/// a pass is one for which nothing it reads or writes at every evaluation has changed, been
/// stuck or been released since its own last evaluation; evaluating it would read the same
/// inputs, compute the same outputs and find them already in place, and a flip-flop would find
/// its clock and control at the levels its state bytes hold, so the full pass would change
/// nothing there either. A cell woken from before its own position in a pass waits for the next
/// pass, where the full pass would evaluate it next anyway. A cell's own writes wake it only
/// when it reads what it writes or writes one net twice; otherwise its outputs already hold what
/// it would write again.
class ActivityEngine {
 public:
  ActivityEngine() = default;
  /// Fan-out of every net of the store over the cells; every cell starts waiting. Without
  /// `levels` the engine evaluates `cells` in list order. With them, it evaluates cells laid out
  /// in that order (cell k of a pass being list cell levels->order[k]) level by level, and wakes
  /// cells once per level: a level's cells cannot wake each other.
  ActivityEngine(std::span<const CellInstance> cells, NetId net_count,
                 const LevelOrder* levels = nullptr);

  /// Every cell waits: after construction, reset() and anything else done behind the store.
  void wake_all();

  /// Passes as settle() in eval.h makes them, with the same result. With a `log`, every net
  /// that changes is noted in it, those the store noted before the settle included.
  Result<std::uint64_t> settle(std::span<CellInstance> cells, SignalStore& store,
                               EvalScratch& scratch, std::uint64_t max_passes,
                               ChangeLog* log = nullptr);

  /// Cells evaluated since construction, for measuring.
  std::uint64_t evaluations() const { return evaluations_; }

 private:
  // `Record` notes every change in `log_`. It is a template parameter so that the instantiation
  // without it is the plain loop, with no test of a flag anywhere in it.
  template <bool Record>
  Result<std::uint64_t> settle_passes(std::span<CellInstance> cells, SignalStore& store,
                                      EvalScratch& scratch, std::uint64_t max_passes);
  template <bool Record>
  void pass(std::span<CellInstance> cells, SignalStore& store, EvalScratch& scratch);
  template <bool Record>
  void level_pass(std::span<CellInstance> cells, SignalStore& store, EvalScratch& scratch);
  struct PassState;
  template <bool Record>
  void evaluate_level(PassState& p, std::size_t begin, std::size_t end, SignalStore& store,
                      EvalScratch& scratch);
  /// Wakes the cells of every noted net but those of [skip_begin, skip_end) that are not
  /// self-waking: the cells whose evaluation noted them.
  template <bool Record>
  void wake_fanout(SignalStore& store, std::uint32_t skip_begin, std::uint32_t skip_end);
  void wake(std::uint32_t cell) {
    waiting_[cell >> 6] |= std::uint64_t(1) << (cell & 63);
    summary_[cell >> 12] |= std::uint64_t(1) << ((cell >> 6) & 63);
  }
  /// The first word at or after `from` with a waiting cell, or the word count.
  std::size_t next_waiting_word(std::size_t from);

  /// A cell as a pass evaluates it, at its position. A table cell has its output looked up in
  /// `table`, row r being the values of in[i] at bit i of r; unused inputs name net 0 and the
  /// table repeats over them, so their values never matter. A rising-edge flip-flop has its
  /// clock in in[4] and captures from the same table; any other cell runs its kind's loop.
  enum class Mode : std::uint32_t { Table, RisingEdge, Call };
  struct TableCell {
    NetId in[kTableInputs];
    NetId out;
    std::uint32_t table;
    Mode mode;
  };

  // Compressed rows: the cells woken by net n are fanout_[offsets_[n]] to fanout_[offsets_[n+1]],
  // its readers before split_[n] and the cells that only write it from there on.
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> split_;
  std::vector<std::uint32_t> fanout_;
  std::vector<TableCell> table_;
  std::vector<std::uint64_t> waiting_;  // one bit per cell
  // One bit per word of `waiting_`, clear only when the word is 0: a pass over a large design
  // with few waiting cells steps over 4096 idle cells per zero word read, so that its cost
  // follows the activity, not the design's size. A set bit may be stale; the pass clears it
  // when it finds the word empty.
  std::vector<std::uint64_t> summary_;
  // Per cell: its own writes can change its next evaluation, so they wake it like anyone's.
  std::vector<std::uint8_t> self_waking_;
  // Levelled layout only: per position, the end of its level and of its run of one kind.
  std::vector<std::uint32_t> level_end_;
  std::vector<std::uint32_t> kind_end_;
  std::size_t cell_count_ = 0;
  std::uint64_t evaluations_ = 0;
  ChangeLog* log_ = nullptr;  // the log of the settle in progress, when it records
};

}  // namespace vexolin
