// The insertion-ordered map under the netlist records: order, replacement in place, the index
// from its threshold on, and blocks shared by copies until one of them changes.
#include "netlist/ordered_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexolin {
namespace {

using Map = OrderedMap<int>;

std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  return keys;
}

TEST(OrderedMap, KeepsFirstPositionAndLastValueOnEitherSideOfTheIndex) {
  for (const int n : {3, 8, 9, 40, 5000}) {
    SCOPED_TRACE(n);
    Map map;
    for (int i = 0; i < n; ++i) EXPECT_TRUE(map.insert_or_assign("k" + std::to_string(i), i));
    for (int i = 0; i < n; i += 2) EXPECT_FALSE(map.insert_or_assign("k" + std::to_string(i), -i));
    ASSERT_EQ(map.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(i);
      EXPECT_EQ(map.index_of(key), std::size_t(i));
      ASSERT_NE(map.find(key), nullptr);
      EXPECT_EQ(*map.find(key), i % 2 ? i : -i);
      EXPECT_EQ(map.at_position(i).first, key);
    }
    EXPECT_EQ(map.find("absent"), nullptr);
    EXPECT_EQ(map.index_of("absent"), Map::npos);
    EXPECT_EQ(map.put("k1", 11), 1u);
    EXPECT_EQ(map.put("new", 12), std::size_t(n));
  }
}

TEST(OrderedMap, BuildsFromEntriesAtTheirSize) {
  std::vector<Map::Entry> entries = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}};
  const Map map = Map::from_entries(entries.begin(), entries.end());
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*map.find("b"), 3);
  std::vector<Map::Entry> many;
  for (int i = 0; i < 100; ++i) many.emplace_back("x" + std::to_string(i % 50), i);
  const Map indexed = Map::from_entries(many.begin(), many.end());
  EXPECT_EQ(indexed.size(), 50u);
  EXPECT_EQ(*indexed.find("x7"), 57);
}

TEST(OrderedMap, CopiesShareUntilOneChanges) {
  for (const int n : {2, 20}) {
    Map original;
    for (int i = 0; i < n; ++i) original.insert_or_assign("k" + std::to_string(i), i);
    Map copy = original;
    EXPECT_TRUE(copy == original);
    // Every way of changing a map leaves the other copy as it was.
    *copy.find("k0") = 100;
    copy.at_position(1).second = 101;
    copy.insert_or_assign("k2", 102);
    copy.insert_or_assign("extra", 103);
    for (auto& [k, v] : copy) v += 1000;
    EXPECT_EQ(original.size(), std::size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(*original.find("k" + std::to_string(i)), i);
    EXPECT_EQ(*copy.find("k0"), 1100);
    EXPECT_EQ(*copy.find("extra"), 1103);
    EXPECT_FALSE(copy == original);

    Map assigned;
    assigned = original;
    Map moved = std::move(assigned);
    EXPECT_TRUE(moved == original);
    EXPECT_TRUE(assigned.empty());
    moved.reserve(100);
    moved.insert_or_assign("k0", -1);
    EXPECT_EQ(*original.find("k0"), 0);
  }
}

TEST(OrderedMap, EmptyMapsOwnNothingAndCompareEqual) {
  Map a, b;
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.begin(), a.end());
  EXPECT_FALSE(a.contains(""));
  a.insert_or_assign("", 1);
  EXPECT_TRUE(a.contains(""));
  EXPECT_FALSE(a == b);
  static_assert(sizeof(Map) == sizeof(void*));
}

}  // namespace
}  // namespace vexolin
