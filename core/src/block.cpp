#include "block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace vexolin {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The most changes of one block run that wake their readers net by net (see wake_changed).
// Measured with engine_bench: at 4 rather than 12 the bench suite's 10k mac, crc and cpu run
// 8%, 4% and 28% faster, the generated MAC under steady inputs 7% slower at 10k cells and
// within 2% at 100k; below 4 nothing gains further.
constexpr int kExactWakes = 4;

// Uses that take effect at every evaluation, as in ActivityEngine: only they wake a block.
bool wakes(NetUse use) {
  return use == NetUse::Read || use == NetUse::Write;
}

bool writes(NetUse use) {
  return use == NetUse::Write || use == NetUse::Capture;
}

// One cell's nets with their uses.
struct Uses {
  std::vector<std::pair<NetId, NetUse>> list;
  NetVisitor visitor{this, [](void* context, NetId net, NetUse use) {
                       static_cast<Uses*>(context)->list.emplace_back(net, use);
                     }};
  const std::vector<std::pair<NetId, NetUse>>& of(const CellInstance& cell) {
    list.clear();
    kind_ops(cell.kind).nets(cell, visitor);
    return list;
  }
};

// The output pin of a one-output table cell; a flip-flop's clock pin comes first.
NetId table_output(const CellInstance& cell) {
  const CellTable ops = cell_table(cell);
  return cell.pin[static_cast<std::size_t>(ops.inputs) + (ops.rising_edge ? 1 : 0)];
}

}  // namespace

BlockPlan plan_blocks(std::span<const CellInstance> cells, NetId net_count) {
  BlockPlan plan;
  plan.order = level_order(cells, net_count).order;
  // Writers per net, counted to two: a net written twice by one cell has two writes.
  std::vector<std::uint8_t> writers(net_count, 0);
  Uses uses;
  for (const CellInstance& cell : cells) {
    for (const auto& [net, use] : uses.of(cell)) {
      if (writes(use) && writers[net] < 2) ++writers[net];
    }
  }
  plan.owns.resize(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const CellInstance& cell = cells[plan.order[k]];
    const CellTable ops = cell_table(cell);
    if (ops.inputs < 0) continue;
    const NetId out = table_output(cell);
    plan.owns[k] = out > 1 && writers[out] == 1;
  }
  return plan;
}

std::vector<NetId> block_numbering(std::span<const CellInstance> cells, const BlockPlan& plan,
                                   NetId net_count) {
  std::vector<NetId> slots(net_count, kNone);
  std::vector<std::uint8_t> owned(net_count, 0);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (plan.owns[k]) owned[table_output(cells[plan.order[k]])] = 1;
  }
  NetId next = 0;
  for (NetId n = 0; n < 2 && n < net_count; ++n) slots[n] = next++;
  Uses uses;
  for (std::size_t first = 0; first < cells.size(); first += kBlockCells) {
    const std::size_t end = std::min(first + kBlockCells, cells.size());
    for (std::size_t k = first; k < end; ++k) {
      if (plan.owns[k]) slots[table_output(cells[plan.order[k]])] = next++;
    }
    // Owned nets wait for their own block, even when a block before it reads them.
    for (std::size_t k = first; k < end; ++k) {
      for (const auto& [net, use] : uses.of(cells[plan.order[k]])) {
        if (slots[net] == kNone && !owned[net]) slots[net] = next++;
      }
    }
  }
  for (NetId& slot : slots) {
    if (slot == kNone) slot = next++;
  }
  return slots;
}

BlockEngine::BlockEngine(std::span<const CellInstance> cells, const BlockPlan& plan,
                         NetId net_count, std::uint32_t block_cells, JitLevel jit,
                         std::size_t code_limit)
    : offsets_(std::size_t(net_count) + 1, 0), owner_(net_count, 0) {
  entries_.reserve(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const CellInstance& cell = cells[k];
    const CellTable ops = cell_table(cell);
    Entry e{};
    if (ops.inputs < 0) {
      e.mode = Mode::Call;
    } else {
      const auto n = static_cast<std::size_t>(ops.inputs);
      const std::size_t first = ops.rising_edge ? 1 : 0;
      for (std::size_t i = 0; i < n; ++i) e.in[i] = cell.pin[first + i];
      e.out = cell.pin[first + n];
      if (ops.rising_edge) e.in[kTableInputs - 1] = cell.pin[0];
      e.mode = ops.rising_edge ? (plan.owns[k] ? Mode::OwnedEdge : Mode::RisingEdge)
                               : (plan.owns[k] ? Mode::Owned : Mode::Table);
      // Repeated over the unused inputs, which read net 0, as in ActivityEngine.
      e.table = ops.table;
      for (std::size_t rows = std::size_t(1) << n; rows < 32; rows *= 2) e.table |= e.table << rows;
    }
    entries_.push_back(e);
  }

  const auto block_count =
      static_cast<std::uint32_t>((cells.size() + block_cells - 1) / block_cells);
  blocks_.resize(block_count);
  for (std::uint32_t b = 0; b < block_count; ++b) {
    Block& block = blocks_[b];
    block.first = b * block_cells;
    block.end = std::min<std::uint32_t>(block.first + block_cells,
                                        static_cast<std::uint32_t>(cells.size()));
    block.calls = false;
    block.inner = false;
    block.closures = 0;
    block.code = nullptr;
    block.runs = 0;
    block.out_base = kNoBase;
    block.clock = entries_[block.first].mode == Mode::OwnedEdge
                      ? entries_[block.first].in[kTableInputs - 1]
                      : kNoBase;
    bool range = true;
    for (std::uint32_t k = block.first; k < block.end; ++k) {
      const Entry& e = entries_[k];
      block.calls |= e.mode == Mode::Call;
      if (e.mode != Mode::OwnedEdge || e.in[kTableInputs - 1] != block.clock) block.clock = kNoBase;
      if (!owns(e.mode)) continue;
      owner_[e.out] = b + 1;
      const std::uint32_t at = k - block.first;
      if (block.out_base == kNoBase && range) {
        if (e.out < at) range = false;
        block.out_base = e.out - at;
      } else if (range && e.out != block.out_base + at) {
        range = false;
      }
    }
    if (!range) block.out_base = kNoBase;
  }

  // Fan-out rows, one entry per (net, block) that reads or always writes the net.
  Uses uses;
  // An owned output's own write takes no row: nothing but its owner and writes from outside
  // change the net, and take_external() wakes the owner for those. Its block has a row only
  // where another of its cells reads the net, and the owner's bit goes into that row as before.
  const auto own_write = [&](std::uint32_t k, NetId net, NetUse use) {
    return use == NetUse::Write && entries_[k].mode == Mode::Owned && entries_[k].out == net;
  };
  // Per net, whether the current block has its fan-out entry; cleared after each block for the
  // nets it touched (listed, perhaps more than once), so that no array of block numbers per net
  // is needed to tell a block's first touch of a net.
  std::vector<std::uint8_t> entry(net_count);
  std::vector<NetId> touched;
  for (std::uint32_t b = 0; b < block_count; ++b) {
    for (std::uint32_t k = blocks_[b].first; k < blocks_[b].end; ++k) {
      for (const auto& [net, use] : uses.of(cells[k])) {
        if (!wakes(use) || own_write(k, net, use) || entry[net]) continue;
        entry[net] = 1;
        touched.push_back(net);
        ++offsets_[net + 1];
      }
    }
    for (const NetId net : touched) entry[net] = 0;
    touched.clear();
  }
  for (NetId n = 0; n < net_count; ++n) offsets_[n + 1] += offsets_[n];
  fanout_.resize(offsets_[net_count]);
  // While the rows are filled, offsets_[n] is one past net n's last row so far, and ends as
  // the start of net n + 1's rows; shifted back afterwards. A separate cursor per net would be
  // one more array of the nets' size alive with the rows.
  // Per net within the current block: one past the position of its first read and of its last
  // write, and its writes counted to two. Allocated after the rows, so that freed they leave
  // room for the reader rows rather than a gap below.
  std::vector<std::uint8_t> first_read(net_count), last_write(net_count), write_count(net_count);
  for (std::uint32_t b = 0; b < block_count; ++b) {
    const std::uint32_t first = blocks_[b].first, end = blocks_[b].end;
    for (std::uint32_t k = first; k < end; ++k) {
      const auto at = static_cast<std::uint8_t>(k - first + 1);
      for (const auto& [net, use] : uses.of(cells[k])) {
        touched.push_back(net);
        if (wakes(use)) {
          if (!entry[net] && !own_write(k, net, use)) {
            entry[net] = 1;
            fanout_[offsets_[net]++] = Row{b << 1, 0, 0};
            // An owner earlier in the block skipped its bit for want of a row.
            if (last_write[net] && own_write(first + last_write[net] - 1, net, NetUse::Write)) {
              fanout_[offsets_[net] - 1].add(last_write[net] - 1u);
            }
          }
          if (entry[net]) fanout_[offsets_[net] - 1].add(k - first);
        }
        if (use == NetUse::Read && !first_read[net]) first_read[net] = at;
        if (writes(use)) {
          last_write[net] = at;
          if (write_count[net] < 2) ++write_count[net];
        }
      }
    }
    // The block's own change of a net concerns the block again only where a cell read the net
    // before its last writer moved it, or another write of the block would put it back.
    for (const NetId net : touched) {
      if (!entry[net] || !write_count[net]) continue;
      if (write_count[net] > 1 || (first_read[net] && first_read[net] <= last_write[net])) {
        fanout_[offsets_[net] - 1].block |= 1;
      }
    }
    // Closures from the back: a cell's readers later in the block have theirs already. Kept
    // only for blocks with inner readers (a quarter of the 100k MAC's), the others need none.
    std::uint64_t closures[kBlockCells];
    for (std::uint32_t k = end; k-- > first;) {
      std::uint64_t closure = std::uint64_t(1) << (k - first);
      for (const auto& [net, use] : uses.of(cells[k])) {
        if (!writes(use) || !entry[net]) continue;
        std::uint64_t later = fanout_[offsets_[net] - 1].cells();
        later &= (k - first + 1 < 64) ? ~std::uint64_t(0) << (k - first + 1) : 0;
        while (later) {
          closure |= closures[std::countr_zero(later)];
          later &= later - 1;
        }
      }
      closures[k - first] = closure;
      blocks_[b].inner |= closure != std::uint64_t(1) << (k - first);
    }
    if (blocks_[b].inner) {
      blocks_[b].closures = static_cast<std::uint32_t>(closure_.size());
      closure_.insert(closure_.end(), closures, closures + (end - first));
    }
    for (const NetId net : touched) {
      first_read[net] = last_write[net] = write_count[net] = entry[net] = 0;
    }
    touched.clear();
  }
  for (NetId n = net_count; n > 0; --n) offsets_[n] = offsets_[n - 1];
  offsets_[0] = 0;
  closure_.shrink_to_fit();
  // The per-net scratch goes before the reader rows are allocated, which can then take its place.
  for (auto* scratch : {&write_count, &last_write, &first_read, &entry}) {
    scratch->clear();
    scratch->shrink_to_fit();
  }

  // Reader rows per block, merged by reader block: counted first, so that the rows are
  // allocated once at their size.
  reader_offsets_.assign(std::size_t(block_count) + 1, 0);
  std::vector<std::uint64_t> merged(block_count, 0);
  std::vector<std::uint32_t> readers;
  const auto gather = [&](std::uint32_t b) {
    readers.clear();
    for (std::uint32_t k = blocks_[b].first; k < blocks_[b].end; ++k) {
      if (!owns(entries_[k].mode)) continue;
      const NetId net = entries_[k].out;
      for (std::uint32_t i = offsets_[net]; i < offsets_[net + 1]; ++i) {
        const std::uint32_t r = fanout_[i].block >> 1;
        if (r == b && !(fanout_[i].block & 1)) continue;
        if (!merged[r]) readers.push_back(r);
        merged[r] |= fanout_[i].cells();
      }
    }
  };
  for (std::uint32_t b = 0; b < block_count; ++b) {
    gather(b);
    for (const std::uint32_t r : readers) merged[r] = 0;
    reader_offsets_[b + 1] = reader_offsets_[b] + static_cast<std::uint32_t>(readers.size());
  }
  readers_.reserve(reader_offsets_[block_count]);
  for (std::uint32_t b = 0; b < block_count; ++b) {
    gather(b);
    std::sort(readers.begin(), readers.end());
    for (const std::uint32_t r : readers) {
      readers_.push_back(Row::of(r, merged[r]));
      merged[r] = 0;
    }
  }
  pending_.assign(block_count, 0);
  waiting_.assign((block_count + 63) / 64, 0);
  stuck_.assign(block_count, 0);
  compile(jit_level(jit), code_limit);
  wake_all();
}

void BlockEngine::compile(JitLevel jit, std::size_t code_limit) {
  if (jit == JitLevel::Off) return;
  // Blocks of owned cells only, whose outputs lie side by side: the code compares the outputs
  // before and after in one window. Anything else (flip-flops, word-level cells, nets with
  // several writers or none but a constant) stays with the interpreter.
  std::vector<JitBlock> blocks;
  std::vector<std::uint32_t> compiled;
  for (std::uint32_t b = 0; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    bool eligible = true;
    for (std::uint32_t k = block.first; k < block.end && eligible; ++k) {
      const Entry& e = entries_[k];
      eligible = e.mode == Mode::Owned && e.out == entries_[block.first].out + (k - block.first);
    }
    if (!eligible) continue;
    blocks.push_back({block.first, block.end});
    compiled.push_back(b);
  }
  // The emitter reads the entries a block at a time: a copy of every compiled cell would be
  // the largest allocation of the load, held while the code is written.
  const JitCellSource source{
      &entries_, [](const void* context, std::uint32_t first, std::span<JitCell> out) {
        const auto& entries = *static_cast<const std::vector<Entry>*>(context);
        for (std::size_t i = 0; i < out.size(); ++i) {
          const Entry& e = entries[first + i];
          JitCell& c = out[i];
          std::copy(std::begin(e.in), std::end(e.in), c.in);
          c.out = e.out;
          c.table = e.table;
        }
      }};
  code_ = compile_blocks(source, blocks, static_cast<NetId>(owner_.size()), jit, code_limit);
  if (!code_) return;
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    blocks_[compiled[i]].code = code_->function(i);
    compiled_ += blocks_[compiled[i]].code != nullptr;
  }
}

void BlockEngine::wake_all() {
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const std::uint32_t n = blocks_[b].end - blocks_[b].first;
    pending_[b] = n == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
  }
  std::fill(waiting_.begin(), waiting_.end(), ~std::uint64_t(0));
  if (const std::size_t tail = blocks_.size() % 64) {
    waiting_.back() = (std::uint64_t(1) << tail) - 1;
  }
  // The stuck flags may have changed behind the notes too.
  recount_all_ = true;
}

void BlockEngine::recount_stuck(const SignalStore& store, std::uint32_t block) {
  const Block& b = blocks_[block];
  std::uint8_t any = 0;
  for (std::uint32_t k = b.first; k < b.end; ++k) {
    if (owns(entries_[k].mode)) any |= std::uint8_t(store.is_stuck(entries_[k].out));
  }
  stuck_[block] = any;
}

void BlockEngine::take_external(SignalStore& store, ChangeLog* log) {
  store.take_changes([this, &store, log](NetId net) {
    if (log) log->note(net);
    for (std::uint32_t i = offsets_[net]; i < offsets_[net + 1]; ++i) {
      const std::uint32_t b = fanout_[i].block >> 1;
      pending_[b] |= fanout_[i].cells();
      waiting_[b >> 6] |= std::uint64_t(1) << (b & 63);
    }
    if (const std::uint32_t owner = owner_[net]) {
      recount_stuck(store, owner - 1);
      // The owner of a table output has no row for its own write: woken here, it writes the
      // net again as it would for any other writer's change.
      const Block& block = blocks_[owner - 1];
      for (std::uint32_t k = block.first; k < block.end; ++k) {
        if (entries_[k].mode == Mode::Owned && entries_[k].out == net) {
          pending_[owner - 1] |= std::uint64_t(1) << (k - block.first);
          waiting_[(owner - 1) >> 6] |= std::uint64_t(1) << ((owner - 1) & 63);
        }
      }
    }
  });
}

// What a pass works on, copied out of the engine and the store into one local object that the
// compiler keeps in registers: a byte stored through a pointer may alias any member.
struct BlockEngine::Pass {
  SignalStore::Arrays nets;
  std::uint64_t* pending;
  std::uint64_t* waiting;
  const std::uint32_t* offsets;
  const Row* fanout;
  ChangeLog* log;
  bool dirty = false;

  // Wakes the cells of a net that block `from` moved: its own only where the entry says so.
  // Every change of a pass but those of wake_changed() comes through here, so it is logged here.
  void wake(NetId net, std::uint32_t from) const {
    if (log) log->note(net);
    wake_readers(net, from);
  }
  void wake_readers(NetId net, std::uint32_t from) const {
    const std::uint32_t end = offsets[net + 1];
    for (std::uint32_t i = offsets[net]; i < end; ++i) {
      const std::uint32_t e = fanout[i].block;
      const std::uint32_t b = e >> 1;
      if (b == from && !(e & 1)) continue;
      pending[b] |= fanout[i].cells();
      waiting[b >> 6] |= std::uint64_t(1) << (b & 63);
    }
  }

  unsigned row(const Entry& e) const {
    const Bit* const v = nets.values;
    return unsigned(v[e.in[0]]) | unsigned(v[e.in[1]]) << 1 | unsigned(v[e.in[2]]) << 2 |
           unsigned(v[e.in[3]]) << 3 | unsigned(v[e.in[4]]) << 4;
  }
};

namespace {

// The low bits of eight bytes from eight bits: each copy of the byte keeps one bit, which +0x7F
// carries to the byte's top without leaving it.
std::uint64_t spread(std::uint64_t bits) {
  const std::uint64_t one_each = (bits * 0x0101010101010101u) & 0x8040201008040201u;
  return ((one_each + 0x7F7F7F7F7F7F7F7Fu) >> 7) & 0x0101010101010101u;
}

// Adds `bits` (eight of them) to the eight bytes at `at` as one word; no byte carries, as none is
// above 254 here.
void add_spread(std::uint8_t* at, std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    word += spread(bits);
    std::memcpy(at, &word, sizeof word);
  } else {
    for (unsigned i = 0; i < 8; ++i) at[i] = std::uint8_t(at[i] + ((bits >> i) & 1));
  }
}

}  // namespace

void BlockEngine::count(const Pass& p, const Block& block, std::uint64_t changed,
                        std::uint64_t now) const {
  if (block.out_base != kNoBase) {
    // Eight nets at a time, visiting only the groups with a change: a run usually moves few of
    // its outputs, and a branch per empty group would be mispredicted about as often as taken.
    std::uint8_t* const rising = p.nets.rising + block.out_base;
    std::uint8_t* const falling = p.nets.falling + block.out_base;
    while (changed) {
      const unsigned shift = unsigned(std::countr_zero(changed)) & ~7u;
      const std::uint64_t group = (changed >> shift) & 0xFF, up = (now >> shift) & 0xFF;
      changed &= ~(std::uint64_t(0xFF) << shift);
      add_spread(rising + shift, group & up);
      add_spread(falling + shift, group & ~up);
    }
    return;
  }
  while (changed) {
    const auto k = static_cast<unsigned>(std::countr_zero(changed));
    changed &= changed - 1;
    const NetId net = entries_[block.first + k].out;
    ++((now >> k) & 1 ? p.nets.rising : p.nets.falling)[net];
  }
}

void BlockEngine::fold(SignalStore& store, std::uint32_t block) {
  for (std::uint32_t k = blocks_[block].first; k < blocks_[block].end; ++k) {
    if (owns(entries_[k].mode)) store.fold(entries_[k].out, 1);
  }
  blocks_[block].runs = 0;
}

void BlockEngine::wake_changed(const Pass& p, SignalStore& store, std::uint32_t block,
                               std::uint64_t changed) {
  // A net with one writer changes at most once per run of its block, so a narrow counter gains
  // at most one per run: folding at the 255th keeps every byte from wrapping.
  if (++blocks_[block].runs == 255) fold(store, block);
  const std::uint32_t first = blocks_[block].first;
  if (p.log) {
    for (std::uint64_t bits = changed; bits; bits &= bits - 1) {
      p.log->note(entries_[first + std::uint32_t(std::countr_zero(bits))].out);
    }
  }
  // A few changes wake exactly their readers, row by row. More wake the union of the block's
  // readers in one walk instead, at the price of waking readers of outputs that did not move:
  // the rows of a handful of nets, walked in loops whose ends mispredict, cost more than the
  // extra cells, most of which lie in blocks that run whole anyway.
  // Evaluating a cell whose inputs did not move rewrites what it holds, so the passes stay those
  // of the reference loop.
  // Counted by clearing bits rather than by std::popcount, a library call where the build does
  // not assume the instruction.
  std::uint64_t beyond = changed;
  for (int i = 0; i < kExactWakes && beyond; ++i) beyond &= beyond - 1;
  if (!beyond) {
    for (std::uint64_t bits = changed; bits; bits &= bits - 1) {
      p.wake_readers(entries_[first + std::uint32_t(std::countr_zero(bits))].out, block);
    }
    return;
  }
  const std::uint32_t end = reader_offsets_[block + 1];
  for (std::uint32_t i = reader_offsets_[block]; i < end; ++i) {
    const std::uint32_t b = readers_[i].block;
    p.pending[b] |= readers_[i].cells();
    p.waiting[b >> 6] |= std::uint64_t(1) << (b & 63);
  }
}

Result<std::uint64_t> BlockEngine::settle(std::span<CellInstance> cells, SignalStore& store,
                                          EvalScratch& scratch, std::uint64_t max_passes,
                                          ChangeLog* log) {
  if (recount_all_) {
    for (std::uint32_t b = 0; b < blocks_.size(); ++b) recount_stuck(store, b);
    // The narrow counters may hold what another evaluator or an earlier run added.
    store.fold(0, store.net_count());
    for (Block& block : blocks_) block.runs = 0;
    recount_all_ = false;
  }
  // Port writes, drives, sticks and releases since the last pass wake their cells first.
  take_external(store, log);
  std::uint64_t passes = 0;
  do {
    if (passes == max_passes) {
      store.set_dirty(false);
      return SimError::no_settle(passes);
    }
    store.set_dirty(false);
    Pass p{store.arrays(), pending_.data(), waiting_.data(), offsets_.data(), fanout_.data(), log};
    const std::size_t words = waiting_.size();
    std::size_t word = 0;
    // The bits of `word` after the block last run: bits behind it set since wait for the next
    // pass, as the cells behind a change wait for the next pass of the reference loop.
    std::uint64_t ahead = ~std::uint64_t(0);
    while (word < words) {
      const std::uint64_t bits = p.waiting[word] & ahead;
      if (bits == 0) {
        ++word;
        ahead = ~std::uint64_t(0);
        continue;
      }
      const unsigned bit = static_cast<unsigned>(std::countr_zero(bits));
      const auto b = static_cast<std::uint32_t>(word * 64 + bit);
      const Block& block = blocks_[b];
      // Taken before the block runs, so that a block that concerns itself waits again.
      std::uint64_t woken = p.pending[b];
      p.pending[b] = 0;
      p.waiting[word] &= ~(std::uint64_t(1) << bit);
      ahead = (~std::uint64_t(0) << bit) << 1;
      if (block.code && !stuck_[b] && (woken & (woken - 1))) {
        // The emitted code runs the whole block: a cell that nothing woke rewrites the value it
        // holds (every input as at its last evaluation, and it the only writer of its output),
        // so only the woken cells and their readers can change, as in the interpreter, and
        // straight-line code over all of them costs less than picking them out. A block with
        // one woken cell is cheaper on the interpreter, which runs just it and its readers.
        evaluations_ += block.end - block.first;
        const std::uint64_t changed = block.code(p.nets.values, p.nets.rising, p.nets.falling);
        if (changed) {
          p.dirty = true;
          wake_changed(p, store, b, changed);
        }
        continue;
      }
      // In large designs a block is mostly cells of one level, none reading another: their
      // closures need not be read at all.
      std::uint64_t run = block.inner ? 0 : woken;
      while (block.inner && woken) {
        run |= closure_[block.closures + std::uint32_t(std::countr_zero(woken))];
        woken &= woken - 1;
      }
      // A block whose owned outputs are all free writes them without checks, collecting one
      // change bit per cell, and counts and wakes after the block ran.
      const bool fast = !stuck_[b];
      std::uint64_t changed = 0, now_bits = 0;
      const auto write_owned = [&](std::uint32_t at, NetId out, Bit now) {
        changed |= std::uint64_t(p.nets.values[out] ^ now) << at;
        now_bits |= std::uint64_t(now) << at;
        p.nets.values[out] = now;
      };
      // Counted as they run: std::popcount is a library call where the build does not assume
      // the instruction.
      std::uint64_t evaluated = 0;
      if (block.clock != kNoBase && fast) {
        // Flip-flops on one clock: the clock read once, and no dispatch per cell. At a falling
        // clock (half of the runs of such a block) a run only clears the edge memories.
        if (!p.nets.values[block.clock]) {
          for (; run; run &= run - 1, ++evaluated) {
            cells[block.first + std::uint32_t(std::countr_zero(run))].state = 0;
          }
        }
        for (; run; run &= run - 1, ++evaluated) {
          const std::uint32_t at = std::uint32_t(std::countr_zero(run));
          std::uint8_t& state = cells[block.first + at].state;
          if (state) continue;
          state = 1;
          const Entry& e = entries_[block.first + at];
          write_owned(at, e.out, Bit((e.table >> p.row(e)) & 1));
        }
      }
      while (run) {
        const std::uint32_t k = block.first + std::uint32_t(std::countr_zero(run));
        run &= run - 1;
        ++evaluated;
        const Entry& e = entries_[k];
        switch (e.mode) {
          case Mode::Owned:
            if (fast) {
              write_owned(k - block.first, e.out, Bit((e.table >> p.row(e)) & 1));
              break;
            }
            [[fallthrough]];
          case Mode::Table:
            if (SignalStore::set_unnoted(p.nets, e.out, Bit((e.table >> p.row(e)) & 1), p.dirty)) {
              p.wake(e.out, b);
            }
            break;
          case Mode::OwnedEdge:
            if (fast) {
              std::uint8_t& state = cells[k].state;
              const auto clock = static_cast<std::uint8_t>(p.nets.values[e.in[kTableInputs - 1]]);
              const bool edge = clock && !state;
              state = clock;
              // Without an edge the output keeps its value, and the data inputs need not be
              // read. The branch follows the clock, the same for the flip-flops of a block,
              // which share it as a rule.
              if (!edge) break;
              write_owned(k - block.first, e.out, Bit((e.table >> p.row(e)) & 1));
              break;
            }
            [[fallthrough]];
          case Mode::RisingEdge: {
            const unsigned r = p.row(e);
            std::uint8_t& state = cells[k].state;
            const auto clock = static_cast<std::uint8_t>(r >> 4);
            const bool edge = clock && !state;
            state = clock;
            if (edge && SignalStore::set_unnoted(p.nets, e.out, Bit((e.table >> r) & 1), p.dirty)) {
              p.wake(e.out, b);
            }
            break;
          }
          case Mode::Call: {
            // One dispatch for the run of waiting cells of one kind; the store notes what the
            // run moves.
            std::uint32_t last = k + 1;
            while (run && block.first + std::uint32_t(std::countr_zero(run)) == last &&
                   entries_[last].mode == Mode::Call && cells[last].kind == cells[k].kind) {
              run &= run - 1;
              ++last;
            }
            evaluated += last - k - 1;
            kind_ops(cells[k].kind).eval_run(&cells[k], &cells[0] + last, store, scratch);
            break;
          }
        }
      }
      evaluations_ += evaluated;
      if (block.calls && store.has_changes()) {
        store.take_changes([&p, b](NetId net) { p.wake(net, b); });
      }
      if (changed) {
        p.dirty = true;
        count(p, block, changed, now_bits);
        wake_changed(p, store, b, changed);
      }
    }
    if (p.dirty) store.set_dirty(true);
    ++passes;
  } while (store.dirty());
  return passes;
}

}  // namespace vexolin
