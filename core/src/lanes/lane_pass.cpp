#include "lanes/lane_pass.h"

#include <array>
#include <bit>
#include <cstring>

namespace vexolin {

namespace {

// Word groups: one lane word, or two or four side by side as GCC/Clang vector types, which
// compile to SSE2 (the x86-64 baseline) or AVX2 registers where the function allows them. The
// aligned(8) keeps loads legal at any word of the slot-major arrays.
#if defined(__GNUC__) || defined(__clang__)
typedef LaneWord Words2 __attribute__((vector_size(16), aligned(8)));
typedef LaneWord Words4 __attribute__((vector_size(32), aligned(8)));
#define VEXOLIN_LANE_VECTORS 1
#define VEXOLIN_INLINE [[gnu::always_inline]] inline
// Group values pass between helpers that are all inlined into one pass function, so no call
// ever hands a 32-byte vector across the ABI that the warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"
#else
#define VEXOLIN_LANE_VECTORS 0
#define VEXOLIN_INLINE inline
#endif

template <class V>
constexpr unsigned kGroupWords = sizeof(V) / sizeof(LaneWord);

template <class V>
VEXOLIN_INLINE V load(const LaneWord* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
VEXOLIN_INLINE void store(LaneWord* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
template <class V>
VEXOLIN_INLINE V splat(LaneWord x) {
  if constexpr (kGroupWords<V> == 1) {
    return x;
  } else {
    return V{} + x;
  }
}
template <class V>
VEXOLIN_INLINE bool any(V v) {
  if constexpr (kGroupWords<V> == 1) {
    return v != 0;
  } else {
    LaneWord r = 0;
    for (unsigned i = 0; i < kGroupWords<V>; ++i) r |= v[i];
    return r != 0;
  }
}
template <class V>
VEXOLIN_INLINE std::uint64_t ones(V v) {
  if constexpr (kGroupWords<V> == 1) {
    return static_cast<std::uint64_t>(std::popcount(v));
  } else {
    std::uint64_t n = 0;
    for (unsigned i = 0; i < kGroupWords<V>; ++i)
      n += static_cast<std::uint64_t>(std::popcount(v[i]));
    return n;
  }
}
template <class V>
VEXOLIN_INLINE V mask_of(std::uint32_t bits, unsigned k) {
  return splat<V>(LaneWord(0) - ((bits >> k) & 1));
}

// The table's output: a mux tree folding one input at a time, input i being bit i of the row.
// Branch-free, so lanes of any mix of values cost the same; unrolled per input count.
template <class V, unsigned N>
VEXOLIN_INLINE V table_fixed(std::uint32_t table, const V* in) {
  V rows[1u << N];
  for (unsigned r = 0; r < (1u << N); ++r) rows[r] = mask_of<V>(table, r);
  for (unsigned i = 0, n = 1u << N; i < N; ++i) {
    n /= 2;
    const V x = in[i];
    for (unsigned j = 0; j < n; ++j) rows[j] = rows[2 * j] ^ ((rows[2 * j] ^ rows[2 * j + 1]) & x);
  }
  return rows[0];
}

template <class V>
VEXOLIN_INLINE V table_any(std::uint32_t table, unsigned inputs, const V* in) {
  switch (inputs) {
    case 0:
      return mask_of<V>(table, 0);
    case 1:
      return table_fixed<V, 1>(table, in);
    case 2:
      return table_fixed<V, 2>(table, in);
    case 3:
      return table_fixed<V, 3>(table, in);
    case 4:
      return table_fixed<V, 4>(table, in);
    default:
      return table_fixed<V, 5>(table, in);
  }
}

// Coefficient masks of every two-input normal form: splatting a word from this small table costs
// one load, where deriving four masks from the coefficient bits costs a dozen operations.
constexpr auto kAnfMasks = [] {
  std::array<std::array<LaneWord, 4>, 16> masks{};
  for (unsigned f = 0; f < 16; ++f) {
    for (unsigned k = 0; k < 4; ++k) masks[f][k] = LaneWord(0) - ((f >> k) & 1);
  }
  return masks;
}();

template <class V, bool Summed, bool OneGroup>
struct Pass {
  // A copy, not a reference: the lane words the pass stores could alias the fields of a
  // referenced struct, which would reload every pointer after every store.
  const LanePassData d;
  std::size_t group_count;

  // Writes one group of the cell's output through the stuck mask and counts the change; whether
  // any lane changed.
  VEXOLIN_INLINE bool write(const LaneCell& c, std::size_t at, V bits) {
    LaneWord* value = d.values + c.out + at;
    const V old = load<V>(value);
    const V change = (old ^ bits) & ~load<V>(d.stuck + c.out + at);
    if (!any(change)) return false;
    const V now = old ^ change;
    store(value, now);
    if constexpr (Summed) {
      // A popcount of the change word counts every lane at once; falls are the rest.
      const std::uint64_t rises = ones(change & now);
      d.counts[2 * std::size_t(c.slot) + 1] += rises;
      d.counts[2 * std::size_t(c.slot)] += ones(change) - rises;
    } else {
      count_lanes(c.slot, at, change, now);
    }
    return true;
  }

  // Exact per-lane counts: one change word added to every lane's bit-sliced counter with a
  // ripple that stops at the first plane without carry.
  VEXOLIN_INLINE void count_lanes(std::uint32_t slot, std::size_t at, V change, V now) {
    const std::size_t words = d.words;
    for (unsigned dir = 0; dir < 2; ++dir) {
      V carry = dir ? change & now : change & ~now;
      LaneWord* plane = d.planes + (std::size_t(slot) * 2 + dir) * kLanePlanes * words + at;
      for (unsigned p = 0; p < kLanePlanes && any(carry); ++p, plane += words) {
        const V level = load<V>(plane);
        store(plane, level ^ carry);
        carry &= level;
      }
    }
    // One more change per lane at most: the planes hold 255, flushed before they could wrap.
    if (++d.pending[slot] == 255) d.flush(d.context, slot);
  }

  VEXOLIN_INLINE void wake_readers(std::uint32_t k) {
    for (std::uint32_t i = d.cells[k].wakes; i < d.cells[k + 1].wakes; ++i) {
      const std::uint32_t cell = d.wake_list[i];
      d.waiting[cell >> 6] |= std::uint64_t(1) << (cell & 63);
    }
  }

  VEXOLIN_INLINE bool table2(const LaneCell& c, std::size_t at) {
    // f = c0 ^ c1 a ^ c2 b ^ c3 ab: seven word operations for any function of two inputs, and
    // of one or none, whose unused input names slot 0 with zero coefficients.
    const V a = load<V>(d.values + c.in[0] + at);
    const V b = load<V>(d.values + c.in[1] + at);
    const auto& m = kAnfMasks[c.anf & 15];
    const V f =
        splat<V>(m[0]) ^ (a & splat<V>(m[1])) ^ (b & splat<V>(m[2])) ^ (a & b & splat<V>(m[3]));
    return write(c, at, f);
  }

  VEXOLIN_INLINE bool table(const LaneCell& c, std::size_t at) {
    V in[kTableInputs];
    for (unsigned i = 0; i < kTableInputs; ++i) in[i] = load<V>(d.values + c.in[i] + at);
    return write(c, at, table_any<V>(c.table, c.inputs, in));
  }

  VEXOLIN_INLINE bool rising_edge(const LaneCell& c, std::size_t at, std::size_t g) {
    LaneWord* last_at = d.edge_states + c.aux + g * kGroupWords<V>;
    const V last = load<V>(last_at);
    const V clock = load<V>(d.values + c.clock + at);
    const V edge = clock & ~last;
    store(last_at, clock);
    // Only lanes that see the clock rise write; the others keep their output.
    if (!any(edge)) return false;
    V in[kTableInputs];
    for (unsigned i = 0; i < kTableInputs; ++i) in[i] = load<V>(d.values + c.in[i] + at);
    const V next = table_any<V>(c.table, c.inputs, in);
    const V now = load<V>(d.values + c.out + at);
    return write(c, at, (now & ~edge) | (next & edge));
  }

  VEXOLIN_INLINE LanePassOutcome run() {
    LanePassOutcome outcome;
    for (std::size_t cw = 0; cw < d.waiting_words; ++cw) {
      std::uint64_t below = 0;  // cells of this word already evaluated in this pass
      while (true) {
        // Re-read: a change wakes later cells of the word for this very pass.
        const std::uint64_t ahead = d.waiting[cw] & ~below;
        if (!ahead) break;
        const unsigned bit = static_cast<unsigned>(std::countr_zero(ahead));
        const std::uint64_t at_bit = std::uint64_t(1) << bit;
        d.waiting[cw] &= ~at_bit;
        below |= at_bit | (at_bit - 1);
        const auto k = static_cast<std::uint32_t>(cw * 64 + bit);
        const LaneCell& c = d.cells[k];
        ++outcome.evaluations;
        bool changed = false;
        // Gate-level netlists are nearly all two-input tables: that branch is the one the
        // predictor learns; every group loop is gone at compile time for one group.
        const std::size_t groups = OneGroup ? 1 : group_count;
        switch (c.mode) {
          case LaneMode::Table2:
            for (std::size_t g = 0; g < groups; ++g) changed |= table2(c, g * kGroupWords<V>);
            break;
          case LaneMode::Table:
            for (std::size_t g = 0; g < groups; ++g) changed |= table(c, g * kGroupWords<V>);
            break;
          case LaneMode::RisingEdge:
            for (std::size_t g = 0; g < groups; ++g) {
              changed |= rising_edge(c, g * kGroupWords<V>, g);
            }
            break;
          case LaneMode::Call:
            // It wakes its own readers: it may write several nets.
            outcome.changed |= d.call(d.context, k);
            continue;
        }
        if (changed) {
          outcome.changed = true;
          wake_readers(k);
        }
      }
    }
    return outcome;
  }
};

template <class V, bool Summed, bool OneGroup>
LanePassOutcome pass_plain(const LanePassData& d) {
  return Pass<V, Summed, OneGroup>{d, d.words / kGroupWords<V>}.run();
}

#if VEXOLIN_LANE_VECTORS && defined(__x86_64__)
#define VEXOLIN_LANE_TARGETS 1
// The same pass compiled for popcnt (a single instruction for the summed counts) and, for four
// words, AVX2; chosen at run time where the CPU has them.
template <class V, bool Summed, bool OneGroup>
[[gnu::target("popcnt")]] LanePassOutcome pass_popcnt(const LanePassData& d) {
  return Pass<V, Summed, OneGroup>{d, d.words / kGroupWords<V>}.run();
}
template <class V, bool Summed, bool OneGroup>
[[gnu::target("avx2,popcnt")]] LanePassOutcome pass_avx2(const LanePassData& d) {
  return Pass<V, Summed, OneGroup>{d, d.words / kGroupWords<V>}.run();
}
#else
#define VEXOLIN_LANE_TARGETS 0
#endif

template <class V>
LanePassChoice choose_group(std::size_t words, bool summed, bool best, const char* name,
                            const char* popcnt_name, const char* avx2_name) {
  const bool one = words == kGroupWords<V>;
#if VEXOLIN_LANE_TARGETS
  __builtin_cpu_init();
  if (best && kGroupWords<V> == 4 && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("popcnt")) {
    const LanePassFn fn = summed ? (one ? pass_avx2<V, true, true> : pass_avx2<V, true, false>)
                                 : (one ? pass_avx2<V, false, true> : pass_avx2<V, false, false>);
    return {fn, avx2_name};
  }
  if (best && __builtin_cpu_supports("popcnt")) {
    const LanePassFn fn = summed
                              ? (one ? pass_popcnt<V, true, true> : pass_popcnt<V, true, false>)
                              : (one ? pass_popcnt<V, false, true> : pass_popcnt<V, false, false>);
    return {fn, popcnt_name};
  }
#else
  (void)best;
  (void)popcnt_name;
  (void)avx2_name;
#endif
  const LanePassFn fn = summed ? (one ? pass_plain<V, true, true> : pass_plain<V, true, false>)
                               : (one ? pass_plain<V, false, true> : pass_plain<V, false, false>);
  return {fn, name};
}

}  // namespace

LanePassChoice choose_lane_pass(std::size_t words, bool summed, LaneVectors vectors) {
  const bool best = vectors == LaneVectors::Best;
#if VEXOLIN_LANE_VECTORS
  if (words % 4 == 0)
    return choose_group<Words4>(words, summed, best, "256", "256 popcnt", "256 avx2");
  if (words % 2 == 0) {
    return choose_group<Words2>(words, summed, best, "128", "128 popcnt", "128 popcnt");
  }
#endif
  return choose_group<LaneWord>(words, summed, best, "64", "64 popcnt", "64 popcnt");
}

}  // namespace vexolin
