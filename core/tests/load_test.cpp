// Designs built without an order file: the computed order, its buffers, order reports, initial
// values, saved states and signals by name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "design.h"
#include "netlist/order_races.h"
#include "netlist/race_free_order.h"
#include "netlist_helpers.h"

namespace vexolin {
namespace {

namespace fs = std::filesystem;

// Every file goes into one directory per process, named by the pid, so two test binaries running
// at once never share files; writing a name again overwrites it, which is harmless because each
// load reads its files before the next write.
std::string write_file(const std::string& name, const std::string& text) {
  const fs::path dir =
      fs::temp_directory_path() / ("vexolin_load_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path) << text;
  return path.string();
}

// With no order text, order_path keeps its default and the design computes its own order; with
// one, the text is written to a file and its path is passed in LoadOptions.
Design load(const std::string& json, std::optional<std::string> order = std::nullopt) {
  LoadOptions options;
  if (order) options.order_path = write_file("design.torder", *order);
  auto d = Design::load(write_file("design.json", json), options);
  EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().display());
  return std::move(d).value();
}

// For example, gate_ff("ff1", 2, 4, 5) yields
// "ff1":{"type":"$_DFF_P_","connections":{"C":[2],"D":[4],"Q":[5]}}, with no outer braces so
// entries can be joined with commas.
std::string gate_ff(const std::string& name, int clk, int d, int q) {
  return "\"" + name + R"(":{"type":"$_DFF_P_","connections":{"C":[)" + std::to_string(clk) +
         R"(],"D":[)" + std::to_string(d) + R"(],"Q":[)" + std::to_string(q) + "]}}";
}

// clk on net 2, serial input d on 3, flip-flop i from net 3 + i to net 4 + i; listed writer
// first, which is the order in which every flip-flop captures its neighbour's new value.
const std::string kShiftPorts = R"("clk":{"direction":"input","bits":[2]},)"
                                R"("d":{"direction":"input","bits":[3]},)"
                                R"("q":{"direction":"output","bits":[4,5,6,7]})";
// Each flip-flop reads the previous one's output, so with correct sampling a bit on d reaches q[3]
// (net 7) only after four clocks.
const std::string kShiftCells = gate_ff("ff0", 2, 3, 4) + "," + gate_ff("ff1", 2, 4, 5) + "," +
                                gate_ff("ff2", 2, 5, 6) + "," + gate_ff("ff3", 2, 6, 7);
const std::string kShiftNets = R"("clk":{"bits":[2]},"d":{"bits":[3]},"q":{"bits":[4,5,6,7]})";
const std::string kShiftRegister = testing::top_module(kShiftPorts, kShiftCells, kShiftNets);
// The order format is a module line followed by one indented cell line per cell, run in the listed
// order.
const std::string kWriterFirst = "module top\n cell ff0\n cell ff1\n cell ff2\n cell ff3\n";

// Bit i lands at weight 2^i, so bits {1,0,1,0} read as 0b0101 = 5; value() is taken unchecked, so
// the name must exist and the signal must fit in 64 bits.
std::uint64_t read(const Design& d, const std::string& name) {
  const BitVec bits = d.signal_value(name).value();
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) v |= std::uint64_t(bits[i]) << i;
  return v;
}

// ASSERT in a void helper only returns from the helper, so the calling test keeps running after a
// failed step.
void shift_in(Design& d, std::initializer_list<int> bits) {
  for (const int b : bits) {
    ASSERT_TRUE(d.drive_port("d", {Bit(b)}).ok());
    ASSERT_TRUE(d.eval_clocked(1).ok());
  }
}

// In writer-first order ff1, ff2 and ff3 each read a predecessor already updated in the same pass,
// hence three racing cells; ff0 reads only the port, so it is not reported.
TEST(RaceFreeOrder, WriterFirstShiftRegisterRacesAndTheComputedOrderDoesNot) {
  Design listed = load(kShiftRegister, kWriterFirst);
  ASSERT_TRUE(listed.set_clock(2, 1).ok());
  EXPECT_EQ(listed.order_report().racing, (std::vector<std::string>{"ff1", "ff2", "ff3"}));
  EXPECT_EQ(listed.order_report().unlisted_count, 0u);
  // Shifting in 1 fills all four bits in one cycle (0b1111), then shifting in 0 clears them all.
  shift_in(listed, {1, 0});
  EXPECT_EQ(read(listed, "q"), 0u);  // the 1 ran through the whole register in one cycle

  Design computed = load(kShiftRegister);
  ASSERT_TRUE(computed.set_clock(2, 1).ok());
  EXPECT_TRUE(computed.order_report().clean());
  EXPECT_EQ(computed.cell_count(), 4u);
  std::vector<std::string> order;
  for (const RtlId& id : computed.wrapper().cells()) order.push_back(id.text());
  EXPECT_EQ(order, (std::vector<std::string>{"ff3", "ff2", "ff1", "ff0"}));
  // The top module's own cell map is reordered as well, not just the wrapper's list.
  EXPECT_EQ(computed.wrapper().top_module().cells.at_position(0).first, "ff3");
  // Trace: after 1 q is 0001, after 0 it is 0010, after 1 it is 0101, one position per clock.
  shift_in(computed, {1, 0, 1});
  EXPECT_EQ(read(computed, "q"), 0b0101u);
}

TEST(RaceFreeOrder, UnlistedCellsAreReported) {
  // The expected race follows if the unlisted ff0 and ff1 run after ff3 and ff2 in netlist order:
  // ff1 then reads the value ff0 has just written.
  Design d = load(kShiftRegister, "module top\n cell ff3\n cell ff2\n");
  EXPECT_EQ(d.order_report().unlisted_count, 2u);
  EXPECT_EQ(d.order_report().unlisted, (std::vector<std::string>{"ff0", "ff1"}));
  EXPECT_EQ(d.order_report().racing, (std::vector<std::string>{"ff1"}));
  // Listing readers before writers for all four cells leaves nothing racing and nothing unlisted.
  EXPECT_TRUE(load(kShiftRegister, "module top\n cell ff3\n cell ff2\n cell ff1\n cell ff0\n")
                  .order_report()
                  .clean());
}

// Three flip-flops in a ring (nets 3 -> 4 -> 5 -> 3), started at 001 by an init attribute.
const std::string kRing = testing::top_module(
    R"("clk":{"direction":"input","bits":[2]},"q":{"direction":"output","bits":[3,4,5]})",
    gate_ff("r0", 2, 5, 3) + "," + gate_ff("r1", 2, 3, 4) + "," + gate_ff("r2", 2, 4, 5),
    R"("clk":{"bits":[2]},"q":{"bits":[3,4,5],"attributes":{"init":"001"}})");

// A ring has no reader-before-writer order, so one extra buffer breaks it; it counts in cell_count
// and in the net store but never appears in the netlist's cells.
TEST(RaceFreeOrder, AFlipFlopRingGetsOneBufferOutsideTheNetlist) {
  Design d = load(kRing);
  ASSERT_TRUE(d.set_clock(2, 1).ok());
  EXPECT_EQ(d.cell_count(), 4u);
  EXPECT_EQ(d.wrapper().cells().size(), 3u);
  EXPECT_EQ(d.wrapper().top_module().cells.size(), 3u);
  EXPECT_EQ(d.store().net_count(), 7u);  // the buffer's net beyond the netlist's six
  // The init string "001" reads as 0b001, so r0 starts at 1; each clock moves the 1 to r1, then
  // r2, then back to r0.
  EXPECT_EQ(read(d, "q"), 0b001u);
  for (const std::uint64_t expected : {0b010u, 0b100u, 0b001u, 0b010u}) {
    ASSERT_TRUE(d.eval_clocked(1).ok());
    EXPECT_EQ(read(d, "q"), expected);
  }
}

TEST(RaceFreeOrder, GatedClockCellsComeBeforeTheFlipFlops) {
  // clk (2) AND en (3) -> gclk (4) clocks ff0: d (5) -> q (6). Listed after the flip-flop, the
  // gate makes the flip-flop see the edge a pass late.
  const std::string json = testing::top_module(
      R"("clk":{"direction":"input","bits":[2]},"en":{"direction":"input","bits":[3]},)"
      R"("d":{"direction":"input","bits":[5]},"q":{"direction":"output","bits":[6]})",
      gate_ff("ff0", 4, 5, 6) +
          R"(,"gate":{"type":"$_AND_","connections":{"A":[2],"B":[3],"Y":[4]}})",
      R"("clk":{"bits":[2]},"en":{"bits":[3]},"gclk":{"bits":[4]},"d":{"bits":[5]},)"
      R"("q":{"bits":[6]})");
  // Listed after ff0, the gate updates gclk only after ff0 has already sampled it, so ff0 is the
  // racing cell.
  EXPECT_EQ(load(json, "module top\n cell ff0\n cell gate\n").order_report().racing,
            (std::vector<std::string>{"ff0"}));
  EXPECT_TRUE(load(json, "module top\n cell gate\n cell ff0\n").order_report().clean());
  Design d = load(json);
  // The computed order puts the clock-gating cell ahead of the flip-flop it clocks.
  EXPECT_EQ(d.wrapper().cells().front().text(), "gate");
}

TEST(RaceFreeOrder, CombinationalLoopsAreBrokenTheSameWayEveryTime) {
  // Two inverters in a loop feeding a third cell listed first: the loop, in file order, first.
  const std::string json =
      testing::top_module(R"("y":{"direction":"output","bits":[4]})",
                          R"("c":{"type":"$_NOT_","connections":{"A":[3],"Y":[4]}},)"
                          R"("b":{"type":"$_NOT_","connections":{"A":[2],"Y":[3]}},)"
                          R"("a":{"type":"$_NOT_","connections":{"A":[3],"Y":[2]}})",
                          R"("n2":{"bits":[2]},"n3":{"bits":[3]},"y":{"bits":[4]})");
  // Loading twice checks that breaking the loop gives the same order on every load, not just on
  // one.
  for (int run = 0; run < 2; ++run) {
    Design d = load(json);
    std::vector<std::string> order;
    for (const RtlId& id : d.wrapper().cells()) order.push_back(id.text());
    // b and a form the loop; b comes first, matching its place ahead of a in the file, and c,
    // which reads b's output, follows.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c"}));
  }
}

// A 4-bit word-level counter q (nets 3..6) = q + 1 on each clock, starting from init 0101.
const std::string kCounter = testing::top_module(
    R"("clk":{"direction":"input","bits":[2]},"q":{"direction":"output","bits":[3,4,5,6]})",
    R"("add":{"type":"$add","parameters":{"A_SIGNED":0,"B_SIGNED":0,"A_WIDTH":4,"B_WIDTH":1,)"
    R"("Y_WIDTH":4},"connections":{"A":[3,4,5,6],"B":["1"],"Y":[7,8,9,10]}},)"
    R"("reg":{"type":"$dff","parameters":{"CLK_POLARITY":1,"WIDTH":4},)"
    R"("connections":{"CLK":[2],"D":[7,8,9,10],"Q":[3,4,5,6]}})",
    R"("clk":{"bits":[2]},"q":{"bits":[3,4,5,6],"attributes":{"init":"0101"}},)"
    R"("next":{"bits":[7,8,9,10]})");

// Sums the Total toggle counts over all scopes, so a zero means no net has toggled anywhere since
// the last reset.
std::uint64_t total_toggles(const Design& d) {
  std::uint64_t sum = 0;
  for (const auto& [scope, count] : d.toggles_by_scope(ToggleCategory::Total)) sum += count;
  return sum;
}

TEST(InitialValues, StartStateAndResetReturnsToIt) {
  Design d = load(kCounter);
  ASSERT_TRUE(d.set_clock(2, 1).ok());
  EXPECT_TRUE(d.has_start_state());
  EXPECT_EQ(read(d, "q"), 5u);
  // next is q + 1 from the adder, evaluated from the initial 5 before any clock.
  EXPECT_EQ(read(d, "next"), 6u);  // settled from the initial value
  EXPECT_EQ(total_toggles(d), 0u);
  ASSERT_TRUE(d.settle().ok());
  EXPECT_EQ(read(d, "q"), 5u);  // no capture before the first edge
  ASSERT_TRUE(d.eval_clocked(3).ok());
  // Three clocks from 5: 6, 7, 8.
  EXPECT_EQ(read(d, "q"), 8u);
  // Net 5 is bit 2 of q; reset must clear this stuck bit together with the values and toggle
  // counts.
  ASSERT_TRUE(d.stick_signal(5, 1).ok());
  d.reset();
  EXPECT_EQ(read(d, "q"), 5u);
  EXPECT_FALSE(d.nets().is_stuck(5));
  EXPECT_EQ(total_toggles(d), 0u);
  ASSERT_TRUE(d.eval_clocked(1).ok());
  EXPECT_EQ(read(d, "q"), 6u);

  // The constructor's designs keep reset() clearing everything.
  auto plain = testing::design(kCounter, "module top\n cell add\n cell reg\n");
  // A design built by testing::design has no start state, so its q starts at 0 and not at the init
  // attribute's 5.
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->has_start_state());
  EXPECT_EQ(read(*plain, "q"), 0u);
}

TEST(DesignState, RestoreBringsBackNetsCountersAndFlipFlopStates) {
  Design d = load(kCounter);
  ASSERT_TRUE(d.set_clock(2, 1).ok());
  // Two clocks take q from 5 to 7; sticking net 6 (bit 3) makes it read 15.
  ASSERT_TRUE(d.eval_clocked(2).ok());
  ASSERT_TRUE(d.stick_signal(6, 1).ok());
  const DesignState saved = d.save_state();
  const std::uint64_t toggles = total_toggles(d);
  // Each engine runs from the same saved state, so restore must undo changes made under any
  // engine.
  for (const Engine engine : {Engine::Levelled, Engine::Activity, Engine::Full}) {
    d.set_engine(engine);
    ASSERT_TRUE(d.eval_clocked(5).ok());
    // The clock left high: the flip-flop's state byte must come back low with the rest.
    ASSERT_TRUE(d.drive_port("clk", {1}).ok());
    ASSERT_TRUE(d.settle().ok());
    ASSERT_TRUE(d.restore_state(saved).ok());
    EXPECT_EQ(read(d, "q"), 0b1111u) << int(engine);  // 7 with bit 3 stuck at 1
    EXPECT_EQ(total_toggles(d), toggles);
    EXPECT_TRUE(d.nets().is_stuck(6));
    ASSERT_TRUE(d.eval_clocked(1).ok());
    // The clock captures 15 + 1, which wraps to 0 in four bits, and bit 3 stays stuck at 1, giving
    // 8.
    EXPECT_EQ(read(d, "q"), 0b1000u) << int(engine);  // 15 + 1 wraps to 0, bit 3 stuck
    // Restoring again leaves the state saved above for the next engine, instead of 0b1000.
    ASSERT_TRUE(d.restore_state(saved).ok());
  }

  Design other = load(kCounter);
  // other is loaded from the same JSON, but restore_state still refuses a snapshot taken from d.
  const Status refused = other.restore_state(saved);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "The snapshot was taken from another design");
  // Dropping one cell state makes the snapshot's shape differ from the design, which
  // restore_foreign_state refuses.
  DesignState cut = saved;
  cut.cell_states.pop_back();
  EXPECT_EQ(d.restore_foreign_state(cut).error().display(),
            "The saved state does not fit this design");
  // The full snapshot fits other's shape, so the foreign restore brings back q = 15.
  EXPECT_TRUE(other.restore_foreign_state(saved).ok());
  EXPECT_EQ(read(other, "q"), 0b1111u);
}

TEST(DesignState, UnitsComeBackWithTheTime) {
  Design d = load(kCounter);
  ASSERT_TRUE(d.set_clock(2, 1).ok());
  ASSERT_TRUE(d.eval_clocked(2).ok());
  const DesignState saved = d.save_state();
  // Time counts in timescale units: without its units a restored time would mean another time.
  ASSERT_TRUE(d.set_timescale(100'000).ok());
  ASSERT_TRUE(d.set_clock_period(4'000'000).ok());
  ASSERT_TRUE(d.restore_state(saved).ok());
  // The numbers agree: a 10'000'000 period at timescale 1'000 is 10'000 units per cycle, and two
  // cycles give 20'000.
  EXPECT_EQ(d.time(), 20'000u);
  EXPECT_EQ(d.timescale(), 1'000u);
  EXPECT_EQ(d.clock_period(), 10'000'000u);
}

TEST(DesignState, EncodedStateRestoresInAnotherDesign) {
  Design d = load(kCounter);
  ASSERT_TRUE(d.set_clock(2, 1).ok());
  ASSERT_TRUE(d.set_timescale(10'000).ok());
  ASSERT_TRUE(d.eval_clocked(3).ok());
  ASSERT_TRUE(d.stick_signal(3, 1).ok());
  const std::string bytes = encode_state(d.save_state());

  Design other = load(kCounter);
  ASSERT_TRUE(other.set_clock(2, 1).ok());
  auto decoded = decode_state(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().display();
  ASSERT_TRUE(other.restore_foreign_state(*decoded).ok());
  // Three clocks from 5 give 8 = 0b1000; sticking net 3, bit 0, at 1 makes it 0b1001.
  EXPECT_EQ(read(other, "q"), 0b1001u);  // 5 + 3 with bit 0 stuck
  EXPECT_TRUE(other.nets().is_stuck(3));
  EXPECT_EQ(total_toggles(other), total_toggles(d));
  EXPECT_EQ(other.time(), d.time());
  EXPECT_EQ(other.timescale(), 10'000u);
  // Both designs take one more clock and must end equal, so the restored state must also carry the
  // stuck bit.
  for (Design* design : {&d, &other}) ASSERT_TRUE(design->eval_clocked(1).ok());
  EXPECT_EQ(read(other, "q"), read(d, "q"));

  // A start state keeps no counters; it encodes too.
  DesignState start = d.save_state();
  // A state with no counters must survive encode and decode with its counts still empty, not
  // refused.
  start.nets.counts.clear();
  auto without_counts = decode_state(encode_state(start));
  ASSERT_TRUE(without_counts.ok());
  EXPECT_TRUE(without_counts->nets.counts.empty());
}

TEST(DesignState, DecodeRefusesAnythingButWholeStates) {
  Design d = load(kCounter);
  const std::string bytes = encode_state(d.save_state());
  std::string bad_value = bytes;
  // Only the first net's value changes; the input length and every other field stay valid.
  bad_value[16 + 6 * 8] = 2;  // the first net's value
  const std::size_t nets = d.store().net_count();
  // The values begin after the magic and six words, the stuck flags after the values.
  const auto changed = [&](std::size_t at, char byte) {
    std::string copy = bytes;
    copy[16 + 6 * 8 + at] = byte;
    return copy;
  };
  // These two are encoded from real states with one field changed, so the refusal comes from
  // checking the field's value rather than the byte layout.
  DesignState odd_units = d.save_state();
  odd_units.timescale = 3'000;
  DesignState short_period = d.save_state();
  short_period.clock_period = 1'000;
  for (const std::string& wrong :
       {std::string(), std::string("vexolin-state-1\n"), bytes.substr(0, bytes.size() - 1),
        bytes + "x", "X" + bytes.substr(1), bad_value, encode_state(odd_units),
        encode_state(short_period), changed(nets + 2, 2) /* a stuck flag of 2 */,
        changed(1, 0) /* the constant 1 at 0 */, changed(nets, 0) /* the constant 0 let go */}) {
    // Every malformed input, whether empty, truncated, extended, with a wrong first byte or with a
    // bad field, gives one and the same message.
    const auto decoded = decode_state(wrong);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().display(), "Not a saved design state");
  }
  // A count beyond the bytes there is refused before anything is allocated for it.
  std::string huge = bytes;
  // Only one byte of the first word changes and the length stays the same, so the refusal must
  // come from comparing the count with the bytes that follow.
  huge[16 + 7] = char(0x7f);
  EXPECT_FALSE(decode_state(huge).ok());
}

TEST(Signals, StickAndUnstickByName) {
  const std::string json =
      testing::top_module(R"("a":{"direction":"input","bits":[2,3,4,5]})", "",
                          R"("a":{"bits":[2,3,4,5]},"tied":{"bits":[6,"0","1"]})");
  Design d = load(json);
  // Bits are given lowest first: {1,0,1,1} sets bits 0, 2 and 3, which reads 0b1101.
  ASSERT_TRUE(d.stick_named("a", {1, 0, 1, 1}).ok());
  EXPECT_EQ(read(d, "a"), 0b1101u);
  // Driving a port leaves stuck bits at their stuck levels.
  ASSERT_TRUE(d.drive_port("a", {0, 0, 0, 0}).ok());
  EXPECT_EQ(read(d, "a"), 0b1101u);
  // Releasing only a[2] lets the drive clear that bit: 0b1101 becomes 0b1001.
  ASSERT_TRUE(d.unstick_named("a[2]").ok());
  ASSERT_TRUE(d.drive_port("a", {0, 0, 0, 0}).ok());
  EXPECT_EQ(read(d, "a"), 0b1001u);
  ASSERT_TRUE(d.unstick_named("a").ok());
  ASSERT_TRUE(d.drive_port("a", {0, 0, 0, 0}).ok());
  EXPECT_EQ(read(d, "a"), 0u);

  EXPECT_EQ(d.stick_named("a", {1, 1}).error().display(), "Signal `a` has 4 bits, not 2");
  EXPECT_EQ(d.stick_named("b", {1}).error().display(), "Signal `b` doesn't exist");
  EXPECT_EQ(d.unstick_named("b").error().display(), "Signal `b` doesn't exist");
  // Constant bits keep their levels and stay stuck: a refused value sticks nothing at all.
  EXPECT_EQ(d.stick_named("tied", {1, 1, 1}).error().display(),
            "Bit 1 of signal `tied` is the constant 0");
  EXPECT_FALSE(d.nets().is_stuck(6));
  // Values matching the constants are accepted; only net 6 needs to be stuck.
  ASSERT_TRUE(d.stick_named("tied", {1, 0, 1}).ok());
  EXPECT_EQ(read(d, "tied"), 0b101u);
  // Unsticking the signal releases net 6, but the constant nets 0 and 1 stay stuck.
  ASSERT_TRUE(d.unstick_named("tied").ok());
  EXPECT_TRUE(d.nets().is_stuck(0));
  EXPECT_TRUE(d.nets().is_stuck(1));
}

TEST(Signals, NetsByNameAndBit) {
  const std::string json =
      testing::top_module(R"("a":{"direction":"input","bits":[2,3,4,5]})", "",
                          R"("a":{"bits":[2,3,4,5]},"u1.down":{"bits":[6,7],"offset":4,"upto":1},)"
                          R"("mem[1]":{"bits":[8]},"mem":{"bits":[9,10]})");
  Design d = load(json);
  struct Case {
    std::string name;
    std::vector<NetId> nets;
  };
  // u1.down has offset 4 and upto, so index 4 maps to its last listed bit (net 7) and index 5 to
  // net 6.
  for (const Case& c : std::vector<Case>{{"a", {2, 3, 4, 5}},
                                         {"a[0]", {2}},
                                         {"a[3]", {5}},
                                         {"u1.down[4]", {7}},  // declared [4:5]
                                         {"u1.down[5]", {6}},
                                         {"mem[1]", {8}},  // the name as it is wins
                                         {"mem[0]", {9}}}) {
    auto nets = d.signal_nets(c.name);
    ASSERT_TRUE(nets.ok()) << c.name;
    EXPECT_EQ(*nets, c.nets) << c.name;
  }
  // Indices outside a signal's declared range, malformed brackets and empty names are all reported
  // as a signal that doesn't exist.
  for (const std::string bad : {"b", "a[4]", "a[]", "a[-1]", "a[1", "u1.down[3]", "[1]"}) {
    auto nets = d.signal_nets(bad);
    ASSERT_FALSE(nets.ok()) << bad;
    EXPECT_EQ(nets.error().display(), "Signal `" + bad + "` doesn't exist");
  }
  const auto signals = d.signals();
  // The four signals come back in the order they are declared, so u1.down is second, with width 2
  // from its two bits.
  ASSERT_EQ(signals.size(), 4u);
  EXPECT_EQ(signals[1].name, "u1.down");
  EXPECT_EQ(signals[1].width, 2u);
}

}  // namespace
}  // namespace vexolin
