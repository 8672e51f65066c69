#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cell_helpers.h"
#include "diagnostics.h"

namespace vexolin {
namespace {

TEST(Registry, ExactNamesOnly) {
  EXPECT_NE(find_cell_type("$_AND_"), nullptr);
  EXPECT_EQ(find_cell_type("$_and_"), nullptr);
  EXPECT_EQ(find_cell_type("$_AND"), nullptr);
  EXPECT_EQ(find_cell_type(""), nullptr);
}

TEST(Registry, EveryNameIsUniqueAndMapsToItsRegistration) {
  std::size_t names = 0;
  for (const CellRegistration* r = registration_list(); r != nullptr; r = r->next) {
    for (std::string_view n : r->type_names) {
      ++names;
      EXPECT_EQ(find_cell_type(n), r) << n;
    }
  }
  EXPECT_EQ(cell_registry().size(), names);
}

TEST(Registry, MissingPinIsAnInternalFailureNamingThePin) {
  const CellRegistration* reg = find_cell_type("$_AND_");
  ASSERT_NE(reg, nullptr);
  Result<CellInstance> r = reg->constructor({{"A", {2}}, {"Y", {4}}}, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().variant(), SimError::Variant::Internal);
  EXPECT_NE(r.error().display().find("`B`"), std::string::npos);

  Result<CellInstance> empty = reg->constructor({{"A", {2}}, {"B", {}}, {"Y", {4}}}, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().display().find("`B`"), std::string::npos);
}

TEST(Registry, SingleBitPinTakesFirstNetAndExtraPinsAreIgnored) {
  testing::Bench b(6);
  b.add("$_BUF_", {{"A", {2, 3, 4}}, {"Y", {5}}, {"EXTRA", {3}}});
  b.store.set(2, 1);
  b.settle();
  EXPECT_EQ(b.store.get(5), 1);
}

std::vector<std::string> g_lines;
void capture(std::string_view line, void*) {
  g_lines.emplace_back(line);
}

TEST(Registry, DebugBlockListsPinsInNameOrder) {
  g_lines.clear();
  set_diagnostic_sink(&capture, nullptr);
  ::setenv("VEXOLIN_DEBUG", "", 1);
  testing::make_cell("$_AND_", {{"Y", {4}}, {"B", {3}}, {"A", {2}}});
  debug_connections({});
  debug_connections({{"A", {2, 3}}, {"E", {}}});
  ::unsetenv("VEXOLIN_DEBUG");
  testing::make_cell("$_AND_", {{"Y", {4}}, {"B", {3}}, {"A", {2}}});
  set_diagnostic_sink(nullptr, nullptr);
  const std::vector<std::string> expected = {"Parsing connections: {",
                                             "    \"A\": [",
                                             "        2,",
                                             "    ],",
                                             "    \"B\": [",
                                             "        3,",
                                             "    ],",
                                             "    \"Y\": [",
                                             "        4,",
                                             "    ],",
                                             "}",
                                             "Parsing connections: {}",
                                             "Parsing connections: {",
                                             "    \"A\": [",
                                             "        2,",
                                             "        3,",
                                             "    ],",
                                             "    \"E\": [],",
                                             "}"};
  EXPECT_EQ(g_lines, expected);
}

TEST(Registry, DebugValueMustBeUtf8) {
  ::setenv("VEXOLIN_DEBUG", "\xff", 1);
  EXPECT_FALSE(debug_enabled());
  ::setenv("VEXOLIN_DEBUG", "yes", 1);
  EXPECT_TRUE(debug_enabled());
  ::unsetenv("VEXOLIN_DEBUG");
  EXPECT_FALSE(debug_enabled());
}

}  // namespace
}  // namespace vexolin

namespace vexolin {
namespace {

std::vector<std::string> listed_type_names() {
  std::ifstream file(VEXOLIN_TEST_DATA "/cell_types.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

TEST(Registry, TheWholeLibrary) {
  // The accepted names, listed by hand in the data file: a kind added or lost shows here by name.
  std::vector<std::string> registered;
  std::size_t registrations = 0;
  for (const CellRegistration* r = registration_list(); r != nullptr; r = r->next) {
    ++registrations;
    for (std::string_view n : r->type_names) registered.emplace_back(n);
  }
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(registered, listed_type_names());
  // Plus the five kinds that run Liberty cells, which have no type names of their own.
  EXPECT_EQ(kind_count(), registrations + 5);
  // Two names of one kind build the same kind.
  EXPECT_EQ(find_cell_type("$reduce_or")->kind, find_cell_type("$reduce_bool")->kind);
  EXPECT_EQ(find_cell_type("DFFHQNx1_ASAP7_75t_R")->kind,
            find_cell_type("DFFHQNx3_ASAP7_75t_R")->kind);
}

// Which pins a use stands for: what a kind reads is an input, what it writes an output.
bool written(NetUse use) {
  return use == NetUse::Write || use == NetUse::Capture;
}

// Each kind's signature is what its constructor really asks for: the signature's pins and
// required parameters build the cell, leaving out any one of them fails naming it, and the nets
// the built cell writes are exactly those of its output pins.
TEST(Registry, SignaturesAreWhatTheConstructorsRead) {
  for (const CellRegistration* r = registration_list(); r != nullptr; r = r->next) {
    const KindSignature& sig = r->signature;
    const std::string_view type = r->type_names.front();
    SCOPED_TRACE(std::string(type));
    ASSERT_FALSE(sig.pins.empty());
    ConnectionMap pins;
    std::map<NetId, PinDirection> direction_of;
    NetId next = 2;
    for (const PinSpec& pin : sig.pins) {
      direction_of[next] = pin.direction;
      pins[std::string(pin.name)] = {next++};
    }
    ParameterMap parameters;
    for (std::string_view name : sig.required) {
      // One-bit registers: a width of 1 and a reset value of 0 fit every kind.
      parameters[std::string(name)] = name == "WIDTH" ? 1u : 0u;
    }
    Result<CellInstance> built = r->constructor(pins, parameters);
    ASSERT_TRUE(built.ok()) << built.error().display();

    std::vector<std::pair<NetId, NetUse>> uses;
    NetVisitor visitor{&uses, [](void* context, NetId net, NetUse use) {
                         static_cast<std::vector<std::pair<NetId, NetUse>>*>(context)->emplace_back(
                             net, use);
                       }};
    kind_ops(r->kind).nets(*built, visitor);
    for (const auto& [net, use] : uses) {
      if (net < 2) continue;  // a register's reset value kept as constant nets
      ASSERT_TRUE(direction_of.count(net)) << net;
      EXPECT_EQ(written(use), direction_of[net] == PinDirection::Output) << net;
    }

    for (const PinSpec& pin : sig.pins) {
      ConnectionMap fewer = pins;
      fewer.erase(std::string(pin.name));
      Result<CellInstance> missing = r->constructor(fewer, parameters);
      ASSERT_FALSE(missing.ok()) << pin.name;
      EXPECT_NE(missing.error().display().find("`" + std::string(pin.name) + "`"),
                std::string::npos)
          << missing.error().display();
    }
    for (std::string_view name : sig.required) {
      ParameterMap fewer = parameters;
      fewer.erase(std::string(name));
      EXPECT_FALSE(r->constructor(pins, fewer).ok()) << name;
    }
    for (std::string_view name : sig.required) {
      EXPECT_NE(std::find(sig.parameters.begin(), sig.parameters.end(), name), sig.parameters.end())
          << name << " is required but not among the parameters read";
    }
  }
}

}  // namespace
}  // namespace vexolin
