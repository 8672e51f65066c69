// The Liberty reader, the expression compiler and cells built from a hand-written library.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "liberty/function.h"
#include "liberty/library.h"
#include "liberty/syntax.h"
#include "netlist_helpers.h"

namespace vexolin {
namespace {

const std::string kConstructs = std::string(VEXOLIN_TEST_DATA) + "/constructs.lib";

std::shared_ptr<const CellLibrary> constructs() {
  auto lib = CellLibrary::load({kConstructs});
  EXPECT_TRUE(lib.ok()) << (lib.ok() ? "" : lib.error().display());
  return lib.ok() ? *lib : nullptr;
}

TEST(LibertySyntax, KeepsCellsAndPinsSkipsTables) {
  auto groups = read_liberty_file(kConstructs);
  ASSERT_TRUE(groups.ok()) << groups.error().display();
  ASSERT_EQ(groups->size(), 1u);
  const LibertyGroup& lib = groups->front();
  EXPECT_EQ(lib.type, "library");
  EXPECT_EQ(lib.names, std::vector<std::string>{"constructs"});
  EXPECT_EQ(*lib.attribute("time_unit"), "1ns");
  const LibertyGroup& nand = lib.groups[1];  // after the bus type
  EXPECT_EQ(nand.names, std::vector<std::string>{"NAND2"});
  EXPECT_EQ(*nand.attribute("my_flag"), "true");
  const LibertyGroup& y = nand.groups[2];
  EXPECT_EQ(*y.attribute("function"), "!(A & B)");
  // timing and internal_power are skipped whole, braces inside their strings included.
  EXPECT_TRUE(y.groups.empty());
  // A complex attribute with its values unquoted; a line continuation inside a quoted string.
  bool saw_define = false;
  for (const auto& a : lib.attributes) {
    if (a.name == "define") {
      saw_define = true;
      EXPECT_TRUE(a.complex);
      EXPECT_EQ(a.values, (std::vector<std::string>{"my_flag", "cell", "boolean"}));
    }
  }
  EXPECT_TRUE(saw_define);
}

TEST(LibertySyntax, ErrorsNameFileLineColumnAndExpectation) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"library (x) {\n  cell (a) {\n    area 1 ;\n  }\n}\n",
       "t.lib:3:10: expected `:` or `(` after `area`, found `1`"},
      {"library (x) {\n  cell (a) {\n",
       "t.lib:3:1: expected `}` closing group `cell`, found end of file"},
      {"library (x) { a : \"open ; }",
       "t.lib:1:19: expected a closing `\"` for the string opened here, found `\"`"},
      {"library (x) { /* open", "t.lib:1:22: expected `*/` closing the comment, found end of file"},
      {"library (x) { timing () { \"}\" ",
       "t.lib:1:25: expected a `}` closing the group opened here, found `{`"},
      {"area : 1 ;", "t.lib:1:1: expected a group such as `library (name) { ... }`, found `a`"},
      {"", "t.lib:1:1: expected a group such as `library (name) { ... }`, found end of file"},
      {"library (x, ; ) { }", "t.lib:1:13: expected a value, found `;`"},
  };
  for (const auto& c : cases) {
    auto r = parse_liberty(c.text, "t.lib");
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().display(), c.message) << c.text;
  }
}

std::string gzip_bytes(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(text.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(LibertySyntax, GzipFilesReadAsPlainOnes) {
  std::ifstream in(kConstructs, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string gz = gzip_bytes(text);
  const std::string path = ::testing::TempDir() + "/constructs.lib.gz";
  std::ofstream(path, std::ios::binary) << gz;
  auto lib = CellLibrary::load({path});
  ASSERT_TRUE(lib.ok()) << lib.error().display();
  EXPECT_EQ((*lib)->cells().size(), constructs()->cells().size());

  std::ofstream(path, std::ios::binary) << gz.substr(0, gz.size() / 2);
  auto cut = CellLibrary::load({path});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().display(), path + ": gzip data ends early");
  std::string bad = gz;
  bad[12] = static_cast<char>(bad[12] ^ 0x55);
  bad[20] = static_cast<char>(bad[20] ^ 0x55);
  std::ofstream(path, std::ios::binary) << bad;
  auto corrupt = CellLibrary::load({path});
  ASSERT_FALSE(corrupt.ok());
  EXPECT_TRUE(corrupt.error().display().starts_with(path + ": ")) << corrupt.error().display();
  std::remove(path.c_str());

  auto missing = CellLibrary::load({"/nonexistent/x.lib"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "/nonexistent/x.lib: No such file or directory");
}

// The truth table of an expression over variables a, b, c (variable i at bit i of the row).
std::uint32_t table_of(const std::string& text) {
  const VariableLookup lookup = [](std::string_view n) -> int {
    if (n == "a") return 0;
    if (n == "b") return 1;
    if (n == "c") return 2;
    return -1;
  };
  auto f = compile_function(text, lookup);
  EXPECT_TRUE(f.ok()) << text << ": " << (f.ok() ? "" : f.error().display());
  if (!f.ok()) return 0;
  std::uint32_t t = 0;
  for (std::uint32_t row = 0; row < 8; ++row) {
    Bit vars[3] = {Bit(row & 1), Bit((row >> 1) & 1), Bit((row >> 2) & 1)};
    t |= std::uint32_t(f->eval(vars)) << row;
  }
  return t;
}

TEST(LibertyFunction, OperatorsAndPrecedence) {
  // Rows 0..7 over (a, b, c); a is 0xAA, b 0xCC, c 0xF0.
  const std::map<std::string, std::uint32_t> cases = {
      {"a", 0xAA},         {"!a", 0x55},          {"a'", 0x55},        {"a''", 0xAA},
      {"a & b", 0x88},     {"a * b", 0x88},       {"a b", 0x88},       {"a | b", 0xEE},
      {"a + b", 0xEE},     {"a ^ b", 0x66},       {"a | b & c", 0xEA}, {"a ^ b & c", 0x60},
      {"a & b ^ c", 0x28}, {"(a | b) & c", 0xE0}, {"!(a b)", 0x77},    {"(a b + c)'", 0x07},
      {"!a b", 0x44},      {"a b' c", 0x20},      {"1", 0xFF},         {"0", 0x00},
      {"a & 1 | 0", 0xAA}, {" ( a ) ", 0xAA},     {"!!a", 0xAA},       {"a(b)", 0x88},
  };
  for (const auto& [text, expect] : cases) EXPECT_EQ(table_of(text), expect) << text;
}

TEST(LibertyFunction, Errors) {
  const VariableLookup lookup = [](std::string_view n) { return n == "A" ? 0 : -1; };
  const std::map<std::string, std::string> cases = {
      {"A &", "expression `A &`: expected an operand at character 4, found the end"},
      {"(A", "expression `(A`: expected `)` at character 3, found the end"},
      {"A)",
       "expression `A)`: expected an operator or the end of the expression at character 2, "
       "found `)`"},
      {"A & Q", "expression `A & Q`: `Q` is no pin or state of the cell"},
      {"", "expression ``: expected an operand at character 1, found the end"},
      {"A # A",
       "expression `A # A`: expected an operator or the end of the expression at "
       "character 3, found `#`"},
  };
  for (const auto& [text, message] : cases) {
    auto f = compile_function(text, lookup);
    ASSERT_FALSE(f.ok()) << text;
    EXPECT_EQ(f.error().display(), message);
  }
  EXPECT_FALSE(compile_function(std::string(5000, '!') + "A", lookup).ok());
  std::string chain = "A";
  for (int i = 0; i < 3000; ++i) chain += " & A";
  EXPECT_FALSE(compile_function(chain, lookup).ok());
}

TEST(LibertyCells, FormsAndRefusals) {
  auto lib = constructs();
  ASSERT_TRUE(lib);
  const std::map<std::string, std::pair<LibertyForm, std::string>> expect = {
      {"NAND2", {LibertyForm::Combinational, ""}},
      {"FA", {LibertyForm::Combinational, ""}},
      {"FILL", {LibertyForm::NoLogic, ""}},
      {"DIODE", {LibertyForm::NoLogic, ""}},
      {"DFFNRS", {LibertyForm::FlipFlop, ""}},
      {"DLATCH_R", {LibertyForm::Latch, ""}},
      {"ICG", {LibertyForm::StateTable, ""}},
      {"TBUF",
       {LibertyForm::Combinational,
        "output `Z` is three-state: a two-valued simulator has no high-impedance level"}},
      {"BANK2", {LibertyForm::Combinational, "multi-bit storage (`ff_bank`) is not supported"}},
      {"DFF_XSTATE",
       {LibertyForm::FlipFlop,
        "`clear_preset_var1 : X` (unknown or toggling state) cannot be simulated with two levels"}},
      {"NOFUNC", {LibertyForm::Combinational, "output `Y` has no function"}},
  };
  for (const auto& [name, fr] : expect) {
    const LibertyCellModel* m = lib->find(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->refusal, fr.second) << name;
    if (fr.second.empty()) {
      EXPECT_EQ(m->form, fr.first) << name;
    }
  }
  // Uses: a flip-flop's clock and asynchronous pins wake it, its data only when captured.
  const LibertyCellModel* ff = lib->find("DFFNRS");
  std::map<std::string, NetUse> uses;
  for (std::size_t i = 0; i < ff->inputs.size(); ++i) uses[ff->inputs[i].label] = ff->input_use[i];
  EXPECT_EQ(uses["CLK_N"], NetUse::Read);
  EXPECT_EQ(uses["RESET_B"], NetUse::Read);
  EXPECT_EQ(uses["D"], NetUse::Sample);
  EXPECT_EQ(ff->output_reads_inputs, (std::vector<std::uint8_t>{0, 0}));
  // The clock gate's output reads its clock: written at every evaluation.
  EXPECT_EQ(lib->find("ICG")->output_reads_inputs, (std::vector<std::uint8_t>{1}));
}

// A design of one Liberty cell whose every pin is a top-level port of the same name.
Design one_cell(const std::shared_ptr<const CellLibrary>& lib, const std::string& type,
                const std::vector<std::pair<std::string, int>>& inputs,
                const std::vector<std::string>& outputs) {
  std::string ports, conns, nets;
  int net = 2;
  const auto add = [&](const std::string& name, int width, const char* dir) {
    std::string bits;
    for (int i = 0; i < width; ++i) bits += (i ? "," : "") + std::to_string(net++);
    ports += (ports.empty() ? "" : ",") +
             ("\"" + name + "\":{\"direction\":\"" + dir + "\",\"bits\":[" + bits + "]}");
    conns += (conns.empty() ? "" : ",") + ("\"" + name + "\":[" + bits + "]");
    nets += (nets.empty() ? "" : ",") + ("\"" + name + "\":{\"bits\":[" + bits + "]}");
  };
  for (const auto& [name, width] : inputs) add(name, width, "input");
  for (const auto& name : outputs) add(name, 1, "output");
  const std::string cells = "\"u\":{\"type\":\"" + type + "\",\"connections\":{" + conns + "}}";
  auto d =
      Design::from_netlist(testing::parse_or_fail(testing::top_module(ports, cells, nets)),
                           Torder::parse("module top\n"), std::nullopt, std::nullopt, nullptr, lib);
  EXPECT_TRUE(d.ok()) << type << ": " << (d.ok() ? "" : d.error().display());
  return std::move(d).value();
}

struct Driver {
  Design& d;
  // Writes a port without evaluating.
  void put(const std::string& port, std::uint64_t v) {
    auto shape = d.port_shape(port);
    BitVec bits(shape->second);
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = Bit((v >> i) & 1);
    ASSERT_TRUE(d.drive_port(port, bits).ok());
  }
  void set(const std::string& port, std::uint64_t v) {
    put(port, v);
    ASSERT_TRUE(d.settle().ok());
  }
  int get(const std::string& port) { return d.port_values(port)->first[0]; }
};

TEST(LibertyCells, CombinationalCellsOnEveryEngine) {
  auto lib = constructs();
  ASSERT_TRUE(lib);
  struct Case {
    std::string type;
    std::vector<std::pair<std::string, int>> in;
    std::vector<std::string> out;
    std::function<std::vector<int>(std::uint32_t)> expect;
  };
  const std::vector<Case> cases = {
      {"NAND2",
       {{"A", 1}, {"B", 1}},
       {"Y"},
       [](std::uint32_t r) { return std::vector<int>{!((r & 1) && (r & 2))}; }},
      {"FA",
       {{"A", 1}, {"B", 1}, {"CI", 1}},
       {"S", "CO"},
       [](std::uint32_t r) {
         const int n = (r & 1) + ((r >> 1) & 1) + ((r >> 2) & 1);
         return std::vector<int>{n & 1, n >> 1};
       }},
      {"MUX4",
       {{"A0", 1}, {"A1", 1}, {"A2", 1}, {"A3", 1}, {"S0", 1}, {"S1", 1}},
       {"X"},
       [](std::uint32_t r) { return std::vector<int>{int((r >> ((r >> 4) & 3)) & 1)}; }},
      {"BUS_AND", {{"A", 4}}, {"Y"}, [](std::uint32_t r) { return std::vector<int>{r == 7}; }},
  };
  for (const Engine engine : {Engine::Full, Engine::Activity, Engine::Levelled, Engine::Block}) {
    for (const Case& c : cases) {
      Design d = one_cell(lib, c.type, c.in, c.out);
      d.set_engine(engine);
      Driver io{d};
      int width = 0;
      for (const auto& [n, w] : c.in) width += w;
      for (std::uint32_t row = 0; row < (1u << width); ++row) {
        int shift = 0;
        for (const auto& [n, w] : c.in) {
          io.set(n, (row >> shift) & ((1u << w) - 1));
          shift += w;
        }
        const std::vector<int> want = c.expect(row);
        for (std::size_t o = 0; o < c.out.size(); ++o) {
          EXPECT_EQ(io.get(c.out[o]), want[o]) << c.type << " row " << row << " " << c.out[o];
        }
      }
    }
  }
}

TEST(LibertyCells, OneOutputCellsTakeTheTablePath) {
  auto lib = constructs();
  Design d = one_cell(lib, "NAND2", {{"A", 1}, {"B", 1}}, {"Y"});
  const CellTable t = cell_table(d.cell(0));
  EXPECT_EQ(t.inputs, 2);
  EXPECT_EQ(t.table & 0xF, 0x7u);
  Design fa = one_cell(lib, "FA", {{"A", 1}, {"B", 1}, {"CI", 1}}, {"S", "CO"});
  EXPECT_EQ(cell_table(fa.cell(0)).inputs, -1);
}

TEST(LibertyCells, FlipFlopWithNegativeClockClearAndPreset) {
  auto lib = constructs();
  for (const Engine engine : {Engine::Full, Engine::Levelled, Engine::Block}) {
    Design d = one_cell(lib, "DFFNRS", {{"CLK_N", 1}, {"D", 1}, {"RESET_B", 1}, {"SET_B", 1}},
                        {"Q", "Q_N"});
    d.set_engine(engine);
    Driver io{d};
    io.put("RESET_B", 1);
    io.set("SET_B", 1);
    // First evaluation: outputs from the cleared state, no capture.
    EXPECT_EQ(io.get("Q"), 0);
    EXPECT_EQ(io.get("Q_N"), 1);
    io.set("CLK_N", 1);
    io.set("D", 1);
    EXPECT_EQ(io.get("Q"), 0);  // rising CLK_N: no edge for a falling-edge flip-flop
    io.set("CLK_N", 0);
    EXPECT_EQ(io.get("Q"), 1);
    EXPECT_EQ(io.get("Q_N"), 0);
    io.set("D", 0);
    EXPECT_EQ(io.get("Q"), 1);  // data alone does nothing
    io.set("RESET_B", 0);
    EXPECT_EQ(io.get("Q"), 0);
    io.set("SET_B", 0);  // both: clear_preset_var1 L, var2 H
    EXPECT_EQ(io.get("Q"), 0);
    EXPECT_EQ(io.get("Q_N"), 1);
    io.set("RESET_B", 1);  // preset alone
    EXPECT_EQ(io.get("Q"), 1);
    EXPECT_EQ(io.get("Q_N"), 0);
    io.set("CLK_N", 1);
    io.set("CLK_N", 0);  // the clock edge loses against the held preset
    EXPECT_EQ(io.get("Q"), 1);
    io.set("SET_B", 1);
    io.set("CLK_N", 1);
    io.set("CLK_N", 0);
    EXPECT_EQ(io.get("Q"), 0);
    // Reset: state cleared, no capture at the first evaluation even with the clock active.
    d.reset();
    io.put("RESET_B", 1);
    io.put("SET_B", 1);
    io.set("D", 1);
    EXPECT_EQ(io.get("Q"), 0);
    EXPECT_EQ(io.get("Q_N"), 1);
  }
}

TEST(LibertyCells, EnableAndScanFlipFlops) {
  auto lib = constructs();
  Design e = one_cell(lib, "EDFF", {{"CLK", 1}, {"D", 1}, {"DE", 1}}, {"Q"});
  Driver io{e};
  io.set("D", 1);
  io.set("CLK", 1);
  io.set("CLK", 0);
  EXPECT_EQ(io.get("Q"), 0);  // DE low: holds
  io.set("DE", 1);
  io.set("CLK", 1);
  EXPECT_EQ(io.get("Q"), 1);
  io.set("D", 0);
  io.set("DE", 0);
  io.set("CLK", 0);
  io.set("CLK", 1);
  EXPECT_EQ(io.get("Q"), 1);

  // The main ff leaves the scan path to the test_cell: SE selects SI.
  Design s = one_cell(lib, "SDFF", {{"CLK", 1}, {"D", 1}, {"SI", 1}, {"SE", 1}}, {"Q"});
  Driver sc{s};
  const int rows[][4] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 1, 1, 1}, {1, 0, 1, 0}};
  for (const auto& r : rows) {  // D, SI, SE, expected Q
    sc.set("D", r[0]);
    sc.set("SI", r[1]);
    sc.set("SE", r[2]);
    sc.set("CLK", 1);
    sc.set("CLK", 0);
    EXPECT_EQ(sc.get("Q"), r[3]);
  }
}

TEST(LibertyCells, LatchAndClockGate) {
  auto lib = constructs();
  Design l = one_cell(lib, "DLATCH_R", {{"G", 1}, {"D", 1}, {"R", 1}}, {"Q"});
  Driver io{l};
  io.set("R", 1);
  io.set("D", 1);
  EXPECT_EQ(io.get("Q"), 0);
  io.set("G", 1);
  EXPECT_EQ(io.get("Q"), 1);  // transparent
  io.set("D", 0);
  EXPECT_EQ(io.get("Q"), 0);
  io.set("D", 1);
  io.set("G", 0);
  io.set("D", 0);
  EXPECT_EQ(io.get("Q"), 1);  // holds
  io.set("R", 0);
  EXPECT_EQ(io.get("Q"), 0);  // clear, active low through R'

  Design g = one_cell(lib, "ICG", {{"CLK", 1}, {"GATE", 1}}, {"GCLK"});
  Driver ck{g};
  ck.set("GATE", 1);
  ck.set("CLK", 1);
  EXPECT_EQ(ck.get("GCLK"), 1);
  ck.set("GATE", 0);  // the latch is closed while CLK is high
  EXPECT_EQ(ck.get("GCLK"), 1);
  ck.set("CLK", 0);
  EXPECT_EQ(ck.get("GCLK"), 0);
  ck.set("CLK", 1);
  EXPECT_EQ(ck.get("GCLK"), 0);  // gated
}

TEST(LibertyCells, RefusedAndBadlyConnectedCellsFailConstruction) {
  auto lib = constructs();
  const std::string ports =
      R"("a":{"direction":"input","bits":[2]},"y":{"direction":"output","bits":[3]})";
  const std::string nets = R"("a":{"bits":[2]},"y":{"bits":[3]})";
  const auto build = [&](const std::string& cell) {
    return Design::from_netlist(testing::parse_or_fail(testing::top_module(ports, cell, nets)),
                                Torder::parse("module top\n"), std::nullopt, std::nullopt, nullptr,
                                lib);
  };
  auto tbuf = build(R"("u":{"type":"TBUF","connections":{"A":[2],"OE":[2],"Z":[3]}})");
  ASSERT_FALSE(tbuf.ok());
  EXPECT_EQ(tbuf.error().display(),
            "Cell `u` of type `TBUF`: Liberty cell `TBUF` cannot be simulated: output `Z` is "
            "three-state: a two-valued simulator has no high-impedance level");
  auto open = build(R"("u":{"type":"NAND2","connections":{"A":[2],"Y":[3]}})");
  ASSERT_FALSE(open.ok());
  EXPECT_EQ(open.error().display(), "Cell `u` of type `NAND2`: pin `B` is not connected");
  // An unconnected output is simply not driven; a built-in name still works beside the library.
  EXPECT_TRUE(build(R"("u":{"type":"FA","connections":{"A":[2],"B":[2],"CI":[2],"S":[3]}},)"
                    R"("v":{"type":"$_NOT_","connections":{"A":[2],"Y":[3]}})")
                  .ok());
  auto unknown = build(R"("u":{"type":"NAND9","connections":{"A":[2]}})");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "Unsupported cell `NAND9`");
  // A cell of an unknown type that connects nothing (the tap and fill cells of a placed netlist,
  // which timing libraries may leave out) does nothing; without a library it stays unknown.
  const std::string tap = R"("t":{"type":"TAP_UNKNOWN","connections":{"VPWR":[]}},)"
                          R"("u":{"type":"$_NOT_","connections":{"A":[2],"Y":[3]}})";
  EXPECT_TRUE(build(tap).ok());
  auto bare = Design::from_netlist(testing::parse_or_fail(testing::top_module(ports, tap, nets)),
                                   Torder::parse("module top\n"), std::nullopt, std::nullopt,
                                   nullptr, nullptr);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().display(), "Unsupported cell `TAP_UNKNOWN`");
  EXPECT_FALSE(build(R"("t":{"type":"$_TAP_","connections":{}})").ok());
}

// Two DFF cells on one clock and data: `fast` shows only Q (the rising-edge table path), `slow`
// shows Q and QN (the state kind). q1 and q2 must agree at every step.
const std::string kTwoFlipFlops = testing::top_module(
    R"("clk":{"direction":"input","bits":[2]},"d":{"direction":"input","bits":[3]},)"
    R"("q1":{"direction":"output","bits":[4]},"q2":{"direction":"output","bits":[5]},)"
    R"("qn2":{"direction":"output","bits":[6]})",
    R"("fast":{"type":"DFF","connections":{"CLK":[2],"D":[3],"Q":[4]}},)"
    R"("slow":{"type":"DFF","connections":{"CLK":[2],"D":[3],"Q":[5],"QN":[6]}})",
    R"("clk":{"bits":[2]},"d":{"bits":[3]},"q1":{"bits":[4]},"q2":{"bits":[5]},)"
    R"("qn2":{"bits":[6]})");

TEST(LibertyCells, PlainFlipFlopsTakeTheRisingEdgePath) {
  auto lib = constructs();
  ASSERT_TRUE(lib);
  // The scan flip-flop's next state (D, SI, SE) fits the table too.
  const CellTable scan = cell_table(
      one_cell(lib, "SDFF", {{"CLK", 1}, {"D", 1}, {"SI", 1}, {"SE", 1}}, {"Q"}).cell(0));
  EXPECT_TRUE(scan.rising_edge);
  EXPECT_EQ(scan.inputs, 3);
  const auto table_of = [&](const std::string& type, std::vector<std::string> outs) {
    std::vector<std::pair<std::string, int>> ins;
    for (const auto& pin : lib->find(type)->inputs) ins.emplace_back(pin.name, 1);
    return cell_table(one_cell(lib, type, ins, outs).cell(0));
  };
  EXPECT_EQ(table_of("DFF", {"QN"}).inputs, -1);    // shows IQN
  EXPECT_EQ(table_of("DFFNRS", {"Q"}).inputs, -1);  // falling edge, clear, preset
  EXPECT_EQ(table_of("EDFF", {"Q"}).inputs, -1);    // the next state reads IQ

  std::uint32_t seed = 12345;
  const auto draw = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 1;
  };
  for (const Engine engine : {Engine::Full, Engine::Activity, Engine::Levelled, Engine::Block}) {
    auto built =
        Design::from_netlist(testing::parse_or_fail(kTwoFlipFlops), Torder::parse("module top\n"),
                             std::nullopt, std::nullopt, nullptr, lib);
    ASSERT_TRUE(built.ok());
    Design& d = *built;
    d.set_engine(engine);
    EXPECT_TRUE(cell_table(d.cell(0)).rising_edge || cell_table(d.cell(1)).rising_edge);
    Driver io{d};
    for (int step = 0; step < 200; ++step) {
      if (step == 100) {
        // The clock high at the first evaluation after reset: no capture on either path.
        d.reset();
        io.put("d", 1);
        io.set("clk", 1);
        EXPECT_EQ(io.get("q1"), 0);
        EXPECT_EQ(io.get("q2"), 0);
      }
      io.set(draw() ? "clk" : "d", draw());
      ASSERT_EQ(io.get("q1"), io.get("q2")) << "step " << step;
      ASSERT_EQ(io.get("qn2"), 1 - io.get("q2")) << "step " << step;
    }
  }
}

TEST(LibertyCells, LoadStartsStateCellsFromTheirInitialValues) {
  auto lib = constructs();
  ASSERT_TRUE(lib);
  // plain: no initial value, so cleared (QN high); init: Q starts at 1 from the netlist's
  // initial value; preset: its preset held active at the start (SET_B low, RESET_B tied high).
  const std::string json = testing::top_module(
      R"("clk":{"direction":"input","bits":[2]},"d":{"direction":"input","bits":[3]},)"
      R"("setb":{"direction":"input","bits":[4]},)"
      R"("y":{"direction":"output","bits":[5,6,7,8,9,10]})",
      R"("plain":{"type":"DFF","connections":{"CLK":[2],"D":[3],"Q":[5],"QN":[6]}},)"
      R"("init":{"type":"DFF","connections":{"CLK":[2],"D":[3],"Q":[7],"QN":[8]}},)"
      R"("preset":{"type":"DFFNRS","connections":{"CLK_N":[2],"D":[3],"RESET_B":["1"],)"
      R"("SET_B":[4],"Q":[9],"Q_N":[10]}})",
      R"("clk":{"bits":[2]},"d":{"bits":[3]},"setb":{"bits":[4]},)"
      R"("y":{"bits":[5,6,7,8,9,10]},"r":{"bits":[7],"attributes":{"init":"1"}})");
  const std::string path = ::testing::TempDir() + "/liberty_initial.json";
  std::ofstream(path) << json;
  LoadOptions options;
  options.library = lib;
  auto built = Design::load(path, options);
  ASSERT_TRUE(built.ok()) << built.error().display();
  Design& d = *built;
  Driver io{d};
  const auto y = [&] {
    const BitVec bits = d.port_values("y")->first;
    unsigned v = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) v |= unsigned(bits[i]) << i;
    return v;
  };
  // Bits from the least significant: plain Q, QN, init Q, QN, preset Q, Q_N.
  EXPECT_EQ(y(), 0b010110u);
  io.set("setb", 1);
  io.set("clk", 1);  // d low: both DFFs capture 0; a rise is no edge of the preset cell
  EXPECT_EQ(y(), 0b011010u);
  d.reset();
  EXPECT_EQ(y(), 0b010110u);
}

TEST(LibertyCells, LibraryTakesPrecedenceOverBuiltInNames) {
  // A library that redefines a built-in ASAP7 name: its own function is the one simulated.
  const char* text = R"(library (l) { cell (INVx1_ASAP7_75t_R) {
      pin (A) { direction : input ; } pin (Y) { direction : output ; function : "A" ; } } })";
  auto groups = parse_liberty(text, "l.lib");
  ASSERT_TRUE(groups.ok());
  auto lib = CellLibrary::from_groups({*groups});
  ASSERT_TRUE(lib.ok());
  const std::string ports =
      R"("a":{"direction":"input","bits":[2]},"y":{"direction":"output","bits":[3]})";
  const std::string nets = R"("a":{"bits":[2]},"y":{"bits":[3]})";
  const std::string cell = R"("u":{"type":"INVx1_ASAP7_75t_R","connections":{"A":[2],"Y":[3]}})";
  for (const bool with_library : {false, true}) {
    auto d = Design::from_netlist(testing::parse_or_fail(testing::top_module(ports, cell, nets)),
                                  Torder::parse("module top\n"), std::nullopt, std::nullopt,
                                  nullptr, with_library ? *lib : nullptr);
    ASSERT_TRUE(d.ok());
    Driver io{*d};
    io.set("a", 1);
    EXPECT_EQ(io.get("y"), with_library ? 1 : 0);
  }
}

}  // namespace
}  // namespace vexolin
