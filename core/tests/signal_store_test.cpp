#include "signal/signal_store.h"

#include <gtest/gtest.h>

namespace vexolin {
namespace {

TEST(SignalStore, NewStoreHoldsTheConstants) {
  SignalStore s(10);
  EXPECT_EQ(s.net_count(), 10u);
  EXPECT_EQ(s.get(0), 0);
  EXPECT_EQ(s.get(1), 1);
  EXPECT_TRUE(s.is_stuck(0));
  EXPECT_TRUE(s.is_stuck(1));
  for (NetId n = 2; n < 10; ++n) {
    EXPECT_EQ(s.get(n), 0);
    EXPECT_FALSE(s.is_stuck(n));
  }
  for (NetId n = 0; n < 10; ++n) EXPECT_EQ(s.total_count(n), 0u);
  EXPECT_FALSE(s.dirty());
}

TEST(SignalStore, SetCountsOnlyChanges) {
  SignalStore s(10);
  s.set(5, 1);
  EXPECT_EQ(s.get(5), 1);
  EXPECT_EQ(s.rising_count(5), 1u);
  EXPECT_TRUE(s.dirty());
  s.set_dirty(false);
  s.set(5, 1);
  EXPECT_EQ(s.rising_count(5), 1u);
  EXPECT_FALSE(s.dirty());
  s.set(5, 0);
  EXPECT_EQ(s.falling_count(5), 1u);
  EXPECT_TRUE(s.dirty());
  for (int i = 0; i < 2; ++i) {
    s.set(5, 1);
    s.set(5, 0);
  }
  s.set(5, 1);
  EXPECT_EQ(s.rising_count(5), 3u + 1u);
  EXPECT_EQ(s.falling_count(5), 3u);
  EXPECT_EQ(s.total_count(5), 7u);
}

TEST(SignalStore, ConstantsIgnoreWrites) {
  SignalStore s(4);
  s.set(0, 1);
  s.set(1, 0);
  EXPECT_EQ(s.get(0), 0);
  EXPECT_EQ(s.get(1), 1);
  EXPECT_EQ(s.total_count(0) + s.total_count(1), 0u);
  EXPECT_FALSE(s.dirty());
}

TEST(SignalStore, StickAndUnstick) {
  SignalStore s(10);
  s.stick(5, 1);
  EXPECT_EQ(s.get(5), 1);
  EXPECT_EQ(s.total_count(5), 0u);
  EXPECT_FALSE(s.dirty());
  s.set(5, 0);
  EXPECT_EQ(s.get(5), 1);
  EXPECT_EQ(s.total_count(5), 0u);
  EXPECT_FALSE(s.dirty());
  s.unstick(5);
  EXPECT_EQ(s.get(5), 1);
  s.set(5, 0);
  EXPECT_EQ(s.falling_count(5), 1u);
  EXPECT_EQ(s.rising_count(5), 0u);
}

TEST(SignalStore, ClearFreesUserSticksAndZeroesCounters) {
  SignalStore s(6);
  s.set(3, 1);
  s.stick(4, 1);
  s.unstick(1);
  s.set(1, 0);
  s.clear();
  EXPECT_FALSE(s.dirty());
  EXPECT_FALSE(s.is_stuck(4));
  EXPECT_EQ(s.get(4), 0);
  EXPECT_EQ(s.get(3), 0);
  EXPECT_EQ(s.total_count(3), 0u);
  EXPECT_EQ(s.total_count(1), 0u);
  EXPECT_TRUE(s.is_stuck(0));
  EXPECT_TRUE(s.is_stuck(1));
  EXPECT_EQ(s.get(1), 1);
}

// An engine's narrow byte counters are part of every count a reader sees, until folded into the
// wide ones; clearing and restoring counters clears them too.
TEST(SignalStore, NarrowCountersJoinEveryRead) {
  SignalStore s(10);
  s.set(5, 1);
  s.narrow_rising()[5] = 200;
  s.narrow_falling()[5] = 3;
  s.narrow_falling()[6] = 1;
  EXPECT_EQ(s.rising_count(5), 201u);
  EXPECT_EQ(s.falling_count(5), 3u);
  EXPECT_EQ(s.total_count(6), 1u);
  SignalStore::Image image = s.image();
  EXPECT_EQ(image.counts[2 * 5 + 1], 201u);
  EXPECT_EQ(image.counts[2 * 5], 3u);
  EXPECT_EQ(image.counts[2 * 6], 1u);

  s.fold(5, 2);
  EXPECT_EQ(s.narrow_rising()[5], 0);
  EXPECT_EQ(s.narrow_falling()[6], 0);
  EXPECT_EQ(s.rising_count(5), 201u);
  EXPECT_EQ(s.falling_count(6), 1u);

  // A restored image holds the whole counts; what the bytes held since must not add to it.
  s.narrow_rising()[5] = 7;
  s.restore(image);
  EXPECT_EQ(s.rising_count(5), 201u);
  s.narrow_rising()[7] = 9;
  s.clear_counts();
  EXPECT_EQ(s.total_count(7), 0u);
  s.narrow_falling()[8] = 4;
  s.clear();
  EXPECT_EQ(s.total_count(8), 0u);
}

}  // namespace
}  // namespace vexolin
