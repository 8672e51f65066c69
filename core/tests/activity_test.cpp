// The activity and block engines against the full-pass loop: random netlists of every family of
// kinds, in and out of order, with loops, several drivers, sticks, port writes, resets, clock
// cycles and engine switches, run step by step on two copies of one design.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "design.h"
#include "netlist_helpers.h"
#include "random_netlist.h"

namespace vexolin {
namespace {

using testing::kClk;
using testing::kRst;
using testing::RandomNetlist;

// Every net's value, stuck flag and counters, `dirty` and every cell's state bytes.
std::string difference(const Design& a, const Design& b) {
  const ConstNetView x = a.nets(), y = b.nets();
  for (NetId n = 0; n < x.net_count(); ++n) {
    if (x.get(n) != y.get(n) || x.is_stuck(n) != y.is_stuck(n) ||
        x.rising_count(n) != y.rising_count(n) || x.falling_count(n) != y.falling_count(n)) {
      return "net " + std::to_string(n) + ": value " + std::to_string(x.get(n)) + " vs " +
             std::to_string(y.get(n)) + ", rising " + std::to_string(x.rising_count(n)) + " vs " +
             std::to_string(y.rising_count(n)) + ", falling " + std::to_string(x.falling_count(n)) +
             " vs " + std::to_string(y.falling_count(n));
    }
  }
  if (x.dirty() != y.dirty()) return "dirty";
  for (std::size_t i = 0; i < a.cell_count(); ++i) {
    if (a.cell(i).state != b.cell(i).state) return "state of cell " + std::to_string(i);
  }
  return "";
}

template <class T>
std::string outcome(const Result<T>& r) {
  if (!r.ok()) return "error " + r.error().display();
  if constexpr (std::is_void_v<T>) {
    return "ok";
  } else {
    return std::to_string(r.value()) + " passes";
  }
}

struct Pair {
  Design activity, full;
};

// Blocks of a few cells, so that small netlists span many of them, and code emitted at any
// level this processor runs (or none).
EvaluatorOptions random_options(std::mt19937_64& rng) {
  EvaluatorOptions options;
  options.block_cells = std::array{1u, 4u, 16u, 64u}[rng() % 4];
  options.jit =
      std::array{JitLevel::Off, JitLevel::Sse, JitLevel::Avx2, JitLevel::Avx512}[rng() % 4];
  return options;
}

Pair two_designs(const std::string& json, const std::string& torder, Engine engine,
                 std::mt19937_64& rng) {
  auto a = testing::design(json, torder);
  auto f = testing::design(json, torder);
  EXPECT_TRUE(a.ok() && f.ok()) << (a.ok() ? "" : a.error().display());
  Pair p{std::move(a).value(), std::move(f).value()};
  p.activity.set_engine(engine, random_options(rng));
  p.full.set_engine(Engine::Full);
  const Bit clk_polarity = Bit(rng() & 1), rst_polarity = Bit(rng() & 1);
  for (Design* d : {&p.activity, &p.full}) {
    EXPECT_TRUE(d->set_clock(kClk, clk_polarity).ok());
    EXPECT_TRUE(d->set_reset(kRst, rst_polarity).ok());
  }
  return p;
}

// One random operation applied to both designs; returns what it was and how each ended.
std::string random_step(Pair& p, std::mt19937_64& rng, std::string& outcome_a,
                        std::string& outcome_f) {
  const auto below = [&](std::uint64_t n) { return rng() % n; };
  const NetId nets = p.activity.nets().net_count();
  const std::vector<NetId>& inputs = *p.activity.port_nets("in");
  std::ostringstream what;
  switch (below(12)) {
    case 0:
    case 1:
      what << "settle";
      outcome_a = outcome(p.activity.settle());
      outcome_f = outcome(p.full.settle());
      break;
    case 2:
    case 3: {
      const std::uint64_t cycles = below(3);
      what << "eval_clocked " << cycles;
      outcome_a = outcome(p.activity.eval_clocked(cycles));
      outcome_f = outcome(p.full.eval_clocked(cycles));
      break;
    }
    case 4: {
      const std::uint64_t cycles = below(2);
      what << "eval_reset_clocked " << cycles;
      outcome_a = outcome(p.activity.eval_reset_clocked(cycles));
      outcome_f = outcome(p.full.eval_reset_clocked(cycles));
      break;
    }
    case 5: {
      BitVec bits(inputs.size());
      for (Bit& b : bits) b = Bit(below(2));
      what << "drive_port in";
      outcome_a = outcome(p.activity.drive_port("in", bits));
      outcome_f = outcome(p.full.drive_port("in", bits));
      break;
    }
    case 6:
    case 7: {
      // A direct write, as the Python layer makes them: on a port's net or on any net.
      const NetId net = below(2) ? inputs[below(inputs.size())] : NetId(below(nets));
      const Bit bit = Bit(below(2));
      what << "set " << net << " " << int(bit);
      p.activity.nets().set(net, bit);
      p.full.nets().set(net, bit);
      break;
    }
    case 8: {
      const std::uint64_t net = below(nets), value = below(2);
      what << "stick " << net << " " << value;
      outcome_a = outcome(p.activity.stick_signal(net, value));
      outcome_f = outcome(p.full.stick_signal(net, value));
      break;
    }
    case 9: {
      const std::uint64_t net = below(nets);
      what << "unstick " << net;
      outcome_a = outcome(p.activity.unstick_signal(net));
      outcome_f = outcome(p.full.unstick_signal(net));
      break;
    }
    case 10:
      if (below(4) == 0) {
        what << "reset";
        p.activity.reset();
        p.full.reset();
      } else {
        what << "settle";
        outcome_a = outcome(p.activity.settle());
        outcome_f = outcome(p.full.settle());
      }
      break;
    case 11: {
      // The cells and their state bytes move to a fresh evaluator, as a recording run does.
      const Engine engine =
          std::array{Engine::Activity, Engine::Levelled, Engine::Full, Engine::Block}[below(4)];
      const EvaluatorOptions options = random_options(rng);
      what << "engine " << int(engine) << " blocks of " << options.block_cells << " code "
           << int(options.jit);
      p.activity.set_engine(engine, options);
      break;
    }
  }
  return what.str();
}

struct Shape {
  const char* name;
  int cells, inputs;
  double loops, shared_output;
  bool shuffle;
  double gates = 0;
};

// More seeds with VEXOLIN_LONG set.
std::uint64_t seeds(std::uint64_t normal) {
  const char* n = std::getenv("VEXOLIN_LONG");
  return n && *n && std::string(n) != "0" ? normal * 25 : normal;
}

class ActivityDifferential : public ::testing::TestWithParam<Shape> {};

TEST_P(ActivityDifferential, EveryStepMatchesTheFullPass) {
  const Shape shape = GetParam();
  // Where code is emitted, the netlists of one-output gates must give the engine some to run.
  std::size_t compiled = 0;
  for (std::uint64_t seed = 1; seed <= seeds(120); ++seed) {
    const Engine engine = std::array{Engine::Activity, Engine::Levelled, Engine::Block}[seed % 3];
    RandomNetlist netlist(seed, shape.cells, shape.inputs, shape.loops, shape.shared_output,
                          shape.gates);
    std::mt19937_64 rng(seed * 7919);
    Pair p = two_designs(netlist.json(), netlist.torder(shape.shuffle), engine, rng);
    std::string log;
    for (int step = 0; step < 80; ++step) {
      compiled += p.activity.compiled_blocks();
      std::string a, f;
      log += random_step(p, rng, a, f) + "\n";
      ASSERT_EQ(a, f) << "seed " << seed << ", engine " << int(engine) << ", steps:\n" << log;
      const std::string diff = difference(p.activity, p.full);
      ASSERT_EQ(diff, "") << "seed " << seed << ", engine " << int(engine) << ", steps:\n" << log;
    }
  }
  if (shape.gates > 0 && jit_level(JitLevel::Avx512) != JitLevel::Off) {
    EXPECT_GT(compiled, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Netlists, ActivityDifferential,
                         ::testing::Values(Shape{"InOrder", 40, 6, 0, 0, false},
                                           Shape{"OutOfOrder", 40, 6, 0, 0, true},
                                           Shape{"Loops", 30, 4, 0.15, 0, true},
                                           Shape{"SharedOutputs", 30, 4, 0, 0.08, true},
                                           Shape{"Everything", 50, 5, 0.1, 0.05, true},
                                           // Mostly gates: blocks the engine compiles.
                                           Shape{"Gates", 80, 6, 0, 0, false, 0.95},
                                           Shape{"GatesOutOfOrder", 80, 6, 0, 0, true, 0.9},
                                           Shape{"GatesLoopsShared", 70, 6, 0.04, 0.05, true, 0.9}),
                         [](const ::testing::TestParamInfo<Shape>& p) {
                           return std::string(p.param.name);
                         });

// The block engine counts the changes of owned nets in narrow counters, folded into the wide
// ones before they could wrap: a toggle flip-flop driving a chain of gates long enough for
// interpreted and compiled blocks moves every chain net each cycle, hundreds of times, through
// saves, restores, sticks, writes from outside and switches to another engine and back, against
// the full-pass loop.
TEST(BlockCounters, CountsPastTheNarrowRangeStayExact) {
  constexpr int kChain = 150;
  std::string cells = R"("ff":{"type":"$_DFF_P_","connections":{"C":[2],"D":[3],"Q":[10]}},)"
                      R"("inv":{"type":"$_NOT_","connections":{"A":[10],"Y":[3]}},)";
  for (int i = 0; i < kChain; ++i) {
    const int in = i ? 20 + i - 1 : 10;
    // Inverters, buffers and XORs with the data input, so that both directions are counted.
    const char* type = i % 3 == 0 ? "$_NOT_" : i % 3 == 1 ? "$_BUF_" : "$_XOR_";
    cells += "\"c" + std::to_string(i) + "\":{\"type\":\"" + type + R"(","connections":{"A":[)" +
             std::to_string(in) + "]," + (i % 3 == 2 ? R"("B":[4],)" : "") + R"("Y":[)" +
             std::to_string(20 + i) + "]}}" + (i + 1 < kChain ? "," : "");
  }
  std::string chain;
  for (int i = 0; i < kChain; ++i) chain += (i ? "," : "") + std::to_string(20 + i);
  const std::string json = testing::top_module(
      R"("clk":{"direction":"input","bits":[2]},"d":{"direction":"input","bits":[4]})", cells,
      R"("clk":{"bits":[2]},"d":{"bits":[4]},"q":{"bits":[10,3]},"chain":{"bits":[)" + chain +
          "]}");
  std::string order = "module top\n cell ff\n cell inv\n";
  for (int i = 0; i < kChain; ++i) order += " cell c" + std::to_string(i) + "\n";
  const NetId end = NetId(20 + kChain - 1);
  for (const JitLevel jit : {JitLevel::Off, JitLevel::Avx512}) {
    for (const std::uint32_t block_cells : {64u, 16u}) {
      SCOPED_TRACE("code " + std::to_string(int(jit)) + ", blocks of " +
                   std::to_string(block_cells));
      auto a = testing::design(json, order);
      auto f = testing::design(json, order);
      ASSERT_TRUE(a.ok() && f.ok()) << (a.ok() ? "" : a.error().display());
      EvaluatorOptions options;
      options.jit = jit;
      options.block_cells = block_cells;
      a->set_engine(Engine::Block, options);
      f->set_engine(Engine::Full);
      for (Design* d : {&a.value(), &f.value()}) ASSERT_TRUE(d->set_clock(2, 1).ok());
      if (jit != JitLevel::Off && jit_level(jit) != JitLevel::Off && block_cells == 64) {
        EXPECT_GT(a->compiled_blocks(), 0u);
      }
      std::optional<DesignState> saved_a, saved_f;
      const auto both = [&](auto&& step) {
        step(a.value());
        step(f.value());
        ASSERT_EQ(difference(a.value(), f.value()), "");
        ASSERT_EQ(a->save_state().nets.counts, f->save_state().nets.counts);
      };
      for (int round = 0; round < 2; ++round) {
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(254).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(3).ok()); });
        if (round == 0) {
          saved_a = a->save_state();
          saved_f = f->save_state();
        }
        both([](Design& d) { ASSERT_TRUE(d.drive_port("d", BitVec{1}).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(300).ok()); });
        // Another engine takes over with counts still in the narrow counters, and hands back.
        a->set_engine(Engine::Levelled);
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(7).ok()); });
        a->set_engine(Engine::Block, options);
        both([](Design& d) { ASSERT_TRUE(d.stick_signal(20 + kChain / 2, 1).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(260).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.unstick_signal(20 + kChain / 2).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.drive_port("d", BitVec{0}).ok()); });
        both([](Design& d) { ASSERT_TRUE(d.eval_clocked(100).ok()); });
      }
      EXPECT_GT(a->nets().rising_count(end), 2u * 255);
      // A net toggles, so its narrow counters gain at most every other run in one direction;
      // writes from outside that its driver undoes make every run count a rise. Another engine
      // takes a turn at the start and with 200 rises in the narrow counters.
      const auto rewrite = [&](Design& d) {
        for (int i = 0; i < kChain; ++i) {
          if (d.nets().get(NetId(20 + i))) d.nets().set(NetId(20 + i), 0);
        }
        ASSERT_TRUE(d.settle().ok());
      };
      std::vector<std::uint64_t> before;
      for (int i = 0; i < kChain; ++i) before.push_back(a->nets().rising_count(NetId(20 + i)));
      for (int i = 0; i < 600; ++i) {
        if (i == 0 || i == 200) a->set_engine(Engine::Levelled);
        if (i == 1 || i == 201) a->set_engine(Engine::Block, options);
        both(rewrite);
      }
      std::uint64_t most = 0;
      for (int i = 0; i < kChain; ++i) {
        most = std::max(most, a->nets().rising_count(NetId(20 + i)) - before[std::size_t(i)]);
      }
      EXPECT_GE(most, 599u) << "no net rose at every run";
      ASSERT_TRUE(a->restore_state(*saved_a).ok());
      ASSERT_TRUE(f->restore_state(*saved_f).ok());
      ASSERT_EQ(a->nets().rising_count(end), f->nets().rising_count(end));
      both([](Design& d) { ASSERT_TRUE(d.eval_clocked(400).ok()); });
      both([](Design& d) { d.reset(); });
      both([](Design& d) { ASSERT_TRUE(d.eval_clocked(300).ok()); });
    }
  }
}

// Equivalence alone would also hold for an engine that evaluates everything: these count the
// evaluations. A chain of three buffers from in[0] (nets 10, 11, 12) and an inverter from in[1]
// (net 13), the chain listed forwards or backwards.
TEST(Activity, EvaluatesOnlyWhatAChangeReaches) {
  const std::string json =
      testing::top_module(R"("in":{"direction":"input","bits":[4,5]})",
                          R"("b1":{"type":"$_BUF_","connections":{"A":[4],"Y":[10]}},)"
                          R"("b2":{"type":"$_BUF_","connections":{"A":[10],"Y":[11]}},)"
                          R"("b3":{"type":"$_BUF_","connections":{"A":[11],"Y":[12]}},)"
                          R"("inv":{"type":"$_NOT_","connections":{"A":[5],"Y":[13]}})",
                          R"("in":{"bits":[4,5]},"n":{"bits":[10,11,12,13]})");
  struct Case {
    const char* order;
    std::uint64_t chain_passes, chain_evaluations, rewrite_passes;
  };
  // Forwards, the change runs down the chain in one pass; backwards, each buffer waits for the
  // next pass, as in the full loop, but is still the only cell evaluated in it.
  // Blocks of one cell are woken as the cells are.
  for (const Engine engine : {Engine::Activity, Engine::Levelled, Engine::Block}) {
    for (const Case c : {Case{" cell b1\n cell b2\n cell b3\n cell inv\n", 2, 3, 2},
                         Case{" cell b3\n cell b2\n cell b1\n cell inv\n", 4, 3, 3}}) {
      SCOPED_TRACE(std::string(c.order) + " engine " + std::to_string(int(engine)));
      auto d = testing::design(json, std::string("module top\n") + c.order);
      ASSERT_TRUE(d.ok());
      d->set_engine(engine, {1});
      // The first settle evaluates every cell once; the inverter's change wakes nothing else.
      EXPECT_EQ(outcome(d->settle()), "2 passes");
      EXPECT_EQ(d->evaluations(), 4u);
      EXPECT_EQ(d->nets().get(13), 1);
      d->nets().set(4, 1);
      EXPECT_EQ(outcome(d->settle()), std::to_string(c.chain_passes) + " passes");
      EXPECT_EQ(d->evaluations(), 4u + c.chain_evaluations);
      EXPECT_EQ(d->nets().get(12), 1);
      // Nothing changed: one pass that evaluates nothing.
      EXPECT_EQ(outcome(d->settle()), "1 passes");
      EXPECT_EQ(d->evaluations(), 4u + c.chain_evaluations);
      // A write on a driven net wakes its driver, which puts its value back, and its reader.
      d->nets().set(11, 0);
      EXPECT_EQ(outcome(d->settle()), std::to_string(c.rewrite_passes) + " passes");
      EXPECT_EQ(d->nets().get(11), 1);
      EXPECT_EQ(d->nets().get(12), 1);
      EXPECT_EQ(d->nets().falling_count(11), 1u);
      EXPECT_EQ(d->nets().rising_count(11), 2u);
      // reset() makes every cell wait again.
      const std::uint64_t before = d->evaluations();
      d->reset();
      EXPECT_EQ(outcome(d->settle()), "2 passes");
      EXPECT_EQ(d->evaluations(), before + 4);
    }
  }
}

// The engine evaluates table kinds from their truth tables instead of their own code: every
// such kind, at every input row (and every flip-flop at a rising clock), must agree.
TEST(Activity, EveryTruthTableMatchesItsKind) {
  std::size_t tables = 0, flip_flops = 0;
  for (CellKind kind = 0; kind < kind_count(); ++kind) {
    const KindOps& ops = kind_ops(kind);
    if (ops.table_inputs < 0) continue;
    SCOPED_TRACE(ops.name);
    const auto n = static_cast<unsigned>(ops.table_inputs);
    ASSERT_LE(n, kTableInputs);
    (ops.rising_edge ? flip_flops : tables) += 1;
    // Pin k on net k + 2; a flip-flop's clock is pin 0 and its data follow.
    const unsigned first = ops.rising_edge ? 1 : 0;
    const NetId out = NetId(first + n + 2);
    for (std::uint32_t row = 0; row < (1u << n); ++row) {
      for (const Bit before : {Bit(0), Bit(1)}) {
        CellInstance cell;
        cell.kind = kind;
        for (unsigned k = 0; k <= first + n; ++k) cell.pin[k] = NetId(k + 2);
        SignalStore store(out + 1);
        for (unsigned i = 0; i < n; ++i) store.set(NetId(first + i + 2), Bit((row >> i) & 1));
        store.set(out, before);
        if (ops.rising_edge) store.set(2, 1);
        EvalScratch scratch;
        ops.eval_run(&cell, &cell + 1, store, scratch);
        EXPECT_EQ(store.get(out), (ops.truth_table >> row) & 1) << "row " << row;
      }
    }
  }
  // Every gate-level kind, most standard cells and the three single-bit flip-flop kinds.
  EXPECT_GE(tables, 60u);
  EXPECT_EQ(flip_flops, 3u);
}

}  // namespace
}  // namespace vexolin
