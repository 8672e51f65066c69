#include "activity.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace vexolin {

namespace {

// Only uses that take effect at every evaluation wake the cell. A flip-flop's data and outputs
// matter only when its clock or control moves, and those are Read.
bool wakes(NetUse use) {
  return use == NetUse::Read || use == NetUse::Write;
}

// One cell's nets with their uses, gathered by the kind's nets() and then summed up per net.
struct UseCollector {
  std::vector<std::pair<NetId, NetUse>> uses;

  static void visit(void* context, NetId net, NetUse use) {
    static_cast<UseCollector*>(context)->uses.emplace_back(net, use);
  }

  // Calls f(net, reads) once per net that the cell reads or writes at every evaluation, and
  // returns whether the cell's own writes can change what its next evaluation does: it writes a
  // net it reads, or writes one net twice in one evaluation (possibly with two values).
  template <class F>
  bool finish(F&& f) {
    std::sort(uses.begin(), uses.end());
    bool self_waking = false;
    for (std::size_t i = 0; i < uses.size();) {
      std::size_t j = i;
      bool read = false, written = false, woken = false;
      unsigned writes = 0;
      for (; j < uses.size() && uses[j].first == uses[i].first; ++j) {
        const NetUse use = uses[j].second;
        read |= use == NetUse::Read;
        written |= use == NetUse::Write || use == NetUse::Capture;
        writes += use == NetUse::Write;
        woken |= wakes(use);
      }
      self_waking |= (read && written) || writes > 1;
      if (woken) f(uses[i].first, read);
      i = j;
    }
    uses.clear();
    return self_waking;
  }
};

}  // namespace

LevelOrder level_order(std::span<const CellInstance> cells, NetId net_count) {
  // Per net, one above the highest level that writes it and that reads it; 0 for none.
  std::vector<std::uint32_t> written(net_count, 0), read(net_count, 0);
  std::vector<std::pair<NetId, NetUse>> uses;
  NetVisitor visitor{&uses, [](void* context, NetId net, NetUse use) {
                       static_cast<std::vector<std::pair<NetId, NetUse>>*>(context)->emplace_back(
                           net, use);
                     }};
  const auto writes = [](NetUse use) { return use == NetUse::Write || use == NetUse::Capture; };
  std::vector<std::uint32_t> level(cells.size(), 0);
  std::uint32_t levels = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    uses.clear();
    kind_ops(cells[i].kind).nets(cells[i], visitor);
    std::uint32_t l = 0;
    for (const auto& [net, use] : uses) {
      l = std::max(l, written[net]);
      if (writes(use)) l = std::max(l, read[net]);
    }
    for (const auto& [net, use] : uses) {
      std::uint32_t& mark = writes(use) ? written[net] : read[net];
      mark = std::max(mark, l + 1);
    }
    level[i] = l;
    levels = std::max(levels, l + 1);
  }
  LevelOrder result;
  result.order.resize(cells.size());
  for (std::uint32_t i = 0; i < cells.size(); ++i) result.order[i] = i;
  std::stable_sort(result.order.begin(), result.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (level[a] != level[b]) return level[a] < level[b];
    return cells[a].kind < cells[b].kind;
  });
  result.level_ends.assign(levels, 0);
  for (const std::uint32_t l : level) ++result.level_ends[l];
  for (std::uint32_t l = 1; l < levels; ++l) result.level_ends[l] += result.level_ends[l - 1];
  return result;
}

ActivityEngine::ActivityEngine(std::span<const CellInstance> list, NetId net_count,
                               const LevelOrder* levels)
    : offsets_(std::size_t(net_count) + 1, 0),
      waiting_((list.size() + 63) / 64, 0),
      summary_((list.size() + 4095) / 4096, 0),
      self_waking_(list.size(), 0),
      cell_count_(list.size()) {
  // The cell at position k of a pass; the fan-out names positions.
  const auto cell_at = [&](std::size_t k) -> const CellInstance& {
    return list[levels ? levels->order[k] : k];
  };
  table_.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const CellInstance* const cell = &cell_at(k);
    const CellTable ops = cell_table(*cell);
    TableCell t{};
    if (ops.inputs < 0) {
      t.mode = Mode::Call;
    } else {
      const auto n = static_cast<std::size_t>(ops.inputs);
      const std::size_t first = ops.rising_edge ? 1 : 0;
      for (std::size_t i = 0; i < n; ++i) t.in[i] = cell->pin[first + i];
      t.out = cell->pin[first + n];
      if (ops.rising_edge) t.in[kTableInputs - 1] = cell->pin[0];
      t.mode = ops.rising_edge ? Mode::RisingEdge : Mode::Table;
      // Repeated over the unused inputs, which read net 0: stuck to 1 by a user, it still
      // selects a copy of the same rows. A flip-flop's table repeats over its clock too.
      t.table = ops.table;
      for (std::size_t rows = std::size_t(1) << n; rows < 32; rows *= 2) {
        t.table |= t.table << rows;
      }
    }
    table_.push_back(t);
  }
  if (levels) {
    level_end_.resize(list.size());
    kind_end_.resize(list.size());
    std::size_t begin = 0;
    for (const std::uint32_t end : levels->level_ends) {
      for (std::size_t k = end; k-- > begin;) {
        level_end_[k] = end;
        const bool same = k + 1 < end && cell_at(k + 1).kind == cell_at(k).kind;
        kind_end_[k] = same ? kind_end_[k + 1] : static_cast<std::uint32_t>(k + 1);
      }
      begin = end;
    }
  }
  // Per net its readers, then the cells that only write it.
  std::vector<std::uint32_t> readers(net_count, 0), writers(net_count, 0);
  UseCollector collector;
  const NetVisitor visitor{&collector, &UseCollector::visit};
  const auto visit_all = [&](auto&& add) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      kind_ops(cell_at(i).kind).nets(cell_at(i), visitor);
      self_waking_[i] = collector.finish([&](NetId net, bool reads) { add(net, reads, i); });
    }
  };
  visit_all([&](NetId net, bool reads, std::size_t) { ++(reads ? readers : writers)[net]; });
  split_.resize(net_count);
  for (NetId n = 0; n < net_count; ++n) {
    split_[n] = offsets_[n] + readers[n];
    offsets_[n + 1] = split_[n] + writers[n];
  }
  fanout_.resize(offsets_[net_count]);
  // The count arrays become each net's next free slots.
  std::copy(offsets_.begin(), offsets_.end() - 1, readers.begin());
  std::copy(split_.begin(), split_.end(), writers.begin());
  visit_all([&](NetId net, bool reads, std::size_t cell) {
    fanout_[(reads ? readers : writers)[net]++] = static_cast<std::uint32_t>(cell);
  });
  wake_all();
}

void ActivityEngine::wake_all() {
  std::fill(waiting_.begin(), waiting_.end(), ~std::uint64_t(0));
  // Bits past the last cell stay clear, so the pass never finds a cell that does not exist.
  if (const std::size_t tail = cell_count_ % 64) waiting_.back() = (std::uint64_t(1) << tail) - 1;
  std::fill(summary_.begin(), summary_.end(), ~std::uint64_t(0));
  if (const std::size_t tail = waiting_.size() % 64)
    summary_.back() = (std::uint64_t(1) << tail) - 1;
}

std::size_t ActivityEngine::next_waiting_word(std::size_t from) {
  std::size_t s = from >> 6;
  if (s >= summary_.size()) return waiting_.size();
  std::uint64_t bits = summary_[s] & (~std::uint64_t(0) << (from & 63));
  for (;;) {
    while (bits) {
      const std::size_t word = s * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (waiting_[word]) return word;
      summary_[s] &= ~(std::uint64_t(1) << (word & 63));
      bits &= bits - 1;
    }
    if (++s == summary_.size()) return waiting_.size();
    bits = summary_[s];
  }
}

template <bool Record>
void ActivityEngine::wake_fanout(SignalStore& store, std::uint32_t skip_begin,
                                 std::uint32_t skip_end) {
  store.take_changes([this, skip_begin, skip_end](NetId net) {
    if constexpr (Record) log_->note(net);
    const std::uint32_t end = offsets_[net + 1];
    for (std::uint32_t k = offsets_[net]; k < end; ++k) {
      const std::uint32_t cell = fanout_[k];
      // A cell that moved its own output already holds what it would write again; waking it
      // would double the work of every active cell for nothing. In a level, the only cell of
      // the skipped range a net can name is the one that wrote it.
      if (cell - skip_begin < skip_end - skip_begin && !self_waking_[cell]) continue;
      wake(cell);
    }
  });
}

// The arrays a pass works on and its figures, copied out of the engine and the store into one
// local object that the compiler keeps in registers: a byte stored through a pointer may alias
// any member, and every member would otherwise be reloaded after each store.
struct ActivityEngine::PassState {
  SignalStore::Arrays nets;
  std::uint64_t* waiting;
  std::uint64_t* summary;
  const TableCell* table;
  const std::uint32_t* offsets;
  const std::uint32_t* split;
  const std::uint32_t* fanout;
  CellInstance* cells;
  ChangeLog* log;
  bool dirty = false;
  std::uint64_t evaluations = 0;

  PassState(ActivityEngine& e, std::span<CellInstance> list, SignalStore& store)
      : nets(store.arrays()),
        waiting(e.waiting_.data()),
        summary(e.summary_.data()),
        table(e.table_.data()),
        offsets(e.offsets_.data()),
        split(e.split_.data()),
        fanout(e.fanout_.data()),
        cells(list.data()),
        log(e.log_) {}

  void finish(ActivityEngine& e, SignalStore& store) const {
    e.evaluations_ += evaluations;
    // Only ever raised within a pass, so the cells' own writes to the flag stay as they are.
    if (dirty) store.set_dirty(true);
  }

  void wake(std::uint32_t cell) const {
    waiting[cell >> 6] |= std::uint64_t(1) << (cell & 63);
    summary[cell >> 12] |= std::uint64_t(1) << ((cell >> 6) & 63);
  }

  // A table cell or rising-edge flip-flop at `index`: a branch-free table lookup, no call, and
  // the one written net's cells woken directly rather than through the store's change list.
  // Its readers include the cell itself exactly when it reads its own output.
  template <bool Record>
  void evaluate(std::uint32_t index) {
    const TableCell& t = table[index];
    ++evaluations;
    const Bit* const v = nets.values;
    const unsigned row = unsigned(v[t.in[0]]) | unsigned(v[t.in[1]]) << 1 |
                         unsigned(v[t.in[2]]) << 2 | unsigned(v[t.in[3]]) << 3 |
                         unsigned(v[t.in[4]]) << 4;
    if (t.mode == Mode::RisingEdge) {
      // The flip-flop's clock is in row bit 4; it captures only where it sees the rise.
      std::uint8_t& state = cells[index].state;
      const auto clock = static_cast<std::uint8_t>(row >> 4);
      const bool edge = clock && !state;
      state = clock;
      if (!edge) return;
    }
    const NetId out = t.out;
    if (!SignalStore::set_unnoted(nets, out, Bit((t.table >> row) & 1), dirty)) return;
    if constexpr (Record) log->note(out);
    const std::uint32_t middle = split[out], end = offsets[out + 1];
    for (std::uint32_t k = offsets[out]; k < middle; ++k) wake(fanout[k]);
    for (std::uint32_t k = middle; k < end; ++k) {
      if (fanout[k] != index) wake(fanout[k]);
    }
  }
};

template <bool Record>
void ActivityEngine::pass(std::span<CellInstance> cells, SignalStore& store, EvalScratch& scratch) {
  PassState p(*this, cells, store);
  const std::size_t words = waiting_.size();
  std::size_t word = next_waiting_word(0);
  // The bits of `word` at or after the current position. Bits behind it may be set again by
  // the cells evaluated since; those cells wait for the next pass, as the full pass would have
  // evaluated them next there.
  std::uint64_t ahead = ~std::uint64_t(0);
  while (word < words) {
    // Reloaded after every evaluation: a cell may wake cells after it in the same word.
    const std::uint64_t bits = p.waiting[word] & ahead;
    if (bits == 0) {
      word = next_waiting_word(word + 1);
      ahead = ~std::uint64_t(0);
      continue;
    }
    const unsigned bit = static_cast<unsigned>(std::countr_zero(bits));
    // Cleared before evaluating, so that a cell that moves a net it depends on itself (a loop
    // through one cell, a net it writes twice) finds itself waiting again for the next pass.
    p.waiting[word] &= ~(std::uint64_t(1) << bit);
    ahead = (~std::uint64_t(0) << bit) << 1;
    const auto index = static_cast<std::uint32_t>(word * 64 + bit);
    if (p.table[index].mode != Mode::Call) {
      p.evaluate<Record>(index);
      continue;
    }
    ++p.evaluations;
    CellInstance* const cell = &cells[index];
    kind_ops(cell->kind).eval_run(cell, cell + 1, store, scratch);
    if (store.has_changes()) wake_fanout<Record>(store, index, index + 1);
  }
  p.finish(*this, store);
}

template <bool Record>
void ActivityEngine::evaluate_level(PassState& p, std::size_t begin, std::size_t end,
                                    SignalStore& store, EvalScratch& scratch) {
  for (std::size_t word = begin >> 6; word <= (end - 1) >> 6; ++word) {
    const std::size_t base = word * 64;
    std::uint64_t range = ~std::uint64_t(0);
    if (begin > base) range &= ~std::uint64_t(0) << (begin - base);
    if (end < base + 64) range &= ~(~std::uint64_t(0) << (end - base));
    // Taken whole before any evaluation: nothing in the level can wake the level, so the
    // evaluations do not wait on each other's wake-ups and overlap in the processor. A woken
    // self-waking cell of the level waits for the next pass, as it would in list order.
    std::uint64_t bits = p.waiting[word] & range;
    p.waiting[word] &= ~range;
    while (bits) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(bits));
      const std::size_t first = base + bit;
      if (p.table[first].mode != Mode::Call) {
        p.evaluate<Record>(static_cast<std::uint32_t>(first));
        bits &= bits - 1;
        continue;
      }
      const std::size_t pending = static_cast<std::size_t>(std::countr_one(bits >> bit));
      const std::size_t last = std::min<std::size_t>(first + pending, kind_end_[first]);
      // One dispatch for the run of waiting cells of one kind.
      kind_ops(p.cells[first].kind).eval_run(p.cells + first, p.cells + last, store, scratch);
      p.evaluations += last - first;
      bits &= (last - base) >= 64 ? 0 : ~std::uint64_t(0) << (last - base);
    }
  }
}

template <bool Record>
void ActivityEngine::level_pass(std::span<CellInstance> cells, SignalStore& store,
                                EvalScratch& scratch) {
  PassState p(*this, cells, store);
  const std::size_t words = waiting_.size();
  std::size_t word = next_waiting_word(0);
  std::uint64_t ahead = ~std::uint64_t(0);
  while (word < words) {
    const std::uint64_t bits = p.waiting[word] & ahead;
    if (bits == 0) {
      word = next_waiting_word(word + 1);
      ahead = ~std::uint64_t(0);
      continue;
    }
    // The walk jumps from one waiting cell to the end of its level, so levels without waiting
    // cells cost nothing.
    const auto first = static_cast<std::uint32_t>(word * 64 + std::countr_zero(bits));
    const std::uint32_t end = level_end_[first];
    evaluate_level<Record>(p, first, end, store, scratch);
    // The kinds with their own code wrote through the store: their nets are woken once per
    // level. Every cell a change names lies in another level, behind (for the next pass) or
    // ahead (for this one), but for self-waking writers of this level.
    if (store.has_changes()) wake_fanout<Record>(store, first, end);
    word = end >> 6;
    ahead = ~std::uint64_t(0) << (end & 63);
  }
  p.finish(*this, store);
}

Result<std::uint64_t> ActivityEngine::settle(std::span<CellInstance> cells, SignalStore& store,
                                             EvalScratch& scratch, std::uint64_t max_passes,
                                             ChangeLog* log) {
  log_ = log;
  return log ? settle_passes<true>(cells, store, scratch, max_passes)
             : settle_passes<false>(cells, store, scratch, max_passes);
}

template <bool Record>
Result<std::uint64_t> ActivityEngine::settle_passes(std::span<CellInstance> cells,
                                                    SignalStore& store, EvalScratch& scratch,
                                                    std::uint64_t max_passes) {
  // Port writes, drives, sticks and releases since the last pass wake their cells first.
  wake_fanout<Record>(store, 0, 0);
  std::uint64_t passes = 0;
  do {
    if (passes == max_passes) {
      store.set_dirty(false);
      return SimError::no_settle(passes);
    }
    store.set_dirty(false);
    if (level_end_.empty()) {
      pass<Record>(cells, store, scratch);
    } else {
      level_pass<Record>(cells, store, scratch);
    }
    ++passes;
  } while (store.dirty());
  return passes;
}

}  // namespace vexolin
