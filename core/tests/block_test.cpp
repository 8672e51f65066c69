// The block layout's numbering: a renaming of every net under which each block's owned outputs
// lie side by side, and which users never see.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block.h"
#include "cell/factory.h"
#include "design.h"
#include "netlist_helpers.h"

namespace vexolin {
namespace {

// A chain of `n` inverters from input net 2 (nets 10 onwards), listed backwards, with a second
// driver on the chain's middle net and a flip-flop sampling the end.
std::string chain_json(int n) {
  std::string cells;
  for (int i = 0; i < n; ++i) {
    const int in = i ? 10 + i - 1 : 2;
    cells += "\"i" + std::to_string(i) + R"(":{"type":"$_NOT_","connections":{"A":[)" +
             std::to_string(in) + R"(],"Y":[)" + std::to_string(10 + i) + "]}},";
  }
  cells += R"("second":{"type":"$_BUF_","connections":{"A":[3],"Y":[)" +
           std::to_string(10 + n / 2) + "]}},";
  cells += R"("ff":{"type":"$_DFF_P_","connections":{"C":[4],"D":[)" + std::to_string(10 + n - 1) +
           R"(],"Q":[5]}})";
  std::string chain;
  for (int i = 0; i < n; ++i) chain += (i ? "," : "") + std::to_string(10 + i);
  return testing::top_module(
      R"("a":{"direction":"input","bits":[2,3]},"clk":{"direction":"input","bits":[4]},)"
      R"("q":{"direction":"output","bits":[5]})",
      cells,
      R"("a":{"bits":[2,3]},"clk":{"bits":[4]},"q":{"bits":[5]},"chain":{"bits":[)" + chain + "]}");
}

std::string chain_order(int n) {
  std::string text = "module top\n cell ff\n cell second\n";
  for (int i = n; i-- > 0;) text += " cell i" + std::to_string(i) + "\n";
  return text;
}

TEST(BlockNumbering, OwnedOutputsOfEachBlockAreOneRange) {
  constexpr int kCells = 150;
  auto d = testing::design(chain_json(kCells), chain_order(kCells));
  ASSERT_TRUE(d.ok());
  // The design's records name slots; the numbering is rebuilt from the netlist's ids here.
  auto plain = testing::wrap(chain_json(kCells), chain_order(kCells));
  ASSERT_TRUE(plain.ok());
  std::vector<CellInstance> cells;
  for (std::size_t k = 0; k < plain->cells().size(); ++k) {
    auto cell = create_cell(plain->cells()[k], plain->cell_at(k), plain.value(), nullptr);
    ASSERT_TRUE(cell.ok());
    cells.push_back(std::move(cell).value());
  }
  const NetId nets = plain->net_count();
  const BlockPlan plan = plan_blocks(cells, nets);
  const std::vector<NetId> slots = block_numbering(cells, plan, nets);

  std::vector<NetId> sorted = slots;
  std::sort(sorted.begin(), sorted.end());
  for (NetId n = 0; n < nets; ++n) ASSERT_EQ(sorted[n], n) << "not a permutation";
  EXPECT_EQ(slots[0], 0u);
  EXPECT_EQ(slots[1], 1u);
  EXPECT_NE(slots, sorted) << "the chain listed backwards must be renamed";

  std::size_t owned = 0;
  for (std::size_t first = 0; first < cells.size(); first += kBlockCells) {
    std::vector<NetId> range;
    for (std::size_t k = first; k < std::min(first + kBlockCells, cells.size()); ++k) {
      const CellInstance& cell = cells[plan.order[k]];
      if (!plan.owns[k]) continue;
      const CellTable ops = cell_table(cell);
      range.push_back(slots[cell.pin[std::size_t(ops.inputs) + (ops.rising_edge ? 1 : 0)]]);
    }
    for (std::size_t i = 1; i < range.size(); ++i) EXPECT_EQ(range[i], range[i - 1] + 1);
    owned += range.size();
  }
  // Every inverter but the one sharing its output with the buffer, and the flip-flop.
  EXPECT_EQ(owned, std::size_t(kCells));

  // Users see the netlist's ids: the chain's end after a settle, and its toggles by name.
  // The buffer agrees with the inverter it shares a net with, so that the chain settles.
  ASSERT_TRUE(d->drive_port("a", BitVec{1, 1}).ok());
  const Result<std::uint64_t> passes = d->settle();
  ASSERT_TRUE(passes.ok());
  for (int i = 0; i < kCells; ++i) {
    EXPECT_EQ(d->nets().get(NetId(10 + i)), Bit(i % 2)) << "inverter " << i;
  }
  EXPECT_EQ(d->nets().rising_count(2), 1u);
  // Listed backwards, the chain glitches for many passes; the reference loop counts the same.
  auto full = testing::design(chain_json(kCells), chain_order(kCells));
  ASSERT_TRUE(full.ok());
  full->set_engine(Engine::Full);
  ASSERT_TRUE(full->drive_port("a", BitVec{1, 1}).ok());
  const Result<std::uint64_t> full_passes = full->settle();
  ASSERT_TRUE(full_passes.ok());
  EXPECT_EQ(full_passes.value(), passes.value());
  const NetId end = NetId(10 + kCells - 1);
  EXPECT_GT(full->nets().rising_count(end), 1u);
  EXPECT_EQ(d->nets().rising_count(end), full->nets().rising_count(end));
  EXPECT_EQ(d->nets().falling_count(end), full->nets().falling_count(end));
}

// A kind that cannot rename its records' nets keeps every design using it in the netlist's
// numbering, away from the block layout.
TEST(BlockNumbering, EveryKindRenamesItsNets) {
  for (CellKind kind = 0; kind < kind_count(); ++kind) {
    EXPECT_NE(kind_ops(kind).renumber, nullptr) << kind_ops(kind).name;
  }
}

}  // namespace
}  // namespace vexolin
