// The private lane type behind vexolin.lanes: a LaneDesign with its nets addressed by id and
// its lanes as arrays of 64-bit words; names, ports and shapes are the Python module's work.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "binding.h"
#include "lanes/lane_design.h"

namespace vexolin::python {

namespace {

using Words = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>;

class Lanes {
 public:
  Lanes(const std::string& netlist_path, std::optional<std::string> order_path,
        std::optional<std::string> separator, std::optional<std::string> top, std::size_t lanes,
        bool per_lane)
      : lanes_(build(netlist_path, std::move(order_path), std::move(separator), std::move(top),
                     lanes, per_lane)) {}

  std::size_t lanes() const { return lanes_.lanes(); }
  std::size_t words() const { return lanes_.words(); }
  bool per_lane() const { return lanes_.counters() == LaneCounters::PerLane; }
  std::size_t net_count() const { return lanes_.net_count(); }
  std::size_t cell_count() const { return lanes_.design().cell_count(); }
  std::uint64_t time() const { return lanes_.time(); }
  std::uint64_t evaluations() const { return lanes_.evaluations(); }
  std::string pass_name() const { return lanes_.pass_name(); }

  std::vector<std::pair<std::string, std::string>> ports() const {
    std::vector<std::pair<std::string, std::string>> list;
    for (const std::string& name : lanes_.design().port_names()) {
      const auto direction = lanes_.design().port_direction(name);
      list.emplace_back(name, *direction == PortDirection::Input ? "input" : "output");
    }
    return list;
  }
  std::vector<NetId> port_nets(const std::string& name) const {
    const std::vector<NetId>* nets = lanes_.design().port_nets(name);
    if (!nets) raise_core(SimError::missing_port(name), PyExc_AttributeError);
    return *nets;
  }
  std::vector<NetId> signal_nets(const std::string& name) const {
    auto nets = lanes_.design().signal_nets(name);
    if (!nets) raise_core(nets.error(), PyExc_KeyError);
    return *nets;
  }
  std::vector<std::tuple<std::string, std::string, std::size_t>> signals() const {
    std::vector<std::tuple<std::string, std::string, std::size_t>> list;
    for (const SignalInfo& s : lanes_.design().signals())
      list.emplace_back(s.name, s.scope, s.width);
    return list;
  }

  void bind(NetId net, int polarity, bool clock) {
    if (polarity != 0 && polarity != 1) throw_error(PyExc_ValueError, "polarity must be 0 or 1");
    Design& d = lanes_.design();
    const Status s = clock ? d.set_clock(net, Bit(polarity)) : d.set_reset(net, Bit(polarity));
    if (!s) raise_core(s.error());
  }

  /// (len(nets), words) lane words of the nets.
  Words read(const std::vector<NetId>& nets, bool stuck) const {
    check_nets(nets);
    Words out({nets.size(), lanes_.words()});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t i = 0; i < nets.size(); ++i) {
      const auto words = stuck ? lanes_.stuck(nets[i]) : lanes_.values(nets[i]);
      for (std::size_t w = 0; w < words.size(); ++w) view(i, w) = words[w];
    }
    return out;
  }

  /// Lane words of (len(nets), words), written to the lanes of `mask`.
  void write(const std::vector<NetId>& nets, const Words& bits, const Words& mask) {
    const std::size_t words = lanes_.words();
    if (bits.ndim() != 2 || std::size_t(bits.shape(0)) != nets.size() ||
        std::size_t(bits.shape(1)) != words) {
      throw_error(PyExc_ValueError, "expected lane words of shape (" + std::to_string(nets.size()) +
                                        ", " + std::to_string(words) + ")");
    }
    const std::span<const LaneWord> m = mask_span(mask);
    for (std::size_t i = 0; i < nets.size(); ++i) {
      check(lanes_.set(nets[i], {bits.data(static_cast<py::ssize_t>(i), 0), words}, m));
    }
  }

  /// Per lane, as a mask: some net of `nets` differs from its level in `reference_lane`.
  Words differs(const std::vector<NetId>& nets, std::size_t reference_lane) const {
    check_nets(nets);
    if (reference_lane >= lanes_.lanes()) throw_error(PyExc_IndexError, "lane out of range");
    const std::size_t words = lanes_.words();
    Words out(static_cast<py::ssize_t>(words));
    std::uint64_t* o = out.mutable_data();
    std::fill_n(o, words, 0);
    for (const NetId n : nets) {
      const auto v = lanes_.values(n);
      // The reference lane's level spread over a whole word, compared with every lane at once.
      const LaneWord level = LaneWord(0) - ((v[reference_lane / 64] >> (reference_lane % 64)) & 1);
      for (std::size_t w = 0; w < words; ++w) o[w] |= v[w] ^ level;
    }
    return out;
  }

  void stick(NetId net, const Words& mask, std::uint64_t value) {
    if (value > 1) raise_core(SimError::bit(BitError::from_int(value)));
    check(lanes_.stick(net, mask_span(mask), Bit(value)));
  }
  void unstick(NetId net, const Words& mask) { check(lanes_.unstick(net, mask_span(mask))); }
  void reset(const Words& mask) { check(lanes_.reset(mask_span(mask))); }

  std::uint64_t settle() {
    Result<std::uint64_t> r = [&] {
      py::gil_scoped_release free;
      return lanes_.settle();
    }();
    if (!r) raise_core(r.error());
    return *r;
  }
  void eval_clocked(std::uint64_t cycles) {
    run([&] { return lanes_.eval_clocked(cycles); });
  }
  void eval_reset_clocked(std::uint64_t cycles) {
    run([&] { return lanes_.eval_reset_clocked(cycles); });
  }

  /// (nets, 2) falling and rising counts by netlist id, summed over the lanes or of one lane;
  /// with `every_lane`, (nets, lanes, 2).
  Words counts(std::optional<std::size_t> lane, bool every_lane) const {
    const std::size_t nets = lanes_.net_count();
    if (lane && *lane >= lanes_.lanes()) throw_error(PyExc_IndexError, "lane out of range");
    if ((lane || every_lane) && !per_lane()) {
      throw_error(PyExc_ValueError,
                  "toggles are summed over the lanes; load with per_lane_toggles=True");
    }
    if (every_lane) {
      Words out({nets, lanes_.lanes(), std::size_t(2)});
      auto view = out.mutable_unchecked<3>();
      for (std::size_t n = 0; n < nets; ++n) {
        for (std::size_t l = 0; l < lanes_.lanes(); ++l) {
          view(n, l, 0) = lanes_.falling_count(NetId(n), l);
          view(n, l, 1) = lanes_.rising_count(NetId(n), l);
        }
      }
      return out;
    }
    Words out({nets, std::size_t(2)});
    auto view = out.mutable_unchecked<2>();
    for (std::size_t n = 0; n < nets; ++n) {
      view(n, 0) = lane ? lanes_.falling_count(NetId(n), *lane) : lanes_.falling_count(NetId(n));
      view(n, 1) = lane ? lanes_.rising_count(NetId(n), *lane) : lanes_.rising_count(NetId(n));
    }
    return out;
  }

  /// Figures by scope and signal as HardwareDesign.toggle_count gives them, summed or of a lane:
  /// the design's own naming over the lane counters, put into its scratch store.
  py::object toggle_count(const std::string& category, bool by_net,
                          std::optional<std::size_t> lane) {
    auto parsed = parse_toggle_category(category);
    if (!parsed) raise_core(parsed.error());
    if (lane && (*lane >= lanes_.lanes() || !per_lane())) {
      throw_error(PyExc_ValueError, lane && *lane >= lanes_.lanes()
                                        ? "lane out of range"
                                        : "toggles are summed over the lanes; load with "
                                          "per_lane_toggles=True");
    }
    Design& d = lanes_.design();
    SignalStore::Image image = d.store().image();
    image.counts = lanes_.count_image(lane);
    d.store().restore(image);
    if (by_net) return py::cast(d.toggles_by_signal(*parsed));
    return py::cast(d.toggles_by_scope(*parsed));
  }

  /// Per cell in list order: its table (None unless a stateless table cell), its table inputs,
  /// the nets it writes and the nets it reads, by netlist id.
  py::list cells() const {
    py::list list;
    const Design& d = lanes_.design();
    for (std::size_t k = 0; k < d.cell_count(); ++k) {
      const CellTable table = cell_table(d.cell(k));
      std::vector<NetId> inputs, outputs, reads;
      for (const auto& [net, use] : lanes_.cell_nets(k)) {
        if (use == NetUse::Write || use == NetUse::Capture) outputs.push_back(net);
        if (use == NetUse::Read || use == NetUse::Sample) reads.push_back(net);
      }
      py::object t = py::none();
      if (table.inputs >= 0 && !table.rising_edge) {
        t = py::int_(table.table);
        // The table's inputs in pin order, as the table numbers them.
        const auto n = static_cast<std::size_t>(table.inputs);
        for (std::size_t i = 0; i < n; ++i) inputs.push_back(lanes_.net_of_slot(d.cell(k).pin[i]));
      }
      list.append(py::make_tuple(t, inputs, outputs, reads));
    }
    return list;
  }

  std::uint8_t cell_state(std::size_t cell, std::size_t lane) const {
    if (cell >= cell_count() || lane >= lanes()) throw_error(PyExc_IndexError, "out of range");
    return lanes_.cell_state(cell, lane);
  }

  py::tuple save_state() const {
    LaneState s = lanes_.save_state();
    return py::make_tuple(
        to_array(s.values), to_array(s.stuck), to_array(s.counts), to_array(s.edge_states),
        py::bytes(reinterpret_cast<const char*>(s.call_states.data()), s.call_states.size()),
        s.time);
  }
  void restore_state(const py::tuple& state) {
    if (state.size() != 6) throw_error(PyExc_ValueError, "not a lane design state");
    LaneState s;
    s.values = from_array(state[0].cast<Words>());
    s.stuck = from_array(state[1].cast<Words>());
    s.counts = from_array(state[2].cast<Words>());
    s.edge_states = from_array(state[3].cast<Words>());
    const std::string states = state[4].cast<std::string>();
    s.call_states.assign(states.begin(), states.end());
    s.time = state[5].cast<std::uint64_t>();
    check(lanes_.restore_state(s, true));
  }

 private:
  static LaneDesign build(const std::string& netlist_path, std::optional<std::string> order_path,
                          std::optional<std::string> separator, std::optional<std::string> top,
                          std::size_t lanes, bool per_lane) {
    LoadOptions options;
    options.order_path = std::move(order_path);
    options.hierarchy_separator = std::move(separator);
    options.top_module = std::move(top);
    auto design = Design::load(netlist_path, options);
    if (!design) raise_core(design.error());
    auto made = LaneDesign::create(std::move(design).value(), lanes,
                                   per_lane ? LaneCounters::PerLane : LaneCounters::Summed);
    if (!made) raise_core(made.error(), PyExc_ValueError);
    return std::move(made).value();
  }

  static Words to_array(const std::vector<std::uint64_t>& v) {
    Words out(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), out.mutable_data());
    return out;
  }
  static std::vector<std::uint64_t> from_array(const Words& a) {
    return {a.data(), a.data() + a.size()};
  }

  void check_nets(const std::vector<NetId>& nets) const {
    for (const NetId n : nets) {
      if (n >= lanes_.net_count()) raise_core(SimError::missing_net(n));
    }
  }
  std::span<const LaneWord> mask_span(const Words& mask) const {
    if (mask.ndim() != 1 || std::size_t(mask.shape(0)) != lanes_.words()) {
      throw_error(PyExc_ValueError,
                  "expected a lane mask of " + std::to_string(lanes_.words()) + " words");
    }
    return {mask.data(), lanes_.words()};
  }
  static void check(const Status& s) {
    if (!s) raise_core(s.error());
  }
  template <class F>
  void run(F&& f) {
    Status s = [&] {
      py::gil_scoped_release free;
      return f();
    }();
    if (!s) raise_core(s.error());
  }

  LaneDesign lanes_;
};

}  // namespace

void add_lane_type(py::module_ module) {
  py::class_<Lanes>(module, "_Lanes",
                    "N lanes of one design, nets by id, lanes as 64-bit words (see vexolin.lanes)")
      .def(py::init<const std::string&, std::optional<std::string>, std::optional<std::string>,
                    std::optional<std::string>, std::size_t, bool>(),
           py::arg("netlist_path"), py::arg("order_path"), py::arg("hierarchy_separator"),
           py::arg("top_module"), py::arg("lanes"), py::arg("per_lane"))
      .def_property_readonly("lanes", &Lanes::lanes)
      .def_property_readonly("words", &Lanes::words)
      .def_property_readonly("per_lane", &Lanes::per_lane)
      .def_property_readonly("net_count", &Lanes::net_count)
      .def_property_readonly("cell_count", &Lanes::cell_count)
      .def_property_readonly("time", &Lanes::time)
      .def_property_readonly("evaluations", &Lanes::evaluations)
      .def_property_readonly("pass_name", &Lanes::pass_name)
      .def("ports", &Lanes::ports)
      .def("port_nets", &Lanes::port_nets)
      .def("signal_nets", &Lanes::signal_nets)
      .def("signals", &Lanes::signals)
      .def("bind", &Lanes::bind, py::arg("net"), py::arg("polarity"), py::arg("clock"))
      .def("read", &Lanes::read, py::arg("nets"), py::arg("stuck") = false)
      .def("write", &Lanes::write, py::arg("nets"), py::arg("bits"), py::arg("mask"))
      .def("differs", &Lanes::differs, py::arg("nets"), py::arg("reference_lane") = 0)
      .def("stick", &Lanes::stick, py::arg("net"), py::arg("mask"), py::arg("value"))
      .def("unstick", &Lanes::unstick, py::arg("net"), py::arg("mask"))
      .def("reset", &Lanes::reset, py::arg("mask"))
      .def("settle", &Lanes::settle)
      .def("eval_clocked", &Lanes::eval_clocked, py::arg("cycles"))
      .def("eval_reset_clocked", &Lanes::eval_reset_clocked, py::arg("cycles"))
      .def("counts", &Lanes::counts, py::arg("lane") = py::none(), py::arg("every_lane") = false)
      .def("toggle_count", &Lanes::toggle_count, py::arg("category"), py::arg("by_net"),
           py::arg("lane") = py::none())
      .def("cells", &Lanes::cells)
      .def("cell_state", &Lanes::cell_state, py::arg("cell"), py::arg("lane"))
      .def("save_state", &Lanes::save_state)
      .def("restore_state", &Lanes::restore_state, py::arg("state"));
}

}  // namespace vexolin::python
