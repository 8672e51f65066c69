// Seeded random netlists of every family of kinds for the differential tests of the engines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "netlist_helpers.h"

namespace vexolin::testing {

inline constexpr int kClk = 2, kRst = 3, kFirstInput = 4;

// One random top module. Cells take their inputs from nets that exist so far (an acyclic
// netlist), or with probability `loops` from any net up to a few ahead, so that some cells read
// nets driven later or never: combinational loops, some settling and some not.
class RandomNetlist {
 public:
  RandomNetlist(std::uint64_t seed, int cells, int inputs, double loops, double shared_output,
                double gates = 0)
      : rng_(seed), loops_(loops), shared_output_(shared_output), gates_(gates), inputs_(inputs) {
    next_net_ = kFirstInput + inputs;
    for (int i = 0; i < cells; ++i) add_cell(i);
  }

  std::string json() const {
    std::string in;
    for (int i = 0; i < inputs_; ++i) in += (i ? "," : "") + std::to_string(kFirstInput + i);
    const std::string ports = R"("clk":{"direction":"input","bits":[2]},)"
                              R"("rst":{"direction":"input","bits":[3]},)"
                              R"("in":{"direction":"input","bits":[)" +
                              in + "]}";
    // Every net a cell may name, so that nets read but never driven exist too.
    std::string all;
    for (int n = kFirstInput + inputs_; n < next_net_ + 4; ++n) all += "," + std::to_string(n);
    const std::string names = R"("clk":{"bits":[2]},"rst":{"bits":[3]},"in":{"bits":[)" + in +
                              R"(]},"nets":{"bits":[)" + all.substr(1) + "]}";
    return top_module(ports, cells_, names);
  }

  // The cells in a random order; with `shuffle` false, in the order they were made (which is
  // topological when there are no loops).
  std::string torder(bool shuffle) {
    std::vector<std::string> order = names_;
    if (shuffle) std::shuffle(order.begin(), order.end(), rng_);
    std::string text = "module top\n";
    for (const std::string& n : order) text += " cell " + n + "\n";
    return text;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string input_net() {
    if (chance(0.04)) return below(2) ? R"("1")" : R"("0")";
    if (chance(loops_)) return std::to_string(kClk + below(next_net_ + 4 - kClk));
    if (!driven_.empty() && chance(0.7)) return std::to_string(driven_[below(int(driven_.size()))]);
    return std::to_string(kClk + below(kFirstInput + inputs_ - kClk));
  }
  std::string output_net() {
    // A second driver of a net already driven, or a cell driving a port's input net.
    if (chance(shared_output_)) {
      if (!driven_.empty() && below(2)) return std::to_string(driven_[below(int(driven_.size()))]);
      return std::to_string(kFirstInput + below(inputs_));
    }
    driven_.push_back(next_net_);
    return std::to_string(next_net_++);
  }
  std::string nets(int width, bool output) {
    std::string s = "[";
    for (int i = 0; i < width; ++i) s += (i ? "," : "") + (output ? output_net() : input_net());
    return s + "]";
  }
  std::string clock() { return chance(0.8) ? std::to_string(kClk) : input_net(); }

  void add_cell(int index) {
    struct Pin {
      const char* name;
      int width;  // 0: the cell's word width
      bool output;
    };
    struct Type {
      const char* name;
      std::vector<Pin> pins;
      const char* parameters;
    };
    static const std::vector<Type> kTypes = {
        {"$_AND_", {{"A", 1, false}, {"B", 1, false}, {"Y", 1, true}}, ""},
        {"$_XOR_", {{"A", 1, false}, {"B", 1, false}, {"Y", 1, true}}, ""},
        {"$_NOT_", {{"A", 1, false}, {"Y", 1, true}}, ""},
        {"$_MUX_", {{"A", 1, false}, {"B", 1, false}, {"S", 1, false}, {"Y", 1, true}}, ""},
        {"$_AOI3_", {{"A", 1, false}, {"B", 1, false}, {"C", 1, false}, {"Y", 1, true}}, ""},
        {"NAND2xp33_ASAP7_75t_R", {{"A", 1, false}, {"B", 1, false}, {"Y", 1, true}}, ""},
        {"INVx1_ASAP7_75t_R", {{"A", 1, false}, {"Y", 1, true}}, ""},
        {"FAx1_ASAP7_75t_R",
         {{"A", 1, false}, {"B", 1, false}, {"CI", 1, false}, {"SN", 1, true}, {"CON", 1, true}},
         ""},
        {"AOI21xp5_ASAP7_75t_R",
         {{"A1", 1, false}, {"A2", 1, false}, {"B", 1, false}, {"Y", 1, true}},
         ""},
        {"TIEHIx1_ASAP7_75t_R", {{"H", 1, true}}, ""},
        // Five inputs fill the engine's truth tables; six take the kind's own code.
        {"AOI221xp5_ASAP7_75t_R",
         {{"A1", 1, false},
          {"A2", 1, false},
          {"B1", 1, false},
          {"B2", 1, false},
          {"C", 1, false},
          {"Y", 1, true}},
         ""},
        {"AO222x2_ASAP7_75t_R",
         {{"A1", 1, false},
          {"A2", 1, false},
          {"B1", 1, false},
          {"B2", 1, false},
          {"C1", 1, false},
          {"C2", 1, false},
          {"Y", 1, true}},
         ""},
        {"$add", {{"A", 0, false}, {"B", 0, false}, {"Y", 0, true}}, R"("A_SIGNED":0)"},
        {"$sub",
         {{"A", 0, false}, {"B", 2, false}, {"Y", 0, true}},
         R"("A_SIGNED":1,"B_SIGNED":1)"},
        {"$xor", {{"A", 0, false}, {"B", 0, false}, {"Y", 0, true}}, ""},
        {"$eq", {{"A", 0, false}, {"B", 0, false}, {"Y", 1, true}}, ""},
        {"$shl", {{"A", 0, false}, {"B", 2, false}, {"Y", 0, true}}, ""},
        {"$not", {{"A", 0, false}, {"Y", 0, true}}, R"("A_SIGNED":0)"},
        {"$reduce_or", {{"A", 0, false}, {"Y", 1, true}}, ""},
        {"$mux", {{"A", 0, false}, {"B", 0, false}, {"S", 1, false}, {"Y", 0, true}}, ""},
        {"$pmux", {{"S", 2, false}, {"A", 1, false}, {"B", 2, false}, {"Y", 1, true}}, ""},
        {"$_DFF_P_", {{"C", -1, false}, {"D", 1, false}, {"Q", 1, true}}, ""},
        {"$_SDFF_PP0_", {{"C", -1, false}, {"R", 1, false}, {"D", 1, false}, {"Q", 1, true}}, ""},
        {"DFFHQNx1_ASAP7_75t_R", {{"CLK", -1, false}, {"D", 1, false}, {"QN", 1, true}}, ""},
        {"$_DFF_PN1_", {{"C", -1, false}, {"R", -2, false}, {"D", 1, false}, {"Q", 1, true}}, ""},
        {"$_DFF_PN0_", {{"C", -1, false}, {"R", -2, false}, {"D", 1, false}, {"Q", 1, true}}, ""},
        {"$_DFF_PP1_", {{"C", -1, false}, {"R", -2, false}, {"D", 1, false}, {"Q", 1, true}}, ""},
        {"$dff", {{"CLK", -1, false}, {"D", 0, false}, {"Q", 0, true}}, "CLK"},
        {"$adffe",
         {{"CLK", -1, false},
          {"ARST", -2, false},
          {"EN", 1, false},
          {"D", 0, false},
          {"Q", 0, true}},
         "ADFFE"},
        {"$aldff",
         {{"CLK", -1, false},
          {"ALOAD", -2, false},
          {"AD", 0, false},
          {"D", 0, false},
          {"Q", 0, true}},
         "ALDFF"},
    };
    // With probability `gates_` a one-output gate (the first types but the full adder), as in
    // a synthesised netlist, whose blocks the block engine compiles.
    static const int kGates[] = {0, 1, 2, 3, 4, 5, 6, 8};
    const Type& type =
        chance(gates_) ? kTypes[kGates[below(8)]] : kTypes[below(int(kTypes.size()))];
    const int width = 1 + below(4);
    const std::string name = "c" + std::to_string(index);
    std::string params = type.parameters;
    const auto pol = [&] { return std::to_string(below(2)); };
    if (params == "CLK") params = R"("CLK_POLARITY":)" + pol();
    if (params == "ADFFE") {
      params = R"("ARST_VALUE":)" + std::to_string(below(16)) + R"(,"WIDTH":)" +
               std::to_string(width) + R"(,"CLK_POLARITY":)" + pol() + R"(,"EN_POLARITY":)" +
               pol() + R"(,"ARST_POLARITY":)" + pol();
    }
    if (params == "ALDFF") params = R"("CLK_POLARITY":)" + pol() + R"(,"ALOAD_POLARITY":)" + pol();
    std::string conn;
    // Inputs first, so that a cell's own outputs are not yet among the nets its inputs pick.
    for (bool outputs : {false, true}) {
      for (const Pin& pin : type.pins) {
        if (pin.output != outputs) continue;
        std::string n;
        if (pin.width == -1) {
          n = "[" + clock() + "]";
        } else if (pin.width == -2) {
          n = "[" + (chance(0.5) ? std::to_string(kRst) : input_net()) + "]";
        } else {
          n = nets(pin.width ? pin.width : width, pin.output);
        }
        conn += std::string(conn.empty() ? "" : ",") + "\"" + pin.name + "\":" + n;
      }
    }
    cells_ += std::string(cells_.empty() ? "" : ",") + "\"" + name + R"(":{"type":")" + type.name +
              R"(","parameters":{)" + params + R"(},"connections":{)" + conn + "}}";
    names_.push_back(name);
  }

  std::mt19937_64 rng_;
  double loops_, shared_output_, gates_;
  int inputs_;
  int next_net_;
  std::vector<int> driven_;
  std::vector<std::string> names_;
  std::string cells_;
};

}  // namespace vexolin::testing
