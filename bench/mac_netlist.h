// A generated gate-level multiply-accumulate (acc <= acc + a * b) for the benchmarks: an array
// multiplier of two `width`-bit inputs into a ripple-carry accumulator of 2 * width bits held in
// $_DFF_P_ cells, about 6 * width^2 cells. It is written either as compact JSON with short cell
// names, or laid out as Yosys's write_json lays out a flattened, abc-mapped netlist.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vexolin::bench {

class MacNetlist {
 public:
  explicit MacNetlist(int width) : width_(width) {
    clk_ = fresh();
    for (int i = 0; i < width; ++i) a_.push_back(fresh());
    for (int i = 0; i < width; ++i) b_.push_back(fresh());
    for (int i = 0; i < 2 * width; ++i) acc_.push_back(fresh());
    std::vector<Net> sum(2 * width, kZero);
    for (int i = 0; i < width; ++i) {
      row_ = i;
      Net carry = kZero;
      for (int j = 0; j < width; ++j) {
        const Net pp = gate("$_AND_", a_[j], b_[i]);
        if (i == 0) {
          sum[j] = pp;
        } else {
          add_bit(sum[i + j], pp, carry);
        }
      }
      if (i > 0) sum[i + width] = carry;
    }
    row_ = -1;
    Net carry = kZero;
    std::vector<Net> next(2 * width);
    for (int k = 0; k < 2 * width; ++k) {
      next[k] = acc_[k];
      add_bit(next[k], sum[k], carry);
    }
    next_state_ = next;
    for (int k = 0; k < 2 * width; ++k) {
      flops_.push_back({"$_DFF_P_", clk_, next[k], acc_[k], kFlop, count_++});
    }
  }

  int cells() const { return count_; }

  /// Compact JSON: cells "c0", "c1", ... in creation order, flip-flops first, and one netname
  /// "all" that names every net.
  std::string json() const {
    std::string cells;
    for (const Gate& g : flops_) {
      append_compact(cells, g, R"("C":[)", R"(],"D":[)", R"(],"Q":[)");
    }
    for (const Gate& g : gates_) {
      append_compact(cells, g, R"("A":[)", R"(],"B":[)", R"(],"Y":[)");
    }
    cells.pop_back();
    std::string all = "2";
    for (Net n = 3; n < next_; ++n) all += "," + std::to_string(n);
    const std::string ports = R"("clk":{"direction":"input","bits":[)" + bit(clk_) +
                              R"(]},"a":{"direction":"input","bits":)" + list(a_) +
                              R"(},"b":{"direction":"input","bits":)" + list(b_) +
                              R"(},"acc":{"direction":"output","bits":)" + list(acc_) + "}";
    const std::string names = R"("clk":{"bits":[)" + bit(clk_) + R"(]},"a":{"bits":)" + list(a_) +
                              R"(},"b":{"bits":)" + list(b_) + R"(},"acc":{"bits":)" + list(acc_) +
                              "}";
    return R"({"modules":{"top":{"attributes":{"top":1},"ports":{)" + ports + R"(},"cells":{)" +
           cells + R"(},"netnames":{)" + names + R"(,"all":{"bits":[)" + all + "]}}}}}";
  }

  /// The order of json(): module "top", the gates in topological order, then the flip-flops.
  std::string torder() const {
    std::string text = "module top\n";
    for (const Gate& g : gates_) text += " cell c" + std::to_string(g.index) + "\n";
    for (const Gate& g : flops_) text += " cell c" + std::to_string(g.index) + "\n";
    return text;
  }

  /// The same circuit as Yosys writes a flattened gate netlist with write_json: module "mac",
  /// abc's cell and wire names, cells and netnames sorted by name, one line per record, a
  /// hidden netname for every gate output, each multiplier row a flattened instance (a
  /// $scopeinfo cell, a named sum wire with hdlname), "src" attributes where Yosys keeps them.
  std::string yosys_json() const {
    std::string out;
    out.reserve(static_cast<std::size_t>(count_) * 400);
    out +=
        "{\n  \"creator\": \"Yosys 0.70 (git sha1 28ba3cb92, Release)\",\n"
        "  \"modules\": {\n    \"mac\": {\n"
        "      \"attributes\": {\"top\": \"00000000000000000000000000000001\", \"src\": "
        "\"mac.v:1.1-40.10\"},\n      \"ports\": {\n";
    out += "        \"clk\": {\"direction\": \"input\", \"bits\": [" + bit(clk_) + "]},\n";
    out += "        \"a\": {\"direction\": \"input\", \"bits\": " + list(a_, ", ") + "},\n";
    out += "        \"b\": {\"direction\": \"input\", \"bits\": " + list(b_, ", ") + "},\n";
    out += "        \"acc\": {\"direction\": \"output\", \"bits\": " + list(acc_, ", ") + "}\n";
    out += "      },\n      \"cells\": {\n";

    std::vector<std::pair<std::string, std::string>> records;  // (name, line)
    records.reserve(gates_.size() + flops_.size() + width_);
    for (const Gate& g : gates_) {
      records.emplace_back(yosys_name(g), std::string());
      std::string& line = records.back().second;
      line = R"({"hide_name": 1, "type": ")";
      line += g.type;
      line += R"(", "parameters": {}, "attributes": {}, )";
      line += R"("port_directions": {"A": "input", "B": "input", "Y": "output"}, )";
      line += R"("connections": {"A": [)" + bit(g.a) + R"(], "B": [)" + bit(g.b) + R"(], "Y": [)" +
              bit(g.y) + "]}}";
    }
    for (const Gate& g : flops_) {
      records.emplace_back(yosys_name(g),
                           R"({"hide_name": 1, "type": "$_DFF_P_", "parameters": {}, )"
                           R"("attributes": {"src": "mac.v:31.5-33.8"}, )"
                           R"("port_directions": {"C": "input", "D": "input", "Q": "output"}, )"
                           R"("connections": {"C": [)" +
                               bit(g.a) + R"(], "D": [)" + bit(g.b) + R"(], "Q": [)" + bit(g.y) +
                               "]}}");
    }
    for (int i = 1; i < width_; ++i) {
      const std::string row = "row" + std::to_string(i);
      records.emplace_back(
          row, R"({"hide_name": 0, "type": "$scopeinfo", "parameters": {"TYPE": "module"}, )"
               R"("attributes": {"cell_src": "mac.v:22.9-22.60", "module": )"
               R"("$paramod\\adder_row\\W=s32'00000000000000000000000000001000", )"
               R"("module_dynports": "00000000000000000000000000000001", )"
               R"("module_hdlname": "adder_row", "module_src": "mac.v:3.1-12.10"}, )"
               R"("port_directions": {}, "connections": {}})");
    }
    append_sorted(out, records);
    out += "      },\n      \"netnames\": {\n";

    for (const Gate& g : gates_) {
      records.emplace_back("$abc$4242$new_n" + std::to_string(g.y),
                           R"({"hide_name": 1, "bits": [)" + bit(g.y) + R"(], "attributes": {}})");
    }
    for (int k = 0; k < 2 * width_; ++k) {
      records.emplace_back("$0\\acc[" + std::to_string(k) + "]",
                           R"({"hide_name": 1, "bits": [)" + bit(next_state_[k]) +
                               R"(], "attributes": {"src": "mac.v:31.5-33.8"}})");
    }
    for (int i = 1; i < width_; ++i) {
      const std::string row = "row" + std::to_string(i);
      records.emplace_back(row + ".sum", R"({"hide_name": 0, "bits": )" + list(row_sums_[i], ", ") +
                                             R"(, "attributes": {"hdlname": ")" + row +
                                             R"( sum", "src": "mac.v:5.23-5.26"}})");
    }
    const auto port = [&](const char* name, const std::vector<Net>& bits, const char* src) {
      records.emplace_back(name, R"({"hide_name": 0, "bits": )" + list(bits, ", ") +
                                     R"(, "attributes": {"src": ")" + src + "\"}}");
    };
    port("clk", {clk_}, "mac.v:14.17-14.20");
    port("a", a_, "mac.v:15.23-15.24");
    port("b", b_, "mac.v:16.23-16.24");
    port("acc", acc_, "mac.v:17.24-17.27");
    append_sorted(out, records);
    out += "      }\n    }\n  }\n}\n";
    return out;
  }

  /// The order of yosys_json(), as the flow writes it: flip-flops, then the gates.
  std::string yosys_torder() const {
    std::string text = "module mac\n";
    for (const Gate& g : flops_) text += "  cell " + yosys_name(g) + "\n";
    for (const Gate& g : gates_) text += "  cell " + yosys_name(g) + "\n";
    return text;
  }

 private:
  using Net = std::int64_t;
  static constexpr Net kZero = 0;  // the constant "0"; nets are numbered from 2
  static constexpr int kFlop = -2;

  struct Gate {
    const char* type;
    Net a, b, y;  // flip-flops: C, D, Q
    int row;      // the multiplier row of a gate, -1 for the accumulator, kFlop for flip-flops
    int index;    // creation number
  };

  static std::string bit(Net n) { return n == kZero ? "\"0\"" : std::to_string(n); }
  static std::string list(const std::vector<Net>& nets, const char* separator = ",") {
    std::string s = "[";
    for (std::size_t i = 0; i < nets.size(); ++i) {
      if (i) s += separator;
      s += bit(nets[i]);
    }
    return s + "]";
  }

  static void append_compact(std::string& out, const Gate& g, const char* p0, const char* p1,
                             const char* p2) {
    out += "\"c" + std::to_string(g.index) + R"(":{"type":")" + g.type + R"(","connections":{)" +
           p0 + bit(g.a) + p1 + bit(g.b) + p2 + bit(g.y) + "]}},";
  }

  // Yosys sorts a module's cells and wires by name when it writes them.
  static void append_sorted(std::string& out,
                            std::vector<std::pair<std::string, std::string>>& records) {
    std::sort(records.begin(), records.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < records.size(); ++i) {
      out += "        \"";
      for (const char c : records[i].first) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
      }
      out += "\": ";
      out += records[i].second;
      out += i + 1 < records.size() ? ",\n" : "\n";
    }
    records.clear();
  }

  // Gates of a flattened row carry the instance path in their name; abc renames the rest.
  static std::string yosys_name(const Gate& g) {
    if (g.row == kFlop) return "$auto$ff.cc:337:slice$" + std::to_string(g.index);
    if (g.row > 0) {
      return "$abc$4242$flatten\\row" + std::to_string(g.row) + ".$blif$" + std::to_string(g.index);
    }
    return "$abc$4242$blif$4242$" + std::to_string(g.index);
  }

  Net fresh() { return next_++; }

  Net gate(const char* type, Net x, Net y) {
    const Net out = fresh();
    gates_.push_back({type, x, y, out, row_, count_++});
    return out;
  }

  // bit <- bit + x + carry, carry <- the carry out: one full adder of five gates.
  void add_bit(Net& sum_bit, Net x, Net& carry) {
    const Net s1 = gate("$_XOR_", sum_bit, x);
    const Net s = gate("$_XOR_", s1, carry);
    const Net c1 = gate("$_AND_", sum_bit, x);
    const Net c2 = gate("$_AND_", s1, carry);
    carry = gate("$_OR_", c1, c2);
    sum_bit = s;
    if (row_ > 0) row_sums_[row_].push_back(s);
  }

  int width_;
  Net next_ = 2;
  int count_ = 0;
  int row_ = -1;
  Net clk_ = 0;
  std::vector<Net> a_, b_, acc_, next_state_;
  std::vector<std::vector<Net>> row_sums_ = std::vector<std::vector<Net>>(width_ > 0 ? width_ : 1);
  std::vector<Gate> gates_, flops_;
};

}  // namespace vexolin::bench
