/*
 * Simulates one design in many independent lanes at once, 64 lanes per LaneWord, keeping each
 * net's values and stuck flags as words_ consecutive words per slot. create compiles the wrapped
 * design's cells into a Plan: a LaneCell per cell (truth table, two-input algebraic form,
 * rising-edge flip-flop, or a call into the kind's own code), each net's reading cells, and
 * per-cell wake lists. settle runs the chosen pass over raw pointers into this state until a pass
 * changes nothing, and call cells come back through eval_call one lane at a time on the design's
 * store. Transitions are counted summed or per lane; per-lane counting ripples through bit-sliced
 * planes that are flushed into counts_ before any read, snapshot or reset.
 */
#include "lanes/lane_design.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <utility>

#include "eval.h"

namespace vexolin {

namespace {

// Only plain reads and writes put a cell in a net's fanout; a Capture use does not, so a change on
// that net does not make the cell wait again.
bool wakes(NetUse use) {
  return use == NetUse::Read || use == NetUse::Write;
}
// Capture counts as writing, so it marks a net as written for call cells and for the
// read-and-write test in create.
bool writes(NetUse use) {
  return use == NetUse::Write || use == NetUse::Capture;
}

// One list is reused across cells, so the reference that of returns is overwritten by the next
// call. Sorting the pairs brings every use of a net together, which create's grouping loop relies
// on.
struct Uses {
  std::vector<std::pair<NetId, NetUse>> list;
  const std::vector<std::pair<NetId, NetUse>>& of(const CellInstance& cell) {
    list.clear();
    kind_ops(cell.kind).nets(cell, NetVisitor{this, [](void* context, NetId net, NetUse use) {
                                                static_cast<Uses*>(context)->list.emplace_back(net,
                                                                                               use);
                                              }});
    std::sort(list.begin(), list.end());
    return list;
  }
};

// The coefficients of f = c0 ^ c1 a ^ c2 b ^ c3 ab for a table of at most two inputs (row r's
// input i at bit i of r): each coefficient is the XOR of the rows below it (a Moebius transform),
// and an input the table lacks gets zero coefficients.
std::uint8_t algebraic_normal_form(std::uint32_t table, unsigned inputs) {
  std::uint32_t rows = 0;
  for (unsigned r = 0; r < 4; ++r) {
    const unsigned row = r & ((1u << inputs) - 1);
    if (r == row) rows |= ((table >> row) & 1) << r;
  }
  // Example for AND (table 0b1000, two inputs): rows starts as 0b1000; step i=0 sets row 3 to 1 ^
  // row 2 = 1, step i=1 sets row 2 to 0 ^ row 0 = 0 and row 3 to 1 ^ row 1 = 1, giving 0b1000,
  // that is f = ab. XOR (0b0110) comes out as 0b0110, f = a ^ b.
  for (unsigned i = 0; i < 2; ++i) {
    for (unsigned r = 0; r < 4; ++r) {
      if ((r >> i) & 1) rows ^= ((rows >> (r ^ (1u << i))) & 1) << r;
    }
  }
  return static_cast<std::uint8_t>(rows);
}

}  // namespace

struct LaneDesign::Plan {
  // A net of a call cell, by slot, and whether the cell writes it; only written nets are checked
  // for change after the kind's code runs.
  struct CallNet {
    NetId slot;
    bool written;
  };
  std::vector<LaneCell> entries;         // one more than there are cells, ending the last wake list
  std::vector<std::uint32_t> wake_list;  // per table or flip-flop cell: the cells its output wakes
  // Per cell: set when it reads a net it also writes, or writes one net through two Write uses, so
  // its own output change makes it wait again.
  std::vector<std::uint8_t> self_waking;
  std::vector<std::uint32_t> offsets;  // per slot: its readers and always-writers in `fanout`
  std::vector<std::uint32_t> fanout;
  std::vector<std::uint32_t> call_offsets;  // per called cell: its nets in `call_nets`
  std::vector<CallNet> call_nets;
  // Per net of the called cell being evaluated: whether a lane changed it, and its scratch
  // counters before the lane's evaluation; sized once for the widest such cell.
  std::vector<std::uint8_t> call_changed;
  std::vector<std::uint64_t> call_before;
  std::vector<NetId> slots;  // netlist net to slot
  std::vector<NetId> nets;   // slot to netlist net
  EvalScratch scratch;
};

LaneDesign::LaneDesign(LaneDesign&&) noexcept = default;
LaneDesign& LaneDesign::operator=(LaneDesign&&) noexcept = default;
LaneDesign::~LaneDesign() = default;

Result<LaneDesign> LaneDesign::create(Design design, std::size_t lanes, LaneCounters counters,
                                      LaneVectors vectors) {
  // Lanes come in whole words: 100 is refused, 128 gives two words per net.
  if (lanes < 64 || lanes % 64 != 0) {
    return SimError::limit("The lane count must be a multiple of 64, at least 64, not " +
                           std::to_string(lanes));
  }
  // The pass names lane words by 32-bit offsets.
  if (std::uint64_t(design.store().net_count()) * (lanes / 64) >> 32) {
    // Example: 2^26 nets at 4096 lanes (64 words) reach 2^32 words and are refused.
    return SimError::limit("Too many lanes for a design of " +
                           std::to_string(design.store().net_count()) +
                           " nets: " + std::to_string(lanes));
  }
  LaneDesign d;
  // The reference loop keeps the records in list order, at stable addresses.
  design.set_engine(Engine::Full);
  design.reset();
  d.design_ = std::make_unique<Design>(std::move(design));
  d.plan_ = std::make_unique<Plan>();
  d.lanes_ = lanes;
  d.words_ = lanes / 64;
  d.counters_ = counters;
  // The pass function is picked once from the word count, the counter mode and the requested
  // vectors, and settle runs it.
  d.pass_ = choose_lane_pass(d.words_, counters == LaneCounters::Summed, vectors);
  // A process-wide counter gives each created LaneDesign its own serial, starting at 1, which
  // save_state stamps on snapshots and restore_state compares.
  static std::atomic<std::uint64_t> serials{0};
  d.serial_ = ++serials;

  Design& single = *d.design_;
  Plan& plan = *d.plan_;
  const SignalStore& store = single.store();
  const NetId nets = store.net_count();
  const std::size_t cells = single.cell_count();
  const std::size_t words = d.words_;
  // Cell pins, the design's store and all lane arrays are indexed by slot; slots and nets
  // translate between netlist ids and slots in both directions.
  plan.slots.resize(nets);
  plan.nets.resize(nets);
  for (NetId n = 0; n < nets; ++n) {
    plan.slots[n] = single.nets().slot(n);
    plan.nets[plan.slots[n]] = n;
  }

  d.values_.resize(std::size_t(nets) * words);
  d.stuck_.resize(std::size_t(nets) * words);
  for (NetId s = 0; s < nets; ++s) {
    for (std::size_t w = 0; w < words; ++w) {
      // LaneWord(0) - bit broadcasts one bit to a whole word: 1 becomes all ones, 0 stays 0, so
      // every lane starts from the single design's value and stuck flag.
      d.values_[s * words + w] = LaneWord(0) - store.get(s);
      d.stuck_[s * words + w] = LaneWord(0) - LaneWord(store.is_stuck(s));
    }
  }
  // Two counters per slot, falling at the even index and rising at the odd one, or two per slot
  // and lane when counting per lane; only that mode allocates the planes and pending counts.
  d.counts_.assign(2 * std::size_t(nets) * (counters == LaneCounters::PerLane ? lanes : 1), 0);
  if (counters == LaneCounters::PerLane) {
    d.planes_.assign(std::size_t(nets) * words * 2 * kLanePlanes, 0);
    d.pending_.assign(nets, 0);
  }

  // counts[n + 1] tallies the cells woken by net n, so that the prefix sum below turns counts into
  // each net's start in fanout.
  std::vector<std::uint32_t> counts(std::size_t(nets) + 1, 0);
  Uses uses;
  std::vector<std::pair<NetId, std::uint32_t>> edges;
  plan.entries.resize(cells + 1);
  plan.self_waking.resize(cells);
  // call_offsets starts with 0 and gains one end per call cell, so call cell c's nets are
  // call_nets from call_offsets[c] up to call_offsets[c + 1].
  plan.call_offsets.push_back(0);
  std::size_t widest_call = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    const CellInstance& cell = single.cell(k);
    const CellTable table = cell_table(cell);
    LaneCell& e = plan.entries[k];
    // A slot's lane words start at slot * words; the check at the top keeps that offset within 32
    // bits.
    const auto at = [&](NetId slot) { return static_cast<std::uint32_t>(slot * words); };
    if (table.inputs >= 0) {
      const auto n = static_cast<std::size_t>(table.inputs);
      // A flip-flop's pin 0 is its clock, so its data inputs start at pin 1; the pin after the
      // inputs is the one output.
      const std::size_t first = table.rising_edge ? 1 : 0;
      for (std::size_t i = 0; i < n; ++i) e.in[i] = at(cell.pin[first + i]);
      e.slot = cell.pin[first + n];
      e.out = at(e.slot);
      e.inputs = static_cast<std::uint8_t>(n);
      e.table = table.table;
      if (table.rising_edge) {
        e.mode = LaneMode::RisingEdge;
        e.clock = at(cell.pin[0]);
        // aux is the flip-flop's first word in edge_states_, which holds words words per
        // flip-flop, each set from bit 0 of its state in every lane.
        e.aux = static_cast<std::uint32_t>(d.edge_states_.size());
        for (std::size_t w = 0; w < words; ++w) {
          d.edge_states_.push_back(LaneWord(0) - LaneWord(cell.state & 1));
        }
      } else if (n <= 2) {
        e.mode = LaneMode::Table2;
        e.anf = algebraic_normal_form(table.table, static_cast<unsigned>(n));
      } else {
        e.mode = LaneMode::Table;
      }
    } else {
      e.mode = LaneMode::Call;
      // aux numbers call cells in list order; it indexes call_offsets and a block of lanes bytes
      // in call_states_, each byte seeded with the cell's state.
      e.aux = static_cast<std::uint32_t>(plan.call_offsets.size() - 1);
      d.call_states_.insert(d.call_states_.end(), lanes, cell.state);
    }
    // Per net: whether the cell reads it, writes it (and how often), and whether it wakes it.
    const auto& list = uses.of(cell);
    bool self_waking = false;
    // Walks the sorted list one net at a time, i to j covering every use of that net.
    for (std::size_t i = 0; i < list.size();) {
      std::size_t j = i;
      bool read = false, written = false, woken = false;
      unsigned write_uses = 0;
      for (; j < list.size() && list[j].first == list[i].first; ++j) {
        read |= list[j].second == NetUse::Read;
        written |= writes(list[j].second);
        write_uses += list[j].second == NetUse::Write;
        woken |= wakes(list[j].second);
      }
      // Example: a cell with a Read and a Write use of net 5 is self-waking, and so is one with
      // two Write uses of one net; a Capture use alone writes but neither wakes nor counts as a
      // Write use.
      self_waking |= (read && written) || write_uses > 1;
      // Uses of one net were merged above, so each net gets at most one fanout entry per cell.
      if (woken) {
        edges.emplace_back(list[i].first, static_cast<std::uint32_t>(k));
        ++counts[list[i].first + 1];
      }
      // Call cells list every net they use, written or not, as eval_call loads all of them into
      // the store for each lane.
      if (e.mode == LaneMode::Call) plan.call_nets.push_back({list[i].first, written});
      i = j;
    }
    plan.self_waking[k] = self_waking;
    if (e.mode == LaneMode::Call) {
      const std::size_t begin = plan.call_offsets.back();
      // widest_call sizes call_changed and call_before once, so eval_call reuses them for every
      // call cell.
      widest_call = std::max(widest_call, plan.call_nets.size() - begin);
      plan.call_offsets.push_back(static_cast<std::uint32_t>(plan.call_nets.size()));
    }
  }
  plan.call_changed.resize(widest_call);
  plan.call_before.resize(2 * widest_call);
  // Example: three nets with 2, 0 and 1 readers give counts 0, 2, 0, 1, and the prefix sum makes
  // them 0, 2, 2, 3.
  for (NetId n = 0; n < nets; ++n) counts[n + 1] += counts[n];
  plan.offsets = counts;
  plan.fanout.resize(edges.size());
  // offsets was copied above, so counts can serve as each net's fill cursor here; edges were
  // collected in cell order, so each net's readers stay in ascending cell order.
  for (const auto& [net, cell] : edges) plan.fanout[counts[net]++] = cell;
  // A table or flip-flop cell writes its one output: its wake list is that net's readers, less
  // itself where its own change does not concern it (see wake_fanout).
  for (std::size_t k = 0; k < cells; ++k) {
    LaneCell& e = plan.entries[k];
    // Every cell, call cells included, gets a start, so cell k's wake list runs from
    // entries[k].wakes to entries[k + 1].wakes; a call cell's range is empty, as eval_call wakes
    // through wake_fanout.
    e.wakes = static_cast<std::uint32_t>(plan.wake_list.size());
    if (e.mode == LaneMode::Call) continue;
    for (std::uint32_t i = plan.offsets[e.slot]; i < plan.offsets[e.slot + 1]; ++i) {
      const std::uint32_t reader = plan.fanout[i];
      if (reader != k || plan.self_waking[k]) plan.wake_list.push_back(reader);
    }
  }
  // The extra entry closes the last cell's range.
  plan.entries[cells].wakes = static_cast<std::uint32_t>(plan.wake_list.size());

  std::vector<CellInstance*> records;
  for (std::size_t k = 0; k < cells; ++k) records.push_back(&single.cell(k));
  std::size_t scratch_bits = 0;
  for (const CellInstance* c : records) {
    if (const auto fn = kind_ops(c->kind).scratch_bits)
      scratch_bits = std::max(scratch_bits, fn(*c));
  }
  // One scratch area sized for the most demanding kind serves every call-cell evaluation.
  plan.scratch.reserve_bits(scratch_bits);

  // waiting_ holds one bit per cell; create ends with every cell waiting and start_ recording the
  // lane state as built, which reset returns masked lanes to.
  d.waiting_.assign((cells + 63) / 64, 0);
  d.wake_all();
  d.start_ = d.save_state();
  return d;
}

Status LaneDesign::check_net(NetId net) const {
  if (net >= net_count()) return SimError::missing_net(net);
  return {};
}

// A mask carries one bit per lane, so exactly words_ words; set checks its bits span the same way.
Status LaneDesign::check_mask(std::span<const LaneWord> mask) const {
  if (mask.size() != words_) {
    return SimError::limit("A lane mask of " + std::to_string(words_) +
                           " words was expected, not " + std::to_string(mask.size()));
  }
  return {};
}

// net is a netlist id and is not checked here; a caller keeps it below net_count().
std::span<const LaneWord> LaneDesign::values(NetId net) const {
  return {values_.data() + std::size_t(plan_->slots[net]) * words_, words_};
}
std::span<const LaneWord> LaneDesign::stuck(NetId net) const {
  return {stuck_.data() + std::size_t(plan_->slots[net]) * words_, words_};
}

// Only lanes set in mask take the new bit; write's result for each word is ORed, and the slot is
// noted only when that is nonzero.
Status LaneDesign::set(NetId net, std::span<const LaneWord> bits, std::span<const LaneWord> mask) {
  VEXOLIN_TRY(check_net(net));
  VEXOLIN_TRY(check_mask(mask));
  VEXOLIN_TRY(check_mask(bits));
  const NetId slot = plan_->slots[net];
  LaneWord changed = 0;
  for (std::size_t w = 0; w < words_; ++w) {
    const LaneWord now = values_[slot * words_ + w];
    changed |= write(slot, w, (now & ~mask[w]) | (bits[w] & mask[w]));
  }
  if (changed) note(slot);
  return {};
}

// Takes a slot rather than a net and drives it to value in every lane; the clock and reset
// bindings go through it.
void LaneDesign::set_all(NetId slot, Bit value) {
  LaneWord changed = 0;
  for (std::size_t w = 0; w < words_; ++w) changed |= write(slot, w, LaneWord(0) - value);
  if (changed) note(slot);
}

// Writes values_ directly rather than through write, sets the stuck bits under mask, and notes the
// slot unconditionally.
Status LaneDesign::stick(NetId net, std::span<const LaneWord> mask, Bit value) {
  VEXOLIN_TRY(check_net(net));
  VEXOLIN_TRY(check_mask(mask));
  const NetId slot = plan_->slots[net];
  for (std::size_t w = 0; w < words_; ++w) {
    LaneWord& v = values_[slot * words_ + w];
    v = (v & ~mask[w]) | ((LaneWord(0) - value) & mask[w]);
    stuck_[slot * words_ + w] |= mask[w];
  }
  note(slot);
  return {};
}

Status LaneDesign::unstick(NetId net, std::span<const LaneWord> mask) {
  VEXOLIN_TRY(check_net(net));
  VEXOLIN_TRY(check_mask(mask));
  const NetId slot = plan_->slots[net];
  for (std::size_t w = 0; w < words_; ++w) stuck_[slot * words_ + w] &= ~mask[w];
  // Noted although no value moved: a cell driving the net must now overwrite the forced value.
  note(slot);
  return {};
}

// Summed mode adds each word's rising lanes (change & now) and falling lanes (change & ~now)
// straight into the slot's two counters.
void LaneDesign::count(NetId slot, std::size_t word, LaneWord change, LaneWord now) {
  if (counters_ == LaneCounters::Summed) {
    counts_[2 * std::size_t(slot) + 1] += static_cast<std::uint64_t>(std::popcount(change & now));
    counts_[2 * std::size_t(slot)] += static_cast<std::uint64_t>(std::popcount(change & ~now));
    return;
  }
  // As the pass counts: a ripple through the bit-sliced planes of each direction.
  for (unsigned dir = 0; dir < 2; ++dir) {
    // Example for one lane: planes 0, 1, 2 holding 1, 1, 0 (count 3) and a carry of 1: planes 0
    // and 1 become 0 and carry on, plane 2 becomes 1, leaving 4.
    LaneWord carry = dir ? change & now : change & ~now;
    LaneWord* plane = planes_.data() + (std::size_t(slot) * 2 + dir) * kLanePlanes * words_ + word;
    for (unsigned p = 0; carry && p < kLanePlanes; ++p, plane += words_) {
      const LaneWord next = *plane & carry;
      *plane ^= carry;
      carry = next;
    }
  }
  // Each call adds at most one per lane and direction, so flushing after 255 calls keeps every
  // lane's held total at 255 or less.
  if (++pending_[slot] == 255) flush(slot);
}

// A set bit in plane p for lane w * 64 + b is worth 2^p, so a lane with planes 0 and 2 set gains
// 5. Being const, it lets const readers such as rising_count flush before they read.
void LaneDesign::flush(NetId slot) const {
  pending_[slot] = 0;
  for (unsigned dir = 0; dir < 2; ++dir) {
    LaneWord* plane = planes_.data() + (std::size_t(slot) * 2 + dir) * kLanePlanes * words_;
    for (unsigned p = 0; p < kLanePlanes; ++p) {
      for (std::size_t w = 0; w < words_; ++w, ++plane) {
        for (LaneWord bits = *plane; bits; bits &= bits - 1) {
          const auto b = static_cast<std::size_t>(std::countr_zero(bits));
          counts_[2 * (std::size_t(slot) * lanes_ + w * 64 + b) + dir] += std::uint64_t(1) << p;
        }
        *plane = 0;
      }
    }
  }
}

// Summed mode keeps no planes or pending counts.
void LaneDesign::flush_all() const {
  if (counters_ == LaneCounters::Summed) return;
  for (NetId s = 0; s < net_count(); ++s) {
    if (pending_[s]) flush(s);
  }
}

// Per-lane mode sums every lane's counter, after folding the slot's held plane counts in.
std::uint64_t LaneDesign::rising_count(NetId net) const {
  const std::size_t slot = plan_->slots[net];
  if (counters_ == LaneCounters::Summed) return counts_[2 * slot + 1];
  if (pending_[slot]) flush(static_cast<NetId>(slot));
  std::uint64_t sum = 0;
  for (std::size_t l = 0; l < lanes_; ++l) sum += counts_[2 * (slot * lanes_ + l) + 1];
  return sum;
}

std::uint64_t LaneDesign::falling_count(NetId net) const {
  const std::size_t slot = plan_->slots[net];
  if (counters_ == LaneCounters::Summed) return counts_[2 * slot];
  if (pending_[slot]) flush(static_cast<NetId>(slot));
  std::uint64_t sum = 0;
  for (std::size_t l = 0; l < lanes_; ++l) sum += counts_[2 * (slot * lanes_ + l)];
  return sum;
}

// These lane reads flush the slot's planes first; lane is not checked against the lane count.
std::uint64_t LaneDesign::rising_count(NetId net, std::size_t lane) const {
  const NetId slot = plan_->slots[net];
  if (pending_[slot]) flush(slot);
  return counts_[2 * (std::size_t(slot) * lanes_ + lane) + 1];
}
std::uint64_t LaneDesign::falling_count(NetId net, std::size_t lane) const {
  const NetId slot = plan_->slots[net];
  if (pending_[slot]) flush(slot);
  return counts_[2 * (std::size_t(slot) * lanes_ + lane)];
}

// The image is indexed by slot, two counters each. Summed mode returns counts_ as it stands;
// per-lane mode sums every lane, or only the given lane, after flushing all planes.
std::vector<std::uint64_t> LaneDesign::count_image(std::optional<std::size_t> lane) const {
  const NetId nets = net_count();
  if (counters_ == LaneCounters::Summed) return counts_;
  flush_all();
  std::vector<std::uint64_t> image(2 * std::size_t(nets), 0);
  for (std::size_t s = 0; s < nets; ++s) {
    for (std::size_t l = lane ? *lane : 0; l < (lane ? *lane + 1 : lanes_); ++l) {
      image[2 * s] += counts_[2 * (s * lanes_ + l)];
      image[2 * s + 1] += counts_[2 * (s * lanes_ + l) + 1];
    }
  }
  return image;
}

// Example: 70 cells use two words; the last is set to (1 << 6) - 1, so its six real cells wait and
// the unused bits stay clear.
void LaneDesign::wake_all() {
  const std::size_t cells = plan_->entries.size() - 1;
  std::fill(waiting_.begin(), waiting_.end(), ~std::uint64_t(0));
  if (cells % 64) waiting_.back() = (std::uint64_t(1) << (cells % 64)) - 1;
}

// skip is the cell whose write caused the change.
void LaneDesign::wake_fanout(NetId slot, std::uint32_t skip) {
  const Plan& plan = *plan_;
  for (std::uint32_t i = plan.offsets[slot]; i < plan.offsets[slot + 1]; ++i) {
    const std::uint32_t cell = plan.fanout[i];
    // The writer's own change concerns it again only when it reads what it writes or writes
    // one net twice; otherwise its outputs already hold what it would write.
    if (cell != skip || plan.self_waking[cell]) wake(cell);
  }
}

bool LaneDesign::eval_call(std::uint32_t k) {
  Plan& plan = *plan_;
  const LaneCell& e = plan.entries[k];
  CellInstance& cell = design_->cell(k);
  SignalStore& scratch = design_->store();
  const auto eval_run = kind_ops(cell.kind).eval_run;
  const Plan::CallNet* nets = plan.call_nets.data() + plan.call_offsets[e.aux];
  const std::size_t count = plan.call_offsets[e.aux + 1] - plan.call_offsets[e.aux];
  // states points at this cell's block of saved state, one byte per lane, swapped into the shared
  // record around each run.
  std::uint8_t* states = call_states_.data() + std::size_t(e.aux) * lanes_;
  std::fill_n(plan.call_changed.begin(), count, std::uint8_t(0));
  // The kind's own code, one lane at a time on the scratch store: only this cell's nets are
  // put in place, with the lane's stuck flags, and its counters show what it changed.
  for (std::size_t lane = 0; lane < lanes_; ++lane) {
    const std::size_t w = lane / 64;
    const unsigned b = lane % 64;
    for (std::size_t i = 0; i < count; ++i) {
      const NetId s = nets[i].slot;
      const Bit bit = Bit((values_[s * words_ + w] >> b) & 1);
      if ((stuck_[s * words_ + w] >> b) & 1) {
        scratch.stick(s, bit);
      } else {
        scratch.unstick(s);
        scratch.preset(s, bit);
      }
    }
    cell.state = states[lane];
    // Counters are read before the run, falling then rising per net, so a net that moves and
    // returns to its old value still counts as changed.
    std::uint64_t* before = plan.call_before.data();
    for (std::size_t i = 0; i < count; ++i) {
      before[2 * i] = scratch.falling_count(nets[i].slot);
      before[2 * i + 1] = scratch.rising_count(nets[i].slot);
    }
    eval_run(&cell, &cell + 1, scratch, plan.scratch);
    states[lane] = cell.state;
    for (std::size_t i = 0; i < count; ++i) {
      if (!nets[i].written) continue;
      const NetId s = nets[i].slot;
      const std::uint64_t falls = scratch.falling_count(s) - before[2 * i];
      const std::uint64_t rises = scratch.rising_count(s) - before[2 * i + 1];
      if (!falls && !rises) continue;
      plan.call_changed[i] = 1;
      LaneWord& v = values_[s * words_ + w];
      // Only lane b of word w is replaced; counts go straight into counts_, bypassing the planes,
      // whose flush adds to the same totals.
      v = (v & ~(LaneWord(1) << b)) | (LaneWord(scratch.get(s)) << b);
      if (counters_ == LaneCounters::Summed) {
        counts_[2 * std::size_t(s)] += falls;
        counts_[2 * std::size_t(s) + 1] += rises;
      } else {
        counts_[2 * (std::size_t(s) * lanes_ + lane)] += falls;
        counts_[2 * (std::size_t(s) * lanes_ + lane) + 1] += rises;
      }
    }
  }
  // Each changed net wakes its readers once, after all lanes, with this cell skipped unless it is
  // self-waking.
  bool changed = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!plan.call_changed[i]) continue;
    changed = true;
    wake_fanout(nets[i].slot, k);
  }
  return changed;
}

// The pass gets raw pointers into the vectors and two callbacks that take this LaneDesign back as
// context; settle builds it at its start rather than keeping it, as restore_state assigns those
// vectors.
LanePassData LaneDesign::pass_data() {
  LanePassData d;
  d.cells = plan_->entries.data();
  d.wake_list = plan_->wake_list.data();
  d.values = values_.data();
  d.stuck = stuck_.data();
  d.counts = counts_.data();
  d.planes = planes_.data();
  d.pending = pending_.data();
  d.edge_states = edge_states_.data();
  d.waiting = waiting_.data();
  d.waiting_words = waiting_.size();
  d.words = words_;
  d.call = [](void* self, std::uint32_t cell) {
    return static_cast<LaneDesign*>(self)->eval_call(cell);
  };
  d.flush = [](void* self, std::uint32_t slot) { static_cast<LaneDesign*>(self)->flush(slot); };
  d.context = this;
  return d;
}

// Example: with a pass limit of 3, three passes that all change return no_settle(3); a limit of 0
// fails before any pass. On success the count includes the final quiet pass.
Result<std::uint64_t> LaneDesign::settle() {
  const std::uint64_t max_passes = design_->pass_limit();
  std::uint64_t passes = 0;
  const LanePassData data = pass_data();
  bool changed = false;
  do {
    if (passes == max_passes) return SimError::no_settle(passes);
    const LanePassOutcome outcome = pass_.fn(data);
    evaluations_ += outcome.evaluations;
    changed = outcome.changed;
    ++passes;
  } while (changed);
  return passes;
}

// The clock binding is dereferenced unchecked; both callers check it first. Each cycle settles,
// drives the clock active, settles, drives it inactive, settles, then advances time by the period
// in timescale units, for instance a period of 10000 at timescale 1000 adds 10.
Status LaneDesign::clocked_cycles(std::uint64_t cycles) {
  const NetBinding clock = *design_->clock();
  const NetId slot = plan_->slots[clock.net];
  const std::uint64_t period = design_->clock_period() / design_->timescale();
  for (std::uint64_t i = 0; i < cycles; ++i) {
    // Checked at the cycle boundary only, so an interrupted run leaves whole cycles behind.
    if (interrupt_ && i > 0 && interrupt_(interrupt_context_)) return SimError::interrupted();
    VEXOLIN_TRY(settle());
    set_all(slot, clock.polarity);
    VEXOLIN_TRY(settle());
    set_all(slot, Bit(clock.polarity ^ 1));
    VEXOLIN_TRY(settle());
    time_ += period;
  }
  return {};
}

Status LaneDesign::eval_clocked(std::uint64_t cycles) {
  if (!design_->clock()) return SimError::missing_clock();
  return clocked_cycles(cycles);
}

// Reset is held active across the cycles, then released with one more settle, so the lanes end in
// the released state.
Status LaneDesign::eval_reset_clocked(std::uint64_t cycles) {
  const auto& reset = design_->reset_binding();
  if (!reset) return SimError::missing_reset();
  const NetId slot = plan_->slots[reset->net];
  set_all(slot, reset->polarity);
  if (!design_->clock()) return SimError::missing_clock();
  VEXOLIN_TRY(clocked_cycles(cycles));
  set_all(slot, Bit(reset->polarity ^ 1));
  VEXOLIN_TRY(settle());
  return {};
}

// Returns the lanes set in mask to the state create recorded, leaving other lanes as they are; !~w
// holds only for an all-ones word, so all_lanes means every lane is masked.
Status LaneDesign::reset(std::span<const LaneWord> mask) {
  VEXOLIN_TRY(check_mask(mask));
  const bool all_lanes = std::all_of(mask.begin(), mask.end(), [](LaneWord w) { return !~w; });
  if (counters_ == LaneCounters::Summed && !all_lanes) {
    return SimError::state(
        "Counters summed over the lanes cannot drop one lane's share: reset every lane, or count "
        "per lane");
  }
  // values_, stuck_ and edge_states_ all hold words_ words per slot or flip-flop, so entry i
  // belongs to mask word i % words_.
  const auto blend = [&](std::vector<LaneWord>& now, const std::vector<LaneWord>& start) {
    for (std::size_t i = 0; i < now.size(); ++i) {
      const LaneWord m = mask[i % words_];
      now[i] = (now[i] & ~m) | (start[i] & m);
    }
  };
  blend(values_, start_.values);
  blend(stuck_, start_.stuck);
  blend(edge_states_, start_.edge_states);
  // call_states_ holds lanes_ bytes per call cell, so entry i belongs to lane i % lanes_.
  for (std::size_t i = 0; i < call_states_.size(); ++i) {
    const std::size_t lane = i % lanes_;
    if ((mask[lane / 64] >> (lane % 64)) & 1) call_states_[i] = start_.call_states[i];
  }
  // Planes are folded into counts_ before the masked lanes' counters are zeroed, so no held count
  // of those lanes comes back at a later flush.
  flush_all();
  if (counters_ == LaneCounters::Summed) {
    std::fill(counts_.begin(), counts_.end(), 0);
  } else {
    for (std::size_t i = 0; i < counts_.size(); i += 2) {
      const std::size_t lane = (i / 2) % lanes_;
      if ((mask[lane / 64] >> (lane % 64)) & 1) counts_[i] = counts_[i + 1] = 0;
    }
  }
  // Nets and states moved behind the notes: every cell is evaluated again.
  wake_all();
  return {};
}

NetId LaneDesign::net_of_slot(NetId slot) const {
  return plan_->nets[slot];
}

// Reports netlist ids, mapping back the slots that the cell's pins hold.
std::vector<std::pair<NetId, NetUse>> LaneDesign::cell_nets(std::size_t cell) const {
  std::vector<std::pair<NetId, NetUse>> list;
  Uses uses;
  for (const auto& [slot, use] : uses.of(design_->cell(cell))) {
    list.emplace_back(plan_->nets[slot], use);
  }
  return list;
}

// Flip-flops keep one bit per lane in edge_states_, call cells one byte per lane; table cells keep
// no state and read as 0.
std::uint8_t LaneDesign::cell_state(std::size_t cell, std::size_t lane) const {
  const LaneCell& e = plan_->entries[cell];
  switch (e.mode) {
    case LaneMode::RisingEdge:
      return std::uint8_t((edge_states_[e.aux + lane / 64] >> (lane % 64)) & 1);
    case LaneMode::Call:
      return call_states_[std::size_t(e.aux) * lanes_ + lane];
    case LaneMode::Table2:
    case LaneMode::Table:
      break;
  }
  return 0;
}

// Flushing first makes counts_ complete, as the planes are not part of the snapshot.
LaneState LaneDesign::save_state() const {
  flush_all();
  return {serial_, values_, stuck_, counts_, edge_states_, call_states_, time_};
}

Status LaneDesign::restore_state(const LaneState& state, bool foreign) {
  // foreign skips only the serial check; every vector's size must still match this design's
  // layout.
  if (!foreign && state.design != serial_) {
    return SimError::state_mismatch("The snapshot was taken from another design");
  }
  const bool fits = state.values.size() == values_.size() && state.stuck.size() == stuck_.size() &&
                    state.counts.size() == counts_.size() &&
                    state.edge_states.size() == edge_states_.size() &&
                    state.call_states.size() == call_states_.size();
  if (!fits) return SimError::state_mismatch("The saved state does not fit this design");
  // Whatever the planes held belongs to the history being replaced.
  flush_all();
  values_ = state.values;
  stuck_ = state.stuck;
  counts_ = state.counts;
  edge_states_ = state.edge_states;
  call_states_ = state.call_states;
  time_ = state.time;
  wake_all();
  return {};
}

}  // namespace vexolin
