#include "liberty/library.h"

#include <algorithm>
#include <set>

namespace vexolin {

std::string_view liberty_form_name(LibertyForm form) {
  switch (form) {
    case LibertyForm::NoLogic:
      return "no logic";
    case LibertyForm::Combinational:
      return "combinational";
    case LibertyForm::FlipFlop:
      return "flip-flop";
    case LibertyForm::Latch:
      return "latch";
    case LibertyForm::StateTable:
      return "statetable";
  }
  return "";
}

namespace {

constexpr std::size_t kMaxVariables = kMaxLibertyVariables;

/// Thrown within the compiler only, to stop at the first reason a cell cannot be simulated;
/// caught in compile_liberty_cell, so it never leaves this file.
struct Refusal {
  std::string reason;
};

[[noreturn]] void refuse(std::string reason) {
  throw Refusal{std::move(reason)};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

struct PinDecl {
  LibertyPin pin;
  std::string direction;
  const LibertyGroup* group = nullptr;
};

// The width and lowest index of a bus type.
std::pair<std::uint32_t, std::int64_t> bus_range(const LibertyGroup& bus,
                                                 const std::vector<const LibertyGroup*>& types) {
  const std::string* type_name = bus.attribute("bus_type");
  if (!type_name) refuse("bus `" + (bus.names.empty() ? "" : bus.names[0]) + "` has no bus_type");
  for (const LibertyGroup* t : types) {
    if (t->names.empty() || t->names[0] != *type_name) continue;
    const auto number = [&](std::string_view attr) -> std::optional<std::int64_t> {
      const std::string* v = t->attribute(attr);
      if (!v) return std::nullopt;
      try {
        return std::stoll(*v);
      } catch (...) {
        refuse("type `" + *type_name + "` has a bad " + std::string(attr));
      }
    };
    const auto from = number("bit_from"), to = number("bit_to"), width = number("bit_width");
    const std::int64_t lo = from && to ? std::min(*from, *to) : 0;
    const std::int64_t w = width ? *width : (from && to ? std::llabs(*from - *to) + 1 : 0);
    if (w <= 0 || w > 1024) refuse("type `" + *type_name + "` has no usable width");
    return {static_cast<std::uint32_t>(w), lo};
  }
  refuse("bus type `" + *type_name + "` is not defined in the library");
}

std::vector<PinDecl> collect_pins(const LibertyGroup& cell,
                                  const std::vector<const LibertyGroup*>& types) {
  std::vector<PinDecl> pins;
  for (const LibertyGroup& g : cell.groups) {
    if (g.type == "pin") {
      for (const std::string& name : g.names) {
        const std::string* dir = g.attribute("direction");
        pins.push_back({{name, 0, name}, dir ? std::string(trim(*dir)) : std::string(), &g});
      }
    } else if (g.type == "bus" && !g.names.empty()) {
      const auto [width, lo] = bus_range(g, types);
      const std::string* bus_dir = g.attribute("direction");
      if (g.attribute("function") || g.attribute("three_state")) {
        refuse("bus `" + g.names[0] + "` has a function on the whole bus");
      }
      for (std::uint32_t i = 0; i < width; ++i) {
        const std::string label = g.names[0] + "[" + std::to_string(lo + i) + "]";
        const LibertyGroup* member = &g;
        for (const LibertyGroup& p : g.groups) {
          if (p.type == "pin" && std::find(p.names.begin(), p.names.end(), label) != p.names.end())
            member = &p;
        }
        const std::string* dir = member->attribute("direction");
        if (!dir) dir = bus_dir;
        pins.push_back({{g.names[0], i, label}, dir ? std::string(trim(*dir)) : "", member});
      }
    } else if (g.type == "bundle" && !g.names.empty()) {
      const std::string* bundle_dir = g.attribute("direction");
      if (g.attribute("function")) refuse("bundle `" + g.names[0] + "` has a function");
      for (const LibertyAttribute& a : g.attributes) {
        if (a.name != "members") continue;
        for (const std::string& m : a.values) {
          const LibertyGroup* member = &g;
          for (const LibertyGroup& p : g.groups) {
            if (p.type == "pin" && std::find(p.names.begin(), p.names.end(), m) != p.names.end())
              member = &p;
          }
          const std::string* dir = member->attribute("direction");
          if (!dir) dir = bundle_dir;
          pins.push_back({{m, 0, m}, dir ? std::string(trim(*dir)) : "", member});
        }
      }
    }
  }
  return pins;
}

class CellCompiler {
 public:
  CellCompiler(const LibertyGroup& cell, const std::vector<const LibertyGroup*>& types,
               LibertyCellModel& m)
      : cell_(cell), types_(types), m_(m) {}

  void run() {
    std::vector<PinDecl> pins = collect_pins(cell_, types_);
    std::vector<const PinDecl*> outputs;
    for (const PinDecl& p : pins) {
      if (p.direction == "input") {
        m_.inputs.push_back(p.pin);
      } else if (p.direction == "output") {
        outputs.push_back(&p);
        m_.outputs.push_back(p.pin);
      } else if (p.direction == "inout") {
        refuse("pin `" + p.pin.label + "` is inout");
      }
      // "internal" pins and pins without a direction are the state nodes of statetables.
    }
    if (m_.inputs.size() + 2 > kMaxVariables) refuse("more than 62 inputs");
    for (const PinDecl* p : outputs) {
      if (p->group->attribute("three_state")) {
        refuse("output `" + p->pin.label +
               "` is three-state: a two-valued simulator has no high-impedance level");
      }
    }

    const LibertyGroup* storage = nullptr;
    for (const LibertyGroup& g : cell_.groups) {
      if (g.type == "ff_bank" || g.type == "latch_bank") {
        refuse("multi-bit storage (`" + g.type + "`) is not supported");
      }
      if (g.type == "ff" || g.type == "latch" || g.type == "statetable") {
        if (storage)
          refuse("more than one storage group (`" + storage->type + "`, `" + g.type + "`)");
        storage = &g;
      }
    }

    if (!storage) {
      if (cell_.attribute("clock_gating_integrated_cell")) {
        refuse("clock gate without a statetable or latch describing its state");
      }
      if (outputs.empty()) {
        m_.form = LibertyForm::NoLogic;
        finish_uses({});
        return;
      }
      m_.form = LibertyForm::Combinational;
      for (const PinDecl* p : outputs) m_.output_functions.push_back(output_function(*p, false));
      finish_uses({});
      return;
    }
    if (outputs.empty()) refuse("`" + storage->type + "` group but no output pin");
    if (storage->type == "ff") {
      flip_flop(*storage);
    } else if (storage->type == "latch") {
      latch(*storage);
    } else {
      statetable(*storage);
    }
    for (const PinDecl* p : outputs) m_.output_functions.push_back(output_function(*p, true));
  }

 private:
  int lookup(std::string_view name) const {
    for (std::size_t i = 0; i < m_.inputs.size(); ++i) {
      if (m_.inputs[i].label == name) return static_cast<int>(i);
    }
    for (std::size_t k = 0; k < m_.state_names.size(); ++k) {
      if (!m_.state_names[k].empty() && m_.state_names[k] == name) {
        return static_cast<int>(m_.inputs.size() + k);
      }
    }
    return -1;
  }
  int lookup_input(std::string_view name) const {
    const int v = lookup(name);
    return v >= 0 && static_cast<std::size_t>(v) < m_.inputs.size() ? v : -1;
  }

  BoolFunction compile(std::string_view what, const std::string& text, bool states_allowed) {
    const VariableLookup lk = [&](std::string_view n) {
      return states_allowed ? lookup(n) : lookup_input(n);
    };
    Result<BoolFunction> f = compile_function(trim(text), lk);
    if (!f) refuse(std::string(what) + ": " + f.error().text());
    return std::move(*f);
  }

  const std::string* attr(const LibertyGroup& g, std::string_view name, bool required) {
    const std::string* v = g.attribute(name);
    if (!v && required) refuse("`" + g.type + "` group without `" + std::string(name) + "`");
    return v;
  }

  BoolFunction output_function(const PinDecl& p, bool states_allowed) {
    const std::string* f = p.group->attribute("function");
    if (!f && states_allowed) f = p.group->attribute("state_function");
    if (!f) refuse("output `" + p.pin.label + "` has no function");
    return compile("function of `" + p.pin.label + "`", *f, states_allowed);
  }

  // A function over the union of the parts' variables (plus `extra`), from `f` over all
  // variables by number.
  BoolFunction combine(std::initializer_list<const BoolFunction*> parts,
                       std::initializer_list<std::uint8_t> extra,
                       const std::function<Bit(const Bit* vars)>& f) {
    std::vector<std::uint8_t> support;
    const auto add = [&](std::uint8_t v) {
      if (std::find(support.begin(), support.end(), v) == support.end()) support.push_back(v);
    };
    for (const BoolFunction* p : parts) {
      if (p) {
        for (std::uint8_t v : p->support) add(v);
      }
    }
    for (std::uint8_t v : extra) add(v);
    if (support.size() > kMaxFunctionInputs) {
      refuse("state logic reads more than " + std::to_string(kMaxFunctionInputs) + " variables");
    }
    std::vector<Bit> vars(kMaxVariables, 0);
    return tabulate(support, [&](const Bit* values) {
      for (std::size_t i = 0; i < support.size(); ++i) vars[support[i]] = values[i];
      return f(vars.data());
    });
  }

  // The value a clear_preset_var gives state variable `self` while both clear and preset hold.
  std::function<Bit(const Bit*)> both_value(const LibertyGroup& g, std::string_view name,
                                            std::uint8_t self, bool have_both) {
    const std::string* v = g.attribute(name);
    if (!v) {
      if (have_both) {
        refuse("clear and preset may hold together, but `" + std::string(name) +
               "` does not say what the state then is");
      }
      return [](const Bit*) { return Bit(0); };
    }
    const std::string_view s = trim(*v);
    if (s == "L") return [](const Bit*) { return Bit(0); };
    if (s == "H") return [](const Bit*) { return Bit(1); };
    if (s == "N") return [self](const Bit* vars) { return vars[self]; };
    refuse("`" + std::string(name) + " : " + std::string(s) +
           "` (unknown or toggling state) cannot be simulated with two levels");
  }

  void state_names_of(const LibertyGroup& g) {
    if (g.names.empty()) refuse("`" + g.type + "` group without state names");
    m_.state_names = {g.names[0], g.names.size() > 1 ? g.names[1] : std::string()};
  }

  void flip_flop(const LibertyGroup& g) {
    m_.form = LibertyForm::FlipFlop;
    state_names_of(g);
    if (g.attribute("clocked_on_also")) refuse("`clocked_on_also` (two-phase clocking)");
    m_.clock = compile("clocked_on", *attr(g, "clocked_on", true), false);
    BoolFunction next = compile("next_state", *attr(g, "next_state", true), true);
    scan_from_test_cell(next);
    async(g);
    m_.next.push_back(next);
    m_.next.push_back(combine({&next}, {}, [&](const Bit* v) { return Bit(next.eval(v) ^ 1); }));
    m_.initial_state = 2;  // IQ = 0, IQN = 1: a cleared flip-flop
    std::vector<std::uint8_t> read(m_.inputs.size(), 0), sampled(m_.inputs.size(), 0);
    mark(read, m_.clock);
    mark(read, m_.async_active);
    mark(sampled, next);
    finish_uses(read, sampled);
  }

  // clear, preset and their joint values: async_active and async_next.
  void async(const LibertyGroup& g) {
    const std::string* clear_text = g.attribute("clear");
    const std::string* preset_text = g.attribute("preset");
    BoolFunction clear, preset;
    if (clear_text) clear = compile("clear", *clear_text, false);
    if (preset_text) preset = compile("preset", *preset_text, false);
    const bool have_clear = clear_text != nullptr, have_preset = preset_text != nullptr;
    const auto iq = static_cast<std::uint8_t>(m_.inputs.size());
    const auto iqn = static_cast<std::uint8_t>(iq + 1);
    const auto both1 = both_value(g, "clear_preset_var1", iq, have_clear && have_preset);
    const auto both2 = both_value(g, "clear_preset_var2", iqn, have_clear && have_preset);
    const BoolFunction* c = have_clear ? &clear : nullptr;
    const BoolFunction* p = have_preset ? &preset : nullptr;
    const auto on = [&](const BoolFunction* f, const Bit* v) { return f && f->eval(v); };
    m_.async_active = combine({c, p}, {}, [&](const Bit* v) { return Bit(on(c, v) || on(p, v)); });
    m_.async_next.push_back(combine({c, p}, {iq}, [&](const Bit* v) {
      if (on(c, v) && on(p, v)) return both1(v);
      return on(c, v) ? Bit(0) : on(p, v) ? Bit(1) : v[iq];
    }));
    m_.async_next.push_back(combine({c, p}, {iqn}, [&](const Bit* v) {
      if (on(c, v) && on(p, v)) return both2(v);
      return on(c, v) ? Bit(1) : on(p, v) ? Bit(0) : v[iqn];
    }));
  }

  void latch(const LibertyGroup& g) {
    m_.form = LibertyForm::Latch;
    state_names_of(g);
    if (g.attribute("enable_also")) refuse("`enable_also` (two-phase latch)");
    const BoolFunction enable = compile("enable", *attr(g, "enable", true), false);
    const BoolFunction data = compile("data_in", *attr(g, "data_in", true), true);
    async(g);
    const auto iq = static_cast<std::uint8_t>(m_.inputs.size());
    const auto iqn = static_cast<std::uint8_t>(iq + 1);
    const BoolFunction& active = m_.async_active;
    const BoolFunction a0 = m_.async_next[0], a1 = m_.async_next[1];
    m_.next.push_back(combine({&active, &a0, &enable, &data}, {iq}, [&](const Bit* v) {
      if (active.eval(v)) return a0.eval(v);
      return enable.eval(v) ? data.eval(v) : v[iq];
    }));
    m_.next.push_back(combine({&active, &a1, &enable, &data}, {iqn}, [&](const Bit* v) {
      if (active.eval(v)) return a1.eval(v);
      return enable.eval(v) ? Bit(data.eval(v) ^ 1) : v[iqn];
    }));
    m_.async_active = {};
    m_.async_next.clear();
    m_.initial_state = 2;
    std::vector<std::uint8_t> read(m_.inputs.size(), 0);
    for (const BoolFunction& f : m_.next) mark(read, f);
    finish_uses(read);
  }

  void statetable(const LibertyGroup& g) {
    m_.form = LibertyForm::StateTable;
    if (g.names.size() != 2) refuse("statetable without its input and state node lists");
    const std::vector<std::string> in_nodes = split_words(g.names[0]);
    m_.state_names = split_words(g.names[1]);
    if (m_.state_names.empty() || m_.state_names.size() > 2) {
      refuse("statetable with " + std::to_string(m_.state_names.size()) +
             " state nodes (1 or 2 are supported)");
    }
    std::vector<std::uint8_t> in_vars;
    for (const std::string& n : in_nodes) {
      const int v = lookup(n);
      if (v < 0) refuse("statetable input `" + n + "` is no pin or node of the cell");
      in_vars.push_back(static_cast<std::uint8_t>(v));
    }
    const std::string* table = attr(g, "table", true);
    struct Row {
      std::vector<std::string> in, cur, next;
    };
    std::vector<Row> rows;
    std::size_t start = 0;
    const std::string& t = *table;
    while (start <= t.size()) {
      std::size_t end = t.find(',', start);
      if (end == std::string::npos) end = t.size();
      const std::string_view row_text = trim(std::string_view(t).substr(start, end - start));
      start = end + 1;
      if (row_text.empty()) continue;
      const std::size_t c1 = row_text.find(':');
      const std::size_t c2 = c1 == std::string_view::npos ? c1 : row_text.find(':', c1 + 1);
      if (c2 == std::string_view::npos)
        refuse("statetable row `" + std::string(row_text) + "` lacks its `:` separators");
      Row r{split_words(row_text.substr(0, c1)), split_words(row_text.substr(c1 + 1, c2 - c1 - 1)),
            split_words(row_text.substr(c2 + 1))};
      if (r.in.size() != in_vars.size() || r.cur.size() != m_.state_names.size() ||
          r.next.size() != m_.state_names.size()) {
        refuse("statetable row `" + std::string(row_text) + "` has the wrong number of entries");
      }
      for (const auto& s : r.in) {
        if (s != "L" && s != "H" && s != "-" && s != "L/H" && s != "H/L") {
          refuse("statetable entry `" + s + "`: only level entries (L, H, -) are supported");
        }
      }
      for (const auto& s : r.cur) {
        if (s != "L" && s != "H" && s != "-" && s != "L/H" && s != "H/L")
          refuse("statetable state entry `" + s + "` is not supported");
      }
      for (const auto& s : r.next) {
        if (s != "L" && s != "H" && s != "N" && s != "-") {
          refuse("statetable next-state entry `" + s + "` cannot be simulated with two levels");
        }
      }
      rows.push_back(std::move(r));
    }
    const auto matches = [](const std::string& sym, Bit v) {
      return sym == "-" || sym == "L/H" || sym == "H/L" || (sym == "H") == (v != 0);
    };
    const auto first_state = static_cast<std::uint8_t>(m_.inputs.size());
    for (std::size_t k = 0; k < m_.state_names.size(); ++k) {
      std::vector<std::uint8_t> support = in_vars;
      for (std::size_t j = 0; j < m_.state_names.size(); ++j)
        support.push_back(static_cast<std::uint8_t>(first_state + j));
      std::sort(support.begin(), support.end());
      support.erase(std::unique(support.begin(), support.end()), support.end());
      if (support.size() > kMaxFunctionInputs) refuse("statetable reads too many variables");
      std::vector<Bit> vars(kMaxVariables, 0);
      m_.next.push_back(tabulate(support, [&](const Bit* values) {
        for (std::size_t i = 0; i < support.size(); ++i) vars[support[i]] = values[i];
        for (const Row& r : rows) {
          bool hit = true;
          for (std::size_t i = 0; i < in_vars.size() && hit; ++i)
            hit = matches(r.in[i], vars[in_vars[i]]);
          for (std::size_t j = 0; j < r.cur.size() && hit; ++j)
            hit = matches(r.cur[j], vars[first_state + j]);
          if (!hit) continue;
          const std::string& n = r.next[k];
          if (n == "L") return Bit(0);
          if (n == "H") return Bit(1);
          return vars[first_state + k];
        }
        return vars[first_state + k];
      }));
    }
    m_.initial_state = 0;
    std::vector<std::uint8_t> read(m_.inputs.size(), 0);
    for (const BoolFunction& f : m_.next) mark(read, f);
    finish_uses(read);
  }

  // A scan cell whose main `ff` leaves out the scan path: its test_cell names the scan input
  // and enable by signal_type, and scan mode loads the scan input.
  void scan_from_test_cell(BoolFunction& next) {
    const LibertyGroup* test = nullptr;
    for (const LibertyGroup& g : cell_.groups) {
      if (g.type == "test_cell") test = &g;
    }
    if (!test) return;
    int scan_in = -1, enable = -1;
    bool inverted = false;
    for (const LibertyGroup& p : test->groups) {
      if (p.type != "pin" || p.names.empty()) continue;
      const std::string* type = p.attribute("signal_type");
      if (!type) continue;
      const std::string_view s = trim(*type);
      if (s == "test_scan_in") scan_in = lookup_input(p.names[0]);
      if (s == "test_scan_enable") enable = lookup_input(p.names[0]);
      if (s == "test_scan_enable_inverted") {
        enable = lookup_input(p.names[0]);
        inverted = true;
      }
    }
    if (scan_in < 0 || enable < 0) return;
    const auto reads = [&](int v) {
      return std::find(next.support.begin(), next.support.end(), static_cast<std::uint8_t>(v)) !=
             next.support.end();
    };
    if (reads(scan_in) || reads(enable)) return;
    const BoolFunction functional = next;
    const auto si = static_cast<std::uint8_t>(scan_in), se = static_cast<std::uint8_t>(enable);
    next = combine({&functional}, {si, se}, [&](const Bit* v) {
      const bool scanning = (v[se] != 0) != inverted;
      return scanning ? v[si] : functional.eval(v);
    });
  }

  void mark(std::vector<std::uint8_t>& used, const BoolFunction& f) const {
    for (std::uint8_t v : f.support) {
      if (v < used.size()) used[v] = 1;
    }
  }

  // Uses of every input: Read where `read` or an output function needs it at every evaluation,
  // Sample where only the captured value reads it.
  void finish_uses(std::vector<std::uint8_t> read, std::vector<std::uint8_t> sampled = {}) {
    read.resize(m_.inputs.size(), 0);
    sampled.resize(m_.inputs.size(), 0);
    m_.output_reads_inputs.clear();
    for (const BoolFunction& f : m_.output_functions) {
      bool reads = false;
      for (std::uint8_t v : f.support) reads |= v < m_.inputs.size();
      m_.output_reads_inputs.push_back(reads || m_.form == LibertyForm::Combinational);
      mark(read, f);
    }
    m_.input_use.assign(m_.inputs.size(), NetUse::Read);
    m_.input_used.assign(m_.inputs.size(), 0);
    for (std::size_t i = 0; i < m_.inputs.size(); ++i) {
      if (read[i]) {
        m_.input_used[i] = 1;
      } else if (sampled[i]) {
        m_.input_used[i] = 1;
        m_.input_use[i] = NetUse::Sample;
      }
    }
  }

  const LibertyGroup& cell_;
  const std::vector<const LibertyGroup*>& types_;
  LibertyCellModel& m_;
};

}  // namespace

LibertyCellModel compile_liberty_cell(const LibertyGroup& cell,
                                      const std::vector<const LibertyGroup*>& types) {
  LibertyCellModel m;
  m.name = cell.names.empty() ? std::string() : cell.names[0];
  try {
    if (m.name.empty()) refuse("cell group without a name");
    CellCompiler c(cell, types, m);
    c.run();
    // Uses are final only once the output functions are known.
    if (m.sequential()) {
      std::vector<std::uint8_t> read(m.inputs.size(), 0), sampled(m.inputs.size(), 0);
      for (std::size_t i = 0; i < m.inputs.size(); ++i) {
        if (m.input_used[i]) (m.input_use[i] == NetUse::Read ? read : sampled)[i] = 1;
      }
      for (std::size_t o = 0; o < m.output_functions.size(); ++o) {
        bool reads = false;
        for (std::uint8_t v : m.output_functions[o].support) {
          if (v < m.inputs.size()) {
            read[v] = 1;
            reads = true;
          }
        }
        m.output_reads_inputs.resize(m.output_functions.size(), 0);
        m.output_reads_inputs[o] = reads;
      }
      for (std::size_t i = 0; i < m.inputs.size(); ++i) {
        m.input_used[i] = read[i] || sampled[i];
        m.input_use[i] = read[i] ? NetUse::Read : NetUse::Sample;
      }
    }
  } catch (const Refusal& r) {
    LibertyCellModel refused;
    refused.name = m.name;
    refused.form = m.form;
    refused.refusal = r.reason;
    return refused;
  }
  return m;
}

const LibertyCellModel* CellLibrary::find(std::string_view type) const {
  const auto it = by_name_.find(type);
  return it == by_name_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<const CellLibrary>> CellLibrary::from_groups(
    const std::vector<std::vector<LibertyGroup>>& files) {
  auto lib = std::make_shared<CellLibrary>();
  for (const auto& file : files) {
    for (const LibertyGroup& library : file) {
      if (library.type != "library") continue;
      std::vector<const LibertyGroup*> types;
      for (const LibertyGroup& g : library.groups) {
        if (g.type == "type") types.push_back(&g);
      }
      for (const LibertyGroup& g : library.groups) {
        if (g.type != "cell") continue;
        auto model = std::make_unique<LibertyCellModel>(compile_liberty_cell(g, types));
        if (const auto it = lib->by_name_.find(model->name); it != lib->by_name_.end()) {
          *it->second = std::move(*model);
          continue;
        }
        lib->by_name_.emplace(model->name, model.get());
        lib->cells_.push_back(std::move(model));
      }
    }
  }
  return std::shared_ptr<const CellLibrary>(std::move(lib));
}

Result<std::shared_ptr<const CellLibrary>> CellLibrary::load(
    const std::vector<std::string>& paths) {
  std::vector<std::vector<LibertyGroup>> files;
  for (const std::string& path : paths) {
    Result<std::vector<LibertyGroup>> groups = read_liberty_file(path);
    if (!groups) return std::move(groups).error();
    bool has_library = false;
    for (const LibertyGroup& g : *groups) has_library |= g.type == "library";
    if (!has_library) return SimError::netlist(path + ": no `library` group");
    files.push_back(std::move(*groups));
  }
  return from_groups(files);
}

}  // namespace vexolin
