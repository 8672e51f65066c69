// Lane designs against one single design per lane: random netlists of every family of kinds,
// with per-lane port writes, sticks, unsticks and resets, clock cycles and snapshots, compared
// net by net, lane by lane after every step.
#include "lanes/lane_design.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "netlist_helpers.h"
#include "random_netlist.h"

namespace vexolin {
namespace {

using testing::kClk;
using testing::kRst;

std::string outcome(const Status& s) {
  return s.ok() ? "ok" : "error " + s.error().display();
}

struct Bench {
  LaneDesign lanes;
  std::vector<Design> singles;
};

Bench make_bench(const std::string& json, const std::string& torder, std::size_t lane_count,
                 LaneCounters counters, Bit clk_polarity, Bit rst_polarity,
                 LaneVectors vectors = LaneVectors::Best) {
  auto make = [&] {
    auto d = testing::design(json, torder);
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().display());
    Design design = std::move(d).value();
    EXPECT_TRUE(design.set_clock(kClk, clk_polarity).ok());
    EXPECT_TRUE(design.set_reset(kRst, rst_polarity).ok());
    design.reset();
    return design;
  };
  auto lanes = LaneDesign::create(make(), lane_count, counters, vectors);
  EXPECT_TRUE(lanes.ok());
  Bench bench{std::move(lanes).value(), {}};
  for (std::size_t l = 0; l < lane_count; ++l) bench.singles.push_back(make());
  return bench;
}

// Every net's value, stuck flag and counters and every cell's state byte, lane by lane.
std::string difference(const Bench& b) {
  const LaneDesign& x = b.lanes;
  for (NetId n = 0; n < x.net_count(); ++n) {
    std::uint64_t rising_sum = 0, falling_sum = 0;
    for (std::size_t l = 0; l < x.lanes(); ++l) {
      const ConstNetView y = b.singles[l].nets();
      const Bit value = Bit((x.values(n)[l / 64] >> (l % 64)) & 1);
      const bool stuck = (x.stuck(n)[l / 64] >> (l % 64)) & 1;
      rising_sum += y.rising_count(n);
      falling_sum += y.falling_count(n);
      std::string what;
      if (value != y.get(n)) what = "value";
      if (stuck != y.is_stuck(n)) what = "stuck flag";
      if (x.counters() == LaneCounters::PerLane && (x.rising_count(n, l) != y.rising_count(n) ||
                                                    x.falling_count(n, l) != y.falling_count(n))) {
        what = "counters " + std::to_string(x.rising_count(n, l)) + "/" +
               std::to_string(y.rising_count(n)) + " " + std::to_string(x.falling_count(n, l)) +
               "/" + std::to_string(y.falling_count(n)) + " v" + std::to_string(value) + "/" +
               std::to_string(y.get(n)) + " s" + std::to_string(stuck);
      }
      if (!what.empty())
        return what + " of net " + std::to_string(n) + " lane " + std::to_string(l);
    }
    if (x.rising_count(n) != rising_sum || x.falling_count(n) != falling_sum) {
      return "summed counters of net " + std::to_string(n);
    }
  }
  for (std::size_t c = 0; c < b.singles[0].cell_count(); ++c) {
    for (std::size_t l = 0; l < x.lanes(); ++l) {
      if (x.cell_state(c, l) != b.singles[l].cell(c).state) {
        return "state of cell " + std::to_string(c) + " lane " + std::to_string(l);
      }
    }
  }
  return "";
}

// One random step on the lane design and on every single design. Returns false once a step
// failed (a loop that does not settle): the lanes then stop where the first failing lane did.
bool random_step(Bench& b, std::mt19937_64& rng, std::string& log) {
  const auto below = [&](std::uint64_t n) { return rng() % n; };
  LaneDesign& x = b.lanes;
  const std::size_t words = x.words();
  std::vector<LaneWord> mask(words), bits(words);
  for (std::size_t w = 0; w < words; ++w) {
    // Sparse, dense or random lane masks.
    const std::uint64_t r = rng();
    mask[w] = std::array{r, r & rng() & rng(), ~std::uint64_t(0), r | rng()}[below(4)];
    bits[w] = rng();
  }
  const auto in_mask = [&](std::size_t l) { return (mask[l / 64] >> (l % 64)) & 1; };
  const NetId nets = x.net_count();
  const std::vector<NetId>& inputs = *x.design().port_nets("in");
  std::string lane_outcome;
  std::vector<std::string> single_outcomes;
  const auto each = [&](auto&& f) {
    for (std::size_t l = 0; l < x.lanes(); ++l) single_outcomes.push_back(f(b.singles[l], l));
  };
  switch (below(10)) {
    case 0: {
      log += "settle\n";
      auto r = x.settle();
      std::uint64_t most = 0;
      bool failed = false;
      each([&](Design& d, std::size_t) {
        auto s = d.settle();
        if (s) most = std::max(most, *s);
        failed |= !s;
        return s ? std::string("ok") : "error " + s.error().display();
      });
      if (r && !failed) {
        EXPECT_EQ(*r, most) << log;
      }
      lane_outcome = r ? "ok" : "error " + r.error().display();
      break;
    }
    case 1:
    case 2:
    case 3: {
      const std::uint64_t cycles = below(3);
      log += "eval_clocked " + std::to_string(cycles) + "\n";
      lane_outcome = outcome(x.eval_clocked(cycles));
      each([&](Design& d, std::size_t) { return outcome(d.eval_clocked(cycles)); });
      break;
    }
    case 4: {
      const std::uint64_t cycles = below(2);
      log += "eval_reset_clocked " + std::to_string(cycles) + "\n";
      lane_outcome = outcome(x.eval_reset_clocked(cycles));
      each([&](Design& d, std::size_t) { return outcome(d.eval_reset_clocked(cycles)); });
      break;
    }
    case 5:
    case 6: {
      const NetId net = below(3) ? inputs[below(inputs.size())] : NetId(below(nets));
      log += "set " + std::to_string(net) + "\n";
      lane_outcome = outcome(x.set(net, bits, mask));
      each([&](Design& d, std::size_t l) {
        if (in_mask(l)) d.nets().set(net, Bit((bits[l / 64] >> (l % 64)) & 1));
        return std::string("ok");
      });
      break;
    }
    case 7: {
      const NetId net = NetId(below(nets));
      const Bit value = Bit(below(2));
      log += "stick " + std::to_string(net) + "\n";
      lane_outcome = outcome(x.stick(net, mask, value));
      each([&](Design& d, std::size_t l) {
        return in_mask(l) ? outcome(d.stick_signal(net, value)) : std::string("ok");
      });
      break;
    }
    case 8: {
      const NetId net = NetId(below(nets));
      log += "unstick " + std::to_string(net) + "\n";
      lane_outcome = outcome(x.unstick(net, mask));
      each([&](Design& d, std::size_t l) {
        return in_mask(l) ? outcome(d.unstick_signal(net)) : std::string("ok");
      });
      break;
    }
    case 9: {
      if (x.counters() == LaneCounters::Summed) {
        for (LaneWord& w : mask) w = ~LaneWord(0);
      }
      log += "reset\n";
      lane_outcome = outcome(x.reset(mask));
      each([&](Design& d, std::size_t l) {
        if (in_mask(l)) d.reset();
        return std::string("ok");
      });
      break;
    }
  }
  std::string failure;
  for (const std::string& s : single_outcomes) {
    if (s != "ok") failure = s;
  }
  if (!failure.empty()) {
    EXPECT_EQ(lane_outcome, failure) << log;
    return false;
  }
  EXPECT_EQ(lane_outcome, "ok") << log;
  return lane_outcome == "ok";
}

struct Shape {
  const char* name;
  int cells, inputs;
  double loops, shared_output;
  bool shuffle;
  std::size_t lanes;
  LaneCounters counters;
  LaneVectors vectors = LaneVectors::Best;
  std::uint64_t seeds = 8;
};

class LaneDifferential : public ::testing::TestWithParam<Shape> {};

TEST_P(LaneDifferential, EveryLaneMatchesItsOwnDesign) {
  const Shape shape = GetParam();
  for (std::uint64_t seed = 1; seed <= shape.seeds; ++seed) {
    testing::RandomNetlist netlist(seed, shape.cells, shape.inputs, shape.loops,
                                   shape.shared_output);
    std::mt19937_64 rng(seed * 104729);
    Bench b = make_bench(netlist.json(), netlist.torder(shape.shuffle), shape.lanes, shape.counters,
                         Bit(rng() & 1), Bit(rng() & 1), shape.vectors);
    std::string log;
    // The baseline pass names no instruction set beyond it.
    if (shape.vectors == LaneVectors::Plain) {
      EXPECT_EQ(std::string(b.lanes.pass_name()).find(' '), std::string::npos);
    }
    ASSERT_EQ(difference(b), "") << "seed " << seed;
    for (int step = 0; step < 40; ++step) {
      if (step == 20) {
        // A snapshot taken here and put back after more steps returns every lane exactly.
        const LaneState saved = b.lanes.save_state();
        std::vector<DesignState> singles;
        for (const Design& d : b.singles) singles.push_back(d.save_state());
        for (int more = 0; more < 5; ++more) {
          if (!random_step(b, rng, log)) break;
        }
        ASSERT_TRUE(b.lanes.restore_state(saved).ok());
        for (std::size_t l = 0; l < b.singles.size(); ++l) {
          ASSERT_TRUE(b.singles[l].restore_state(singles[l]).ok());
        }
        log += "restored\n";
      }
      // After a failed step the lanes stopped where the first failing lane did, while the
      // other single designs went on: only the outcome compares.
      const bool ok = random_step(b, rng, log);
      ASSERT_FALSE(::testing::Test::HasFailure()) << "seed " << seed;
      if (!ok) break;
      ASSERT_EQ(difference(b), "") << "seed " << seed << ", steps:\n" << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Netlists, LaneDifferential,
    ::testing::Values(Shape{"InOrder", 30, 6, 0, 0, false, 64, LaneCounters::PerLane},
                      Shape{"OutOfOrderSummed", 30, 6, 0, 0, true, 64, LaneCounters::Summed},
                      Shape{"Loops", 25, 4, 0.15, 0, true, 64, LaneCounters::PerLane},
                      Shape{"SharedOutputs", 25, 4, 0, 0.08, true, 128, LaneCounters::PerLane},
                      Shape{"EverythingSummed", 30, 5, 0.1, 0.05, true, 128, LaneCounters::Summed},
                      // Word groups of every width, with and without the CPU's own instructions.
                      Shape{"Wide", 25, 5, 0.1, 0.05, true, 256, LaneCounters::PerLane,
                            LaneVectors::Best, 3},
                      Shape{"WideSummed", 25, 5, 0.1, 0.05, true, 512, LaneCounters::Summed,
                            LaneVectors::Best, 2},
                      Shape{"WidePlain", 25, 5, 0.1, 0.05, true, 256, LaneCounters::PerLane,
                            LaneVectors::Plain, 2},
                      Shape{"ThreeWordsPlain", 25, 5, 0.1, 0.05, true, 192, LaneCounters::Summed,
                            LaneVectors::Plain, 2}),
    [](const ::testing::TestParamInfo<Shape>& p) { return std::string(p.param.name); });

TEST(LaneDesign, RefusesBadLaneCountsMasksAndPartialSummedResets) {
  const std::string json = testing::top_module(
      R"("a":{"direction":"input","bits":[2]},"y":{"direction":"output","bits":[3]})",
      R"("u0":{"type":"$_NOT_","connections":{"A":[2],"Y":[3]}})",
      R"("a":{"bits":[2]},"y":{"bits":[3]})");
  for (const std::size_t lanes : {0u, 32u, 100u}) {
    auto d = testing::design(json, "module top\n cell u0\n");
    ASSERT_TRUE(d.ok());
    auto x = LaneDesign::create(std::move(d).value(), lanes, LaneCounters::Summed);
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(x.error().display(),
              "The lane count must be a multiple of 64, at least 64, not " + std::to_string(lanes));
  }
  auto d = testing::design(json, "module top\n cell u0\n");
  ASSERT_TRUE(d.ok());
  auto x = LaneDesign::create(std::move(d).value(), 128, LaneCounters::Summed);
  ASSERT_TRUE(x.ok());
  const std::vector<LaneWord> one(1, 1), two{1, 0};
  EXPECT_FALSE(x->stick(2, one, 1).ok());
  EXPECT_EQ(x->stick(9, two, 1).error().display(), "Net `9` doesn't exist");
  EXPECT_FALSE(x->reset(two).ok());
  EXPECT_TRUE(x->reset(std::vector<LaneWord>(2, ~LaneWord(0))).ok());
  // A lane stuck at the input's level keeps it; the others follow the port write.
  ASSERT_TRUE(x->stick(2, two, 0).ok());
  ASSERT_TRUE(
      x->set(2, std::vector<LaneWord>(2, ~LaneWord(0)), std::vector<LaneWord>(2, ~0ull)).ok());
  ASSERT_TRUE(x->settle().ok());
  EXPECT_EQ(x->values(3)[0], LaneWord(1));
  EXPECT_EQ(x->values(3)[1], LaneWord(0));
  EXPECT_EQ(x->rising_count(2), 127u);
  // Nothing settled before: only lane 0's inverter output moved.
  EXPECT_EQ(x->rising_count(3), 1u);
  EXPECT_EQ(x->falling_count(3), 0u);
}

// Per-lane counters gather in small bit-sliced counters that are flushed before they wrap:
// counts far beyond their range, different in every lane, come out exact.
TEST(LaneDesign, PerLaneCountsSurviveManyChanges) {
  const std::string json = testing::top_module(
      R"("a":{"direction":"input","bits":[2]},"y":{"direction":"output","bits":[3]})",
      R"("u0":{"type":"$_NOT_","connections":{"A":[2],"Y":[3]}})",
      R"("a":{"bits":[2]},"y":{"bits":[3]})");
  auto d = testing::design(json, "module top\n cell u0\n");
  ASSERT_TRUE(d.ok());
  auto x = LaneDesign::create(std::move(d).value(), 128, LaneCounters::PerLane);
  ASSERT_TRUE(x.ok());
  std::vector<std::uint64_t> writes(128, 0);
  const std::vector<LaneWord> ones(2, ~LaneWord(0));
  for (std::uint64_t step = 0; step < 1000; ++step) {
    // Lane l joins a write when step is a multiple of l % 7 + 1; the value alternates per lane.
    std::vector<LaneWord> mask(2, 0), bits(2, 0);
    for (std::size_t l = 0; l < 128; ++l) {
      if (step % (l % 7 + 1)) continue;
      mask[l / 64] |= LaneWord(1) << (l % 64);
      if (++writes[l] % 2) bits[l / 64] |= LaneWord(1) << (l % 64);
    }
    ASSERT_TRUE(x->set(2, bits, mask).ok());
    ASSERT_TRUE(x->settle().ok());
    if (step == 500) {
      // A snapshot in the middle holds the counts gathered so far.
      const LaneState saved = x->save_state();
      EXPECT_EQ(saved.counts[2 * (std::size_t(x->design().nets().slot(2)) * 128) + 1],
                (writes[0] + 1) / 2);
    }
  }
  for (std::size_t l = 0; l < 128; ++l) {
    EXPECT_EQ(x->rising_count(2, l), (writes[l] + 1) / 2) << l;
    EXPECT_EQ(x->falling_count(2, l), writes[l] / 2) << l;
    // The inverter starts at 0 with nothing settled and the first write raises its input, so
    // it moves at every write but the first.
    EXPECT_EQ(x->falling_count(3, l) + x->rising_count(3, l), writes[l] - 1) << l;
  }
  std::uint64_t total = 0;
  for (const std::uint64_t w : writes) total += w;
  EXPECT_EQ(x->rising_count(2) + x->falling_count(2), total);
}

}  // namespace
}  // namespace vexolin
