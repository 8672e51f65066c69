// Simulated time, switching-activity recording and the VCD trace writer.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "design.h"
#include "netlist_helpers.h"
#include "sim_time.h"
#include "switching.h"

namespace vexolin {
namespace {

TEST(SimTime, ParsesDurationsAndTimescales) {
  const std::pair<const char*, Femtoseconds> good[] = {
      {"10ns", 10'000'000}, {"2.5 us", 2'500'000'000}, {"0ps", 0}, {"1s", 1'000'000'000'000'000},
      {"7fs", 7},           {" 3.000ps ", 3'000}};
  for (const auto& [text, fs] : good) {
    auto parsed = parse_duration(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(*parsed, fs) << text;
  }
  for (const char* text : {"", "10", "ns", "10 ms s", "1.5fs", "-1ns", "99999999999s", "1e3ns"}) {
    auto parsed = parse_duration(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().variant(), SimError::Variant::Time);
  }
  EXPECT_EQ(*parse_timescale("100ps"), 100'000u);
  EXPECT_EQ(*parse_timescale("1 ns"), 1'000'000u);
  for (const char* text : {"2ns", "1000ps", "1.0ns", "10"}) {
    EXPECT_FALSE(parse_timescale(text).ok()) << text;
  }
  EXPECT_EQ(format_duration(10'000'000), "10ns");
  EXPECT_EQ(format_duration(1'500'000), "1500ps");
  EXPECT_EQ(format_duration(0), "0fs");
}

// Store-level figures: the definitions of T1, TC and IG at time points.
TEST(Switching, TimeAtOneTogglesAndGlitchesPerTimePoint) {
  SignalStore store(6);
  ChangeLog log(6);
  SwitchingRecorder rec(store, 100);
  const auto set = [&](NetId n, Bit b) {
    store.set(n, b);
    log.note(n);
  };
  // Net 2: 0 -> 1 -> 0 within time point 100, a glitch of no duration.
  set(2, 1);
  set(2, 0);
  // Net 3 rises at 100 and falls at 130; net 4 rises at 100 and stays up; net 5 rises, falls
  // and rises again at 100: two toggles beyond its move, one glitch.
  set(3, 1);
  set(4, 1);
  set(5, 1);
  set(5, 0);
  set(5, 1);
  rec.time_point(log, store, 100);
  set(3, 0);
  rec.time_point(log, store, 130);
  const SwitchingFigures f = rec.figures(store, 160);
  EXPECT_EQ(f.end - f.start, 60u);
  EXPECT_EQ(f.t1[2], 0u);
  EXPECT_EQ(f.t1[3], 30u);
  EXPECT_EQ(f.t1[4], 60u);
  EXPECT_EQ(f.t1[5], 60u);
  EXPECT_EQ(f.t1[1], 60u);  // the constant 1
  EXPECT_EQ(f.tc[2], 2u);
  EXPECT_EQ(f.ig[2], 1u);
  EXPECT_EQ(f.tc[3], 2u);
  EXPECT_EQ(f.ig[3], 0u);
  EXPECT_EQ(f.tc[5], 3u);
  EXPECT_EQ(f.ig[5], 1u);
}

TEST(Switching, ForcedValuesCountTimeButNoToggles) {
  SignalStore store(4);
  store.set(2, 1);  // before the recording: counted by the store, not by the recording
  ChangeLog log(4);
  SwitchingRecorder rec(store, 0);
  store.stick(3, 1);
  log.note(3);
  rec.time_point(log, store, 10);
  const SwitchingFigures f = rec.figures(store, 50);
  EXPECT_EQ(f.t1[2], 50u);
  EXPECT_EQ(f.tc[2], 0u);
  EXPECT_EQ(f.t1[3], 40u);
  EXPECT_EQ(f.tc[3], 0u);
  EXPECT_EQ(f.ig[3], 0u);
}

// A 2-bit counter: clk net 2, q0 net 3, q1 net 4, n0 = !q0 net 5, n1 = q0 ^ q1 net 6, d (7)
// buffered to 8.
const std::string kCounter = testing::top_module(
    R"("clk":{"direction":"input","bits":[2]},"d":{"direction":"input","bits":[7]},)"
    R"("q":{"direction":"output","bits":[3,4]})",
    R"("ff0":{"type":"$_DFF_P_","connections":{"C":[2],"D":[5],"Q":[3]}},)"
    R"("ff1":{"type":"$_DFF_P_","connections":{"C":[2],"D":[6],"Q":[4]}},)"
    R"("inv":{"type":"$_NOT_","connections":{"A":[3],"Y":[5]}},)"
    R"("xor":{"type":"$_XOR_","connections":{"A":[3],"B":[4],"Y":[6]}},)"
    R"("buf":{"type":"$_BUF_","connections":{"A":[7],"Y":[8]}})",
    R"("clk":{"bits":[2]},"q":{"bits":[3,4]},"n0":{"bits":[5]},"n1":{"bits":[6]},)"
    R"("d":{"bits":[7]},"e":{"bits":[8]})");

Design counter(Engine engine) {
  auto d = testing::design(kCounter, "module top\n cell ff0\n cell ff1\n cell inv\n cell xor\n");
  EXPECT_TRUE(d.ok());
  d->set_engine(engine);
  EXPECT_TRUE(d->set_clock(2, 1).ok());
  return std::move(d).value();
}

class SwitchingEngines : public ::testing::TestWithParam<Engine> {};

TEST_P(SwitchingEngines, ClockedCyclesTakeOnePeriodEach) {
  Design d = counter(GetParam());
  ASSERT_TRUE(d.set_clock_period(*parse_duration("10ns")).ok());
  ASSERT_TRUE(d.eval_clocked(1).ok());
  EXPECT_EQ(d.time(), 10'000u);
  ASSERT_TRUE(d.start_recording().ok());
  ASSERT_TRUE(d.eval_clocked(4).ok());
  auto f = d.stop_recording();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->start, 10'000u);
  EXPECT_EQ(f->end, 50'000u);
  // The clock is high for the second half of each period.
  EXPECT_EQ(f->t1[2], 20'000u);
  EXPECT_EQ(f->tc[2], 8u);
  // q0 toggles at each rising edge (5 ns into the period): it was 1 after the first cycle, so it
  // is 1 during [10, 15) + [25, 35) + [45, 50) ns.
  EXPECT_EQ(f->t1[3], 20'000u);
  EXPECT_EQ(f->tc[3], 4u);
  for (NetId n = 0; n < d.nets().net_count(); ++n) EXPECT_EQ(f->ig[n], 0u) << n;
}

TEST_P(SwitchingEngines, ResetKeepsTimeAndTheRecording) {
  Design d = counter(GetParam());
  ASSERT_TRUE(d.start_recording().ok());
  ASSERT_TRUE(d.eval_clocked(1).ok());  // q0 rises at 5 ns
  d.reset();                            // q0 falls at 10 ns, uncounted
  EXPECT_EQ(d.time(), 10'000u);
  ASSERT_TRUE(d.eval_clocked(1).ok());  // q0 rises at 15 ns
  ASSERT_TRUE(d.advance(1'000).ok());
  auto f = d.stop_recording();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->end, 21'000u);
  EXPECT_EQ(f->t1[3], 5'000u + 6'000u);
  EXPECT_EQ(f->tc[3], 2u);  // the toggles before the reset are kept
  EXPECT_EQ(f->tc[2], 4u);
}

INSTANTIATE_TEST_SUITE_P(Engines, SwitchingEngines,
                         ::testing::Values(Engine::Full, Engine::Activity, Engine::Levelled,
                                           Engine::Block));

TEST(Switching, TimeSettingsAreChecked) {
  Design d = counter(Engine::Levelled);
  EXPECT_EQ(d.clock_period(), 10'000'000u);
  EXPECT_EQ(d.timescale(), 1'000u);
  // 15 ps is no whole number of 10 ps; 10 ps is only one unit of 10 ps.
  ASSERT_TRUE(d.set_timescale(10'000).ok());
  EXPECT_EQ(d.set_clock_period(15'000).error().variant(), SimError::Variant::Time);
  EXPECT_EQ(d.set_clock_period(10'000).error().variant(), SimError::Variant::Time);
  ASSERT_TRUE(d.set_clock_period(20'000).ok());
  ASSERT_TRUE(d.eval_clocked(3).ok());
  EXPECT_EQ(d.time(), 6u);
  // Back to 1 ps: the time so far is rescaled, and the period (20 ps) still fits.
  ASSERT_TRUE(d.set_timescale(1'000).ok());
  EXPECT_EQ(d.time(), 60u);
  // 100 ns units cannot express 60 ps.
  EXPECT_EQ(d.set_timescale(100'000'000).error().variant(), SimError::Variant::Time);
  ASSERT_TRUE(d.start_recording().ok());
  EXPECT_EQ(d.start_recording().error().display(), "Activity is already being recorded");
  EXPECT_EQ(d.set_timescale(10'000).error().variant(), SimError::Variant::State);
  ASSERT_TRUE(d.stop_recording().ok());
  EXPECT_EQ(d.stop_recording().error().display(), "No activity is being recorded");
  EXPECT_FALSE(d.advance(~std::uint64_t(0)).ok());
  EXPECT_EQ(d.time(), 60u);
}

// A netlist with word-level cells (written through the store) and gates (inlined by the
// engines), listed out of order so that settles glitch; every step's figures are checked
// against a reference that samples every net before each time step.
const std::string kMixed = testing::top_module(
    R"("clk":{"direction":"input","bits":[2]},"in":{"direction":"input","bits":[3,4,5,6]})",
    R"("x":{"type":"$_XOR_","connections":{"A":[7],"B":[3],"Y":[8]}},)"
    R"("a":{"type":"$add","parameters":{"A_WIDTH":3,"B_WIDTH":3,"Y_WIDTH":3,)"
    R"("A_SIGNED":0,"B_SIGNED":0},"connections":{"A":[3,4,5],"B":[8,6,9],"Y":[10,11,12]}},)"
    R"("n":{"type":"$_NOT_","connections":{"A":[4],"Y":[7]}},)"
    R"("f":{"type":"$_DFF_P_","connections":{"C":[2],"D":[12],"Q":[9]}},)"
    R"("m":{"type":"$mux","parameters":{"WIDTH":2},)"
    R"("connections":{"A":[10,11],"B":[9,8],"S":[6],"Y":[13,14]}},)"
    R"("o":{"type":"$_OR_","connections":{"A":[13],"B":[14],"Y":[15]}})",
    R"("clk":{"bits":[2]},"in":{"bits":[3,4,5,6]},"w":{"bits":[7,8,9,10,11,12,13,14,15]})");

TEST(Switching, EveryEngineMatchesASampledReference) {
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    std::mt19937_64 rng(seed);
    std::vector<Design> designs;
    for (Engine e : {Engine::Full, Engine::Activity, Engine::Levelled, Engine::Block}) {
      auto d = testing::design(kMixed,
                               "module top\n cell o\n cell m\n cell f\n cell a\n cell x\n"
                               " cell n\n");
      ASSERT_TRUE(d.ok()) << d.error().display();
      d->set_engine(e);
      designs.push_back(std::move(d).value());
    }
    const NetId nets = designs[0].nets().net_count();
    std::vector<std::uint64_t> t1(nets, 0), tc(nets, 0), ig(nets, 0), counted(nets, 0);
    std::vector<Bit> at_last(nets);
    const auto counts = [&](NetId n) { return designs[0].nets().total_count(n); };
    for (Design& d : designs) ASSERT_TRUE(d.start_recording().ok());
    for (NetId n = 0; n < nets; ++n) {
      at_last[n] = designs[0].nets().get(n);
      counted[n] = counts(n);
    }
    // Before time moves on: every net's value holds for the step; changes since the last time
    // point beyond a net's own move are glitch pairs.
    const auto sample = [&](std::uint64_t dt) {
      for (NetId n = 0; n < nets; ++n) {
        const Bit v = designs[0].nets().get(n);
        const std::uint64_t k = counts(n) - counted[n];
        const unsigned moved = v != at_last[n];
        if (k > moved) ig[n] += (k - moved) / 2;
        tc[n] += k;
        counted[n] = counts(n);
        at_last[n] = v;
        t1[n] += v * dt;
      }
    };
    std::string steps;
    for (int step = 0; step < 60; ++step) {
      const auto r = rng() % 7;
      const std::uint64_t dt = rng() % 4;
      const NetId net = NetId(2 + rng() % 5);
      const NetId any = NetId(3 + rng() % 13);
      const Bit bit = Bit(rng() & 1);
      steps += std::to_string(r) + " ";
      // A reset erases the counters: the reference takes what they hold first, at this time.
      if (r == 6) {
        sample(0);
        for (NetId n = 0; n < nets; ++n) counted[n] = 0;
      }
      for (Design& d : designs) {
        switch (r) {
          case 0:
          case 1:
            d.nets().set(net, bit);
            break;
          case 2:
          case 3:
            ASSERT_TRUE(d.settle().ok());
            break;
          case 4:
            ASSERT_TRUE(d.stick_signal(any, bit).ok());
            break;
          case 5:
            ASSERT_TRUE(d.unstick_signal(any).ok());
            break;
          case 6:
            d.reset();
            break;
        }
      }
      if (dt) {
        sample(dt);
        for (Design& d : designs) ASSERT_TRUE(d.advance(dt).ok());
      }
    }
    sample(0);
    for (Design& d : designs) {
      auto f = d.stop_recording();
      ASSERT_TRUE(f.ok());
      for (NetId n = 0; n < nets; ++n) {
        ASSERT_EQ(f->t1[n], t1[n]) << "seed " << seed << " net " << n << " steps " << steps;
        ASSERT_EQ(f->tc[n], tc[n]) << "seed " << seed << " net " << n << " steps " << steps;
        ASSERT_EQ(f->ig[n], ig[n]) << "seed " << seed << " net " << n << " steps " << steps;
      }
    }
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Trace, WritesStartValuesAndChangesAtTimePoints) {
  Design d = counter(Engine::Levelled);
  ASSERT_TRUE(d.set_clock_period(*parse_duration("4ps")).ok());
  const std::string path = ::testing::TempDir() + "vexolin_trace_test.vcd";
  std::vector<TraceVar> vars{{"!", {2}}, {"\"", {3, 4}}, {"#", {8}}};
  ASSERT_TRUE(d.start_trace(path, "$enddefinitions $end\n", vars).ok());
  EXPECT_EQ(d.start_trace(path, "", {}).error().variant(), SimError::Variant::State);
  ASSERT_TRUE(d.eval_clocked(2).ok());
  d.nets().set(7, 1);  // reaches net 8 only with the next settle
  ASSERT_TRUE(d.advance(3).ok());
  ASSERT_TRUE(d.settle().ok());
  ASSERT_TRUE(d.stop_trace().ok());
  EXPECT_EQ(read_file(path),
            "$enddefinitions $end\n#0\n$dumpvars\n0!\nb00 \"\n0#\n$end\n"
            "#2\n1!\nb01 \"\n#4\n0!\n#6\n1!\nb10 \"\n#8\n0!\n#11\n1#\n");
  std::vector<TraceVar> bad{{"!", {99}}};
  EXPECT_EQ(d.start_trace(path, "", bad).error().display(), "Net `99` doesn't exist");
  EXPECT_EQ(d.start_trace("/nonexistent/dir/x.vcd", "", {}).error().variant(),
            SimError::Variant::Io);
}

}  // namespace
}  // namespace vexolin
