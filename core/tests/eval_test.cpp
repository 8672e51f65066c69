#include "eval.h"

#include <gtest/gtest.h>

#include "cell_helpers.h"

namespace vexolin {
namespace {

using testing::Bench;

TEST(Settle, EmptyListMakesOnePass) {
  Bench b(2);
  EXPECT_EQ(b.settle(), 1u);
}

// A change at the chain's input reaches its end in one pass when the chain is listed in order,
// in two when listed backwards; one more pass confirms that nothing moves.
TEST(Settle, InverterChainTakesOnePassPerOutOfOrderLink) {
  struct Case {
    bool in_order;
    std::uint64_t passes;
  };
  for (const Case c : {Case{true, 2}, Case{false, 3}}) {
    SCOPED_TRACE(c.in_order ? "in order" : "out of order");
    Bench b(5);
    const auto first = [&] { b.add("$_NOT_", {{"A", {2}}, {"Y", {3}}}); };
    const auto second = [&] { b.add("$_NOT_", {{"A", {3}}, {"Y", {4}}}); };
    if (c.in_order) {
      first();
      second();
    } else {
      second();
      first();
    }
    b.settle();  // from all zeros: net 3 rises
    const auto before3 = b.store.total_count(3), before4 = b.store.total_count(4);
    b.store.set(2, 1);
    EXPECT_EQ(b.settle(), c.passes);
    EXPECT_EQ(b.store.get(3), 0);
    EXPECT_EQ(b.store.get(4), 1);
    EXPECT_EQ(b.store.total_count(3) - before3, 1u);
    EXPECT_EQ(b.store.total_count(4) - before4, 1u);
    // Nothing changed since: one confirming pass.
    EXPECT_EQ(b.settle(), 1u);
  }
}

TEST(Settle, StuckNetInsideAChainDrivesTheRest) {
  Bench b(6);
  b.add("$_NOT_", {{"A", {2}}, {"Y", {3}}});
  b.add("$_NOT_", {{"A", {3}}, {"Y", {4}}});
  b.add("$_BUF_", {{"A", {4}}, {"Y", {5}}});
  b.store.stick(3, 1);
  b.store.set(2, 1);  // would drive net 3 to 0
  b.settle();
  EXPECT_EQ(b.store.get(3), 1);
  EXPECT_EQ(b.store.get(4), 0);
  EXPECT_EQ(b.store.get(5), 0);
}

TEST(Settle, OscillationReportsNoSettleAndStaysUsable) {
  // A three-inverter ring never settles.
  Bench b(5);
  b.add("$_NOT_", {{"A", {2}}, {"Y", {3}}});
  b.add("$_NOT_", {{"A", {3}}, {"Y", {4}}});
  b.add("$_NOT_", {{"A", {4}}, {"Y", {2}}});
  Result<std::uint64_t> r = settle(b.cells, b.store, b.scratch, pass_limit(b.cells.size()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().variant(), SimError::Variant::NoSettle);
  EXPECT_EQ(r.error().display(),
            "Design did not settle within " + std::to_string(pass_limit(3)) + " passes");
  // Breaking the ring with a stuck net lets the next settle finish.
  b.store.stick(2, 0);
  EXPECT_GE(b.settle(), 1u);
  EXPECT_EQ(b.store.get(3), 1);
  EXPECT_EQ(b.store.get(4), 0);
}

}  // namespace
}  // namespace vexolin
