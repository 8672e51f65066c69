// The block engine's emitted code on its own: every table against its rows at every level the
// processor runs, the change mask, blocks at the store's end, and the protection of the code.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "block_jit.h"

namespace vexolin {
namespace {

std::vector<JitLevel> runnable_levels() {
  std::vector<JitLevel> levels;
  for (const JitLevel level : {JitLevel::Sse, JitLevel::Avx2, JitLevel::Avx512}) {
    if (jit_level(level) == level) levels.push_back(level);
  }
  return levels;
}

std::uint32_t repeated(std::uint32_t table, unsigned inputs) {
  for (unsigned rows = 1u << inputs; rows < 32; rows *= 2) table |= table << rows;
  return table;
}

// Blocks of random cells over random input values, each run against the table lookup: the
// written values, a mask of exactly the outputs that moved, and their counts added to the narrow
// counters, nothing else. Tables of 0 to 5 inputs cover
// every special form of the emitter (constants, buffers, inverters, every two-input function,
// multiplexers in every input position) and the general row lookup.
TEST(BlockCode, EveryTableComputesItsRowsAndReportsItsChanges) {
  const std::vector<JitLevel> levels = runnable_levels();
  if (levels.empty()) GTEST_SKIP() << "no code emitted in this build or environment";
  constexpr NetId kNets = 300, kInputs = 2, kInputNets = 12;
  std::mt19937_64 rng(5);
  // The block sizes and output positions: a full block, short ones, and blocks whose window of
  // 64 nets must end with the store.
  const std::vector<std::pair<unsigned, NetId>> shapes = {
      {64, 100}, {1, 30}, {17, 200}, {64, kNets - 64}, {5, kNets - 5}, {40, kNets - 50}};
  for (const JitLevel level : levels) {
    for (int round = 0; round < 40; ++round) {
      std::vector<JitCell> cells;
      std::vector<JitBlock> blocks;
      for (const auto& [count, base] : shapes) {
        const auto first = static_cast<std::uint32_t>(cells.size());
        for (unsigned i = 0; i < count; ++i) {
          JitCell c{};
          const auto inputs = static_cast<unsigned>(rng() % 6);
          // Two-input and three-input tables of every kind, and any wider one.
          std::uint32_t table = static_cast<std::uint32_t>(rng());
          if (inputs < 5) table &= (1u << (1u << inputs)) - 1;
          for (unsigned k = 0; k < kTableInputs; ++k) {
            // Nets 0 and 1 are the constants; unused inputs name net 0.
            c.in[k] = k < inputs ? NetId(rng() % (kInputs + kInputNets)) : 0;
          }
          c.out = base + i;
          c.table = repeated(table, inputs);
          cells.push_back(c);
        }
        blocks.push_back({first, static_cast<std::uint32_t>(cells.size())});
      }
      const auto code = compile_blocks(cells, blocks, kNets, level, 1 << 20);
      ASSERT_NE(code, nullptr);
      EXPECT_EQ(code->level(), level);
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_NE(code->function(b), nullptr);
        BitVec values(kNets);
        for (Bit& v : values) v = Bit(rng() & 1);
        values[0] = 0;
        values[1] = 1;
        const BitVec before = values;
        // Narrow counters as the store pads them, with counts already in them (up to 254).
        std::vector<std::uint8_t> rising(kNets + 64), falling(kNets + 64);
        for (auto& c : rising) c = std::uint8_t(rng() % 255);
        for (auto& c : falling) c = std::uint8_t(rng() % 255);
        std::vector<std::uint8_t> rising_expected = rising, falling_expected = falling;
        std::uint64_t expected = 0;
        for (std::uint32_t k = blocks[b].first; k < blocks[b].end; ++k) {
          const JitCell& c = cells[k];
          unsigned row = 0;
          for (unsigned i = 0; i < kTableInputs; ++i) row |= unsigned(values[c.in[i]]) << i;
          const Bit now = Bit((c.table >> row) & 1);
          if (now != values[c.out]) {
            expected |= std::uint64_t(1) << (k - blocks[b].first);
            ++(now ? rising_expected : falling_expected)[c.out];
          }
        }
        const std::uint64_t changed =
            code->function(b)(values.data(), rising.data(), falling.data());
        EXPECT_EQ(changed, expected) << "level " << int(level) << " block " << b;
        EXPECT_EQ(rising, rising_expected) << "level " << int(level) << " block " << b;
        EXPECT_EQ(falling, falling_expected) << "level " << int(level) << " block " << b;
        for (std::uint32_t k = blocks[b].first; k < blocks[b].end; ++k) {
          const JitCell& c = cells[k];
          unsigned row = 0;
          for (unsigned i = 0; i < kTableInputs; ++i) row |= unsigned(before[c.in[i]]) << i;
          ASSERT_EQ(values[c.out], Bit((c.table >> row) & 1))
              << "level " << int(level) << " cell " << k << " table " << c.table;
        }
        // Nothing outside the block's outputs is written.
        for (NetId n = 0; n < kNets; ++n) {
          if (n < cells[blocks[b].first].out || n >= cells[blocks[b].end - 1].out + 1) {
            ASSERT_EQ(values[n], before[n]) << "net " << n;
          }
        }
      }
    }
  }
}

// Reads of a block may follow its own writes: a chain inside one block sees each link's new
// value, as the cells run in order.
TEST(BlockCode, CellsSeeTheWritesOfEarlierCellsOfTheirBlock) {
  for (const JitLevel level : runnable_levels()) {
    constexpr NetId kNets = 128, kBase = 64;
    std::vector<JitCell> cells;
    for (unsigned i = 0; i < 20; ++i) {
      JitCell c{};
      c.in[0] = i ? kBase + i - 1 : 2;
      c.out = kBase + i;
      c.table = repeated(0b01, 1);  // an inverter
      cells.push_back(c);
    }
    const std::vector<JitBlock> blocks = {{0, 20}};
    const auto code = compile_blocks(cells, blocks, kNets, level, 1 << 20);
    ASSERT_NE(code, nullptr);
    BitVec values(kNets, 0);
    values[1] = 1;
    values[2] = 1;
    std::vector<std::uint8_t> rising(kNets + 64), falling(kNets + 64);
    const std::uint64_t changed = code->function(0)(values.data(), rising.data(), falling.data());
    for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(values[kBase + i], Bit(i % 2)) << i;
    // Every other link was 0 already.
    EXPECT_EQ(changed, 0xAAAAAu);
  }
}

// The code is never writable while executable: its pages are read-only and executable from
// the moment it can run, and no page of the process is writable and executable.
TEST(BlockCode, CodePagesAreNeverWritableAndExecutable) {
  const std::vector<JitLevel> levels = runnable_levels();
  if (levels.empty()) GTEST_SKIP() << "no code emitted in this build or environment";
  std::ifstream probe("/proc/self/maps");
  if (!probe) GTEST_SKIP() << "no /proc/self/maps";
  std::vector<JitCell> cells(64);
  for (unsigned i = 0; i < 64; ++i) {
    cells[i].out = 64 + i;
    cells[i].table = repeated(0b10, 1);
    cells[i].in[0] = 2;
  }
  const std::vector<JitBlock> blocks = {{0, 64}};
  const auto code = compile_blocks(cells, blocks, 256, levels.back(), 1 << 20);
  ASSERT_NE(code, nullptr);
  const auto begin = reinterpret_cast<std::uintptr_t>(code->memory());
  std::ifstream maps("/proc/self/maps");
  std::string line;
  bool found = false;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    EXPECT_FALSE(perms.find('w') != std::string::npos && perms.find('x') != std::string::npos)
        << line;
    const std::size_t dash = range.find('-');
    const std::uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (begin >= lo && begin < hi) {
      found = true;
      EXPECT_EQ(perms.substr(0, 3), "r-x") << line;
    }
  }
  EXPECT_TRUE(found);
}

// Code that would outgrow its limit is not emitted at all; nor is anything at level Off or
// for a store too small for the compared window.
TEST(BlockCode, NothingIsEmittedPastTheLimitOrWhereItCannotRun) {
  std::vector<JitCell> cells(64);
  for (unsigned i = 0; i < 64; ++i) {
    cells[i].out = 64 + i;
    cells[i].table = repeated(0b10, 1);
  }
  const std::vector<JitBlock> blocks = {{0, 64}};
  EXPECT_EQ(compile_blocks(cells, blocks, 256, JitLevel::Off, 1 << 20), nullptr);
  const JitLevel level = jit_level(JitLevel::Avx512);
  if (level == JitLevel::Off) return;
  EXPECT_EQ(compile_blocks(cells, blocks, 256, level, 100), nullptr);
  EXPECT_EQ(compile_blocks(cells, blocks, 40, level, 1 << 20), nullptr);
  EXPECT_NE(compile_blocks(cells, blocks, 256, level, 1 << 20), nullptr);
}

}  // namespace
}  // namespace vexolin
