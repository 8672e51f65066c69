// The extension module `vexolin` and its HardwareDesign class.
#include <dlfcn.h>

#include <string>
#include <unordered_map>

#include "binding.h"
#include "cell/factory.h"
#include "diagnostics.h"
#include "netlist/graph.h"
#include "netlist/netlist.h"
#include "port_io.h"

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
// For Python versions before 3.12 the member-type and read-only flag names used by the member
// table further down come from structmember.h under their older names, so the same table compiles
// on both sides.
#define Py_T_PYSSIZET T_PYSSIZET
#define Py_READONLY READONLY
#endif

namespace vexolin::python {

// Filled in once by create_design_type; every place that needs the HardwareDesign type object
// reads it from here.
PyTypeObject* design_type = nullptr;

namespace {

// A plain pointer cast with no type check: callers must pass an instance of the HardwareDesign
// type, which every slot and method here receives as self.
DesignObject* as_design(PyObject* self) {
  return reinterpret_cast<DesignObject*>(self);
}

// ---------------------------------------------------------------------------------------------
// Constructor arguments

std::string to_path(PyObject* value, const char* argument) {
  // PyOS_FSPath accepts str, bytes or any os.PathLike and returns a new reference, which the
  // stolen handle owns; on failure the pending error is reworded for this argument.
  py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(value));
  if (!path) reraise_for_argument(argument);
  // A path-like object may yield bytes, so a result that is not str is turned away with a
  // TypeError naming the type it did give.
  if (!PyUnicode_Check(path.ptr())) {
    throw_error(PyExc_TypeError, std::string("argument '") + argument +
                                     "': expected str or a path-like object of str, got " +
                                     type_name(path.ptr()));
  }
  // Encoding with the filesystem encoding turns the path into the bytes the operating system sees,
  // so names that decoded with surrogate escapes round-trip to the same bytes.
  py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
  if (!encoded) throw_current();
  // Built from pointer and length rather than from a C string, so the whole byte count of the
  // encoded path is kept.
  return {PyBytes_AS_STRING(encoded.ptr()),
          static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))};
}

/// The `config` entries, each record held for reading until the constructor returns.
class ConfigTable {
 public:
  // Each stored record carries one reference and one increment of its readers count owned by this
  // table; copying is deleted because a copy would release both twice.
  ConfigTable() = default;
  ConfigTable(const ConfigTable&) = delete;
  ConfigTable& operator=(const ConfigTable&) = delete;
  // Undoes exactly what read added for each entry still in the map: one readers decrement and one
  // reference.
  ~ConfigTable() {
    for (auto& entry : entries_) {
      --entry.second->readers;
      Py_DECREF(reinterpret_cast<PyObject*>(entry.second));
    }
  }

  // The dictionary is checked as a whole first, then each key and value in iteration order; an
  // error midway leaves the entries read so far in the map, and the destructor still releases
  // them.
  void read(PyObject* config) {
    if (!PyDict_Check(config)) {
      throw_error(PyExc_TypeError, "argument 'config': expected dict, got " + type_name(config));
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(config, &position, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        throw_error(PyExc_TypeError, "argument 'config': expected str keys, got " + type_name(key));
      }
      if (!PyObject_TypeCheck(value, port_config_type)) {
        throw_error(PyExc_TypeError,
                    "argument 'config': expected PortConfig values, got " + type_name(value));
      }
      // Converted before the reference and count are taken, so a key that fails to convert leaves
      // nothing to undo for this record.
      std::string name = to_str(key, "config");
      auto* record = reinterpret_cast<PortConfigObject*>(value);
      Py_INCREF(value);
      ++record->readers;
      // If two keys convert to the same name, the later record replaces the earlier one, whose
      // readers count and reference are released here so that each map slot owns exactly one of
      // each.
      auto [slot, inserted] = entries_.emplace(std::move(name), record);
      if (!inserted) {
        --slot->second->readers;
        Py_DECREF(reinterpret_cast<PyObject*>(slot->second));
        slot->second = record;
      }
    }
  }

  // Returns a borrowed pointer, or nullptr when the configuration has no entry of that name; the
  // record stays alive as long as this table does.
  const PortConfigObject* find(const std::string& name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second;
  }
  const std::unordered_map<std::string, PortConfigObject*>& entries() const { return entries_; }

 private:
  std::unordered_map<std::string, PortConfigObject*> entries_;
};

// Converts the pin part of one cell_mapping entry: None means no pin renaming, otherwise every key
// and value of the dict must convert through to_str, and a later key converting to the same name
// overwrites an earlier one.
std::optional<std::unordered_map<std::string, std::string>> to_pin_map(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  if (!PyDict_Check(value)) {
    throw_error(PyExc_TypeError,
                "argument 'cell_mapping': expected None or dict of pins, got " + type_name(value));
  }
  std::unordered_map<std::string, std::string> pins;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(value, &position, &key, &item)) {
    pins[to_str(key, "cell_mapping")] = to_str(item, "cell_mapping");
  }
  return pins;
}

// Each entry maps a netlist cell type to a 2-tuple of (replacement type, pins), for example {"X":
// ("Y", {"A": "B"})} gives one CellMapEntry with type "Y" and pins {A: B}; a pins item of None
// gives an entry without pin renaming.
std::optional<CellMapping> to_cell_mapping(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  if (!PyDict_Check(value)) {
    throw_error(PyExc_TypeError,
                "argument 'cell_mapping': expected None or dict, got " + type_name(value));
  }
  CellMapping mapping;
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  while (PyDict_Next(value, &position, &key, &item)) {
    std::string type = to_str(key, "cell_mapping");
    if (!PyTuple_Check(item)) {
      throw_error(PyExc_TypeError,
                  "argument 'cell_mapping': expected tuple values, got " + type_name(item));
    }
    // The length is checked before either item is read, so a tuple of 1 or 3 items is refused with
    // ValueError rather than read out of range.
    if (PyTuple_GET_SIZE(item) != 2) {
      throw_error(PyExc_ValueError, "argument 'cell_mapping': expected a tuple of 2 items, got " +
                                        std::to_string(PyTuple_GET_SIZE(item)));
    }
    CellMapEntry entry;
    entry.type = to_str(PyTuple_GET_ITEM(item, 0), "cell_mapping");
    entry.pins = to_pin_map(PyTuple_GET_ITEM(item, 1));
    mapping[std::move(type)] = std::move(entry);
  }
  return mapping;
}

// ---------------------------------------------------------------------------------------------
// Construction

bool check_signals(void*) {
  // Runs Python's signal handlers between cycles; an exception they raise stops the run.
  return PyErr_CheckSignals() != 0;
}

// The module paths in the order the core design lists them, as a Python list of str; it becomes
// the design's `modules` attribute.
py::list module_list(const Design& design) {
  py::list modules;
  for (const std::string& path : design.modules()) modules.append(py::str(path));
  return modules;
}

/// The settings of HardwareDesign(...) and HardwareDesign.load(...) after conversion.
struct DesignArguments {
  // Bytes in the filesystem encoding, as produced by to_path.
  std::string netlist_path;
  // Stays empty for load without an order file; construct fills it only after the core design was
  // created.
  std::optional<std::string> order_path;
  // Keeps every PortConfig record referenced and counted as read until this struct is destroyed,
  // which is after wrap_design and make_recipe have used the records.
  ConfigTable config;
  std::optional<std::string> separator;
  std::optional<std::string> top_module;
  std::optional<CellMapping> cell_mapping;
  std::vector<std::string> liberty;  ///< the Liberty files' paths as given

  /// Converts the three optional settings that both ways of building take alike.
  void convert_settings(PyObject* separator_arg, PyObject* top_arg, PyObject* mapping_arg) {
    separator = to_optional_str(separator_arg, "hierarchy_separator");
    top_module = to_optional_str(top_arg, "top_module");
    cell_mapping = to_cell_mapping(mapping_arg);
  }
  // A pointer into the optional, or nullptr when no mapping was given, which is the form both core
  // constructors take; it is valid only while this struct lives.
  const CellMapping* mapping() const { return cell_mapping ? &*cell_mapping : nullptr; }
};

/// Raises a construction error with notes on the files and cells concerned.
[[noreturn]] void raise_construction_error(const SimError& error, const DesignArguments& a,
                                           const std::optional<std::string>& order_path) {
  // raise_core reports the core error as a pending Python exception thrown as error_already_set;
  // restoring it puts the exception back in the interpreter so note_construction_error can add
  // notes about the netlist, order file and mapping before it is thrown again.
  try {
    raise_core(error);
  } catch (py::error_already_set& e) {
    e.restore();
    note_construction_error(error, a.netlist_path, order_path, a.mapping());
    throw_current();
  }
}

/// Raises one OrderWarning naming what the order file left wrong, if anything.
void warn_about_order(const OrderReport& report, const std::string& order_path) {
  // With a clean report no warning is raised at all.
  if (report.clean()) return;
  // Joins the shown names with commas and counts the rest: shown {"a", "b"} with count 5 gives "a,
  // b and 3 more".
  const auto names = [](const std::vector<std::string>& shown, std::size_t count) {
    std::string text;
    for (const std::string& name : shown) text += (text.empty() ? "" : ", ") + name;
    if (count > shown.size()) text += " and " + std::to_string(count - shown.size()) + " more";
    return text;
  };
  std::string message = "order file " + order_path + ":";
  // Each of the two problems adds its own sentence only when its count is non-zero; the advice
  // sentence is always appended.
  if (report.racing_count) {
    message += " " + std::to_string(report.racing_count) +
               " flip-flop(s) capture a value written in the same pass after a clock edge, so "
               "the design simulates wrongly: " +
               names(report.racing, report.racing_count) + ".";
  }
  if (report.unlisted_count) {
    message += " " + std::to_string(report.unlisted_count) +
               " cell(s) not listed, evaluated after all listed cells: " +
               names(report.unlisted, report.unlisted_count) + ".";
  }
  message +=
      " Build the design with HardwareDesign.load(netlist_path) without an order file, and "
      "vexolin computes a race-free order, or write one with "
      "`python -m vexolin.flow --write-order NETLIST ORDER`.";
  py::object category = py::module_::import("vexolin.order").attr("OrderWarning");
  // PyErr_WarnEx fails when a warnings filter turns the warning into an error; that error is then
  // raised from the constructor instead.
  if (PyErr_WarnEx(category.ptr(), message.c_str(), 1) != 0) throw_current();
}

/// The Python design around a core design: ports bound from the configuration, `ports` and
/// `modules` in its dictionary.
PyObject* wrap_design(PyTypeObject* type, Design created, const DesignArguments& a,
                      const py::object& recipe) {
  const ConfigTable& config = a.config;
  // tp_alloc returns a zero-filled object, so every pointer field starts out null; owning it
  // through self means any throw below frees it through design_dealloc, which copes with fields
  // still left null.
  PyObject* allocated = type->tp_alloc(type, 0);
  if (!allocated) throw_current();
  py::object self = py::reinterpret_steal<py::object>(allocated);
  DesignObject* object = as_design(allocated);
  // The core design moves onto the heap and is owned by the Python object from here on;
  // design_dealloc deletes it.
  object->design = new Design(std::move(created));
  // Installs check_signals so that long core runs poll Python's signal handlers, which is what
  // lets Ctrl-C stop them.
  object->design->set_interrupt_hook(check_signals, nullptr);
  py::object path = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
      a.netlist_path.data(), static_cast<Py_ssize_t>(a.netlist_path.size())));
  if (!path) throw_current();
  // Only the file name part of the netlist path is kept as source.
  object->source = py::module_::import("os.path").attr("basename")(path).release().ptr();
  // Absolute, so that a design built again from its settings finds the same files after the
  // working folder changed.
  py::object abspath = py::module_::import("os.path").attr("abspath");
  py::tuple liberty(a.liberty.size());
  for (std::size_t i = 0; i < a.liberty.size(); ++i) {
    py::object given = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
        a.liberty[i].data(), static_cast<Py_ssize_t>(a.liberty[i].size())));
    if (!given) throw_current();
    liberty[i] = abspath(given);
  }
  // The tuple may be empty; the liberty getter then returns it as it is.
  object->liberty = liberty.release().ptr();
  object->dict = PyDict_New();
  if (!object->dict) throw_current();
  // A new reference to the recipe tuple built by make_recipe, kept for rebuilding copies.
  object->recipe = py::object(recipe).release().ptr();

  py::module_ numpy = py::module_::import("numpy");
  // Port values are NumPy arrays, so numpy is imported once here and passed to every binding.
  py::object ports = new_ports(self, numpy);
  try {
    for (const std::string& name : object->design->port_names()) {
      // Ports are bound in the core design's port order, each with its config record or nullptr
      // when the configuration names it nowhere; config entries whose name matches no port are
      // never looked up here.
      bind_port(*object->design, ports, name, config.find(name), numpy);
    }
  } catch (...) {
    // The ports object refers to the design; unlinking it lets both go right away.
    detach_ports(ports);
    throw;
  }
  // The instance dictionary created above; `ports` and `modules` become plain attributes stored in
  // it.
  py::dict dict = py::reinterpret_borrow<py::dict>(object->dict);
  dict["ports"] = ports;
  dict["modules"] = module_list(*object->design);
  return self.release().ptr();
}

/// What a copy or a pickled copy builds the design from again: which way it was built and the
/// keyword arguments of that call as they were read, with absolute paths and fresh records, so
/// that later changes to the caller's objects (or another working directory) do not matter.
py::object make_recipe(const char* kind, const DesignArguments& a, bool has_config) {
  // Decodes a stored filesystem path back to str and makes it absolute relative to the current
  // working directory; an absent path stays None.
  const auto absolute = [](const std::optional<std::string>& path) -> py::object {
    if (!path) return py::none();
    py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path->data(), static_cast<Py_ssize_t>(path->size())));
    if (!text) throw_current();
    return py::module_::import("os.path").attr("abspath")(text);
  };
  const auto text_or_none = [](const std::optional<std::string>& text) -> py::object {
    return text ? py::object(py::str(*text)) : py::object(py::none());
  };
  py::dict kwargs;
  kwargs["netlist_path"] = absolute(a.netlist_path);
  // The two ways of building name the order file differently, so the key follows kind: "load"
  // takes order_path, HardwareDesign takes torder_path.
  kwargs[std::string(kind) == "load" ? "order_path" : "torder_path"] = absolute(a.order_path);
  if (has_config) {
    // Each entry as the constructor read it, in a new record of the base class.
    py::dict records;
    // Records are rebuilt through the base PortConfig type from their five read attributes, so the
    // recipe does not share the caller's record objects.
    py::handle type(reinterpret_cast<PyObject*>(port_config_type));
    for (const auto& [name, entry] : a.config.entries()) {
      py::handle record(reinterpret_cast<PyObject*>(entry));
      records[py::str(name)] =
          type(py::arg("shape") = record.attr("shape"), py::arg("dtype") = record.attr("dtype"),
               py::arg("clock") = record.attr("clock"), py::arg("reset") = record.attr("reset"),
               py::arg("polarity") = record.attr("polarity"));
    }
    kwargs["config"] = records;
  } else {
    // has_config is false only for load without config, where None rebuilds the same way.
    kwargs["config"] = py::none();
  }
  kwargs["hierarchy_separator"] = text_or_none(a.separator);
  kwargs["top_module"] = text_or_none(a.top_module);
  if (a.cell_mapping) {
    py::dict mapping;
    for (const auto& [type, entry] : *a.cell_mapping) {
      py::object pins = py::none();
      if (entry.pins) {
        py::dict map;
        for (const auto& [from, to] : *entry.pins) map[py::str(from)] = py::str(to);
        pins = map;
      }
      mapping[py::str(type)] = py::make_tuple(py::str(entry.type), pins);
    }
    kwargs["cell_mapping"] = mapping;
  } else {
    kwargs["cell_mapping"] = py::none();
  }
  // The liberty key is written only when files were given, so a recipe of the HardwareDesign kind
  // never carries a keyword that construct does not accept.
  if (!a.liberty.empty()) {
    py::list paths;
    for (const std::string& path : a.liberty) paths.append(absolute(path));
    kwargs["liberty"] = paths;
  }
  // A (kind, kwargs) pair: exactly the two arguments design_rebuild parses.
  return py::make_tuple(py::str(kind), kwargs);
}

/// HardwareDesign(...); `warn` false for a copy, whose original gave the order warning already.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs, bool warn) {
  // The first three are required and may be passed by position or keyword; the last three default
  // to None.
  static const char* const keywords[] = {
      "netlist_path", "torder_path",  "config", "hierarchy_separator",
      "top_module",   "cell_mapping", nullptr};
  PyObject* netlist_arg = nullptr;
  PyObject* torder_arg = nullptr;
  PyObject* config_arg = nullptr;
  PyObject* separator_arg = Py_None;
  PyObject* top_arg = Py_None;
  PyObject* mapping_arg = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|OOO:HardwareDesign",
                                   const_cast<char**>(keywords), &netlist_arg, &torder_arg,
                                   &config_arg, &separator_arg, &top_arg, &mapping_arg)) {
    throw_current();
  }
  DesignArguments a;
  a.netlist_path = to_path(netlist_arg, "netlist_path");
  // Kept apart from a.order_path until the design exists, then copied in for the recipe.
  const std::string torder_path = to_path(torder_arg, "torder_path");
  a.config.read(config_arg);
  a.convert_settings(separator_arg, top_arg, mapping_arg);

  // The configuration was read and all settings converted before this call, so argument errors are
  // raised before any netlist is parsed.
  auto created =
      Design::create(a.netlist_path, torder_path, a.separator, a.top_module, a.mapping());
  if (!created) raise_construction_error(created.error(), a, torder_path);
  // Copies built through _rebuild pass warn false, so one order file warns once rather than once
  // per copy.
  if (warn) warn_about_order(created->order_report(), torder_path);
  a.order_path = torder_path;
  // has_config is true because this constructor always takes a config.
  py::object recipe = make_recipe("HardwareDesign", a, true);
  return wrap_design(type, std::move(created).value(), a, recipe);
}

/// HardwareDesign.load(...); `warn` as for construct.
PyObject* construct_by_load(PyTypeObject* type, PyObject* args, PyObject* kwargs, bool warn) {
  // Keyword-only settings go after the three positional ones; new ones are appended.
  static const char* const keywords[] = {
      "netlist_path", "order_path",   "config",  "hierarchy_separator",
      "top_module",   "cell_mapping", "liberty", nullptr};
  // Only netlist_path is required; every other setting starts as None and is converted only when
  // given.
  PyObject* netlist_arg = nullptr;
  PyObject* order_arg = Py_None;
  PyObject* config_arg = Py_None;
  PyObject* separator_arg = Py_None;
  PyObject* top_arg = Py_None;
  PyObject* mapping_arg = Py_None;
  PyObject* liberty_arg = Py_None;
  // order_path and config may come by position after the netlist; everything after the `$` is
  // keyword-only.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO$OOOO:load", const_cast<char**>(keywords),
                                   &netlist_arg, &order_arg, &config_arg, &separator_arg, &top_arg,
                                   &mapping_arg, &liberty_arg)) {
    throw_current();
  }
  DesignArguments a;
  a.netlist_path = to_path(netlist_arg, "netlist_path");
  if (order_arg != Py_None) a.order_path = to_path(order_arg, "order_path");
  if (config_arg != Py_None) a.config.read(config_arg);
  a.convert_settings(separator_arg, top_arg, mapping_arg);

  // The options hold copies of the optional strings and a pointer into a.cell_mapping, which stays
  // valid because a outlives the load call.
  LoadOptions options;
  options.order_path = a.order_path;
  options.hierarchy_separator = a.separator;
  options.top_module = a.top_module;
  options.cell_mapping = a.mapping();
  // Both calls read the same liberty argument: one keeps the paths for the recipe and the liberty
  // attribute, the other builds the cell library for the core load.
  if (liberty_arg != Py_None) {
    a.liberty = liberty_paths(liberty_arg);
    options.library = load_liberty(liberty_arg);
  }
  auto created = Design::load(a.netlist_path, options);
  if (!created) raise_construction_error(created.error(), a, a.order_path);
  // Without an order file no order is read from disk, so no order warning can arise.
  if (warn && a.order_path) warn_about_order(created->order_report(), *a.order_path);
  py::object recipe = make_recipe("load", a, config_arg != Py_None);
  return wrap_design(type, std::move(created).value(), a, recipe);
}

// The tp_new slot; guarded turns C++ exceptions into a set Python error and a null return.
PyObject* design_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] { return construct(type, args, kwargs, true); }, nullptr);
}

// load(..., lanes=N): the netlist as a vexolin.lanes.LaneDesign of N lanes, which takes the
// same files and port settings; per_lane_toggles goes with it. Without lanes (or lanes=None)
// nothing changes.
PyObject* load_lanes(PyObject* args, PyObject* kwargs) {
  // kwargs is never null here: design_load calls this only after finding a lanes keyword in it.
  py::dict given = py::reinterpret_borrow<py::dict>(kwargs);
  py::dict rest;
  for (const auto& [key, value] : given) {
    const std::string name = py::str(key);
    // These two settings are dropped when None and refused otherwise; every other keyword, lanes
    // and per_lane_toggles included, goes on to LaneDesign.load unchanged.
    if (name == "cell_mapping" || name == "liberty") {
      if (value.is_none()) continue;
      throw_error(PyExc_TypeError, "load(): lanes= takes no " + name + ": a lane design runs " +
                                       "Yosys's own cells and the built-in ones only");
    }
    rest[key] = value;
  }
  py::object lane_design = py::module_::import("vexolin.lanes").attr("LaneDesign");
  // Positional arguments are unpacked as they came, so netlist_path, order_path and config keep
  // their positions.
  return lane_design.attr("load")(*py::reinterpret_borrow<py::tuple>(args), **rest).release().ptr();
}

PyObject* design_load(PyObject* cls, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        if (kwargs) {
          // A borrowed lookup that sets no error when the key is absent.
          PyObject* lanes = PyDict_GetItemString(kwargs, "lanes");
          if (lanes && lanes != Py_None) return load_lanes(args, kwargs);
          PyObject* per_lane = PyDict_GetItemString(kwargs, "per_lane_toggles");
          // Reaching here means lanes is absent or None; a present lanes=None or per_lane_toggles
          // must still be removed, because construct_by_load's parser rejects keywords it does not
          // know.
          if (lanes || per_lane) {
            // PyObject_IsTrue returns -1 when truth testing raises, which is rethrown on the next
            // line.
            const int wanted = per_lane ? PyObject_IsTrue(per_lane) : 0;
            if (wanted < 0) throw_current();
            if (wanted) throw_error(PyExc_TypeError, "load(): per_lane_toggles needs lanes=");
            // Works on a copy so the dictionary the caller passed is not changed.
            py::dict rest = py::reinterpret_borrow<py::dict>(kwargs).attr("copy")();
            if (lanes) PyDict_DelItemString(rest.ptr(), "lanes");
            if (per_lane) PyDict_DelItemString(rest.ptr(), "per_lane_toggles");
            return construct_by_load(reinterpret_cast<PyTypeObject*>(cls), args, rest.ptr(), true);
          }
        }
        // Without either extra keyword the keywords go straight to the parser.
        return construct_by_load(reinterpret_cast<PyTypeObject*>(cls), args, kwargs, true);
      },
      nullptr);
}

PyObject* design_rebuild(PyObject* cls, PyObject* args) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* kind = nullptr;
        PyObject* kwargs = nullptr;
        // `U` requires kind to be str, `O!` requires kwargs to be a dict; this is the shape of a
        // recipe from make_recipe.
        if (!PyArg_ParseTuple(args, "UO!:_rebuild", &kind, &PyDict_Type, &kwargs)) {
          throw_current();
        }
        auto* type = reinterpret_cast<PyTypeObject*>(cls);
        // An empty tuple, so every setting reaches the constructors as a keyword from the recipe.
        py::tuple none;
        const std::string text = to_str(kind, "kind");
        if (text == "load") return construct_by_load(type, none.ptr(), kwargs, false);
        if (text == "HardwareDesign") return construct(type, none.ptr(), kwargs, false);
        // Only the two kinds make_recipe writes are accepted; any other text raises ValueError.
        throw_error(PyExc_ValueError, "argument 'kind': not a way to build a design: " + text);
      },
      nullptr);
}

int design_traverse(PyObject* self, visitproc visit, void* arg) {
  // Instances of a type made by PyType_FromSpec hold a reference to their heap type, so the
  // collector must see it.
  Py_VISIT(Py_TYPE(self));
  // Only dict and recipe are visited and cleared; source and liberty are released in
  // design_dealloc alone.
  Py_VISIT(as_design(self)->dict);
  Py_VISIT(as_design(self)->recipe);
  return 0;
}

int design_clear(PyObject* self) {
  // Py_CLEAR sets each field to null before dropping the reference, so clearing twice, or once
  // more from dealloc, is harmless.
  Py_CLEAR(as_design(self)->dict);
  Py_CLEAR(as_design(self)->recipe);
  return 0;
}

void design_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  DesignObject* object = as_design(self);
  // Untracking comes first so the collector never sees the object while its fields are being torn
  // down.
  PyObject_GC_UnTrack(self);
  // Weak references are cleared while the object is still whole, so their callbacks run before any
  // field is freed.
  if (object->weakrefs) PyObject_ClearWeakRefs(self);
  design_clear(self);
  delete object->port_table;
  object->port_table = nullptr;
  Py_CLEAR(object->source);
  Py_CLEAR(object->liberty);
  // The core design is deleted only after the dict is cleared, so the ports object stored in that
  // dict is released before the design it refers to.
  delete object->design;
  object->design = nullptr;
  type->tp_free(self);
  // Balances the reference to the heap type that the instance held.
  Py_DECREF(type);
}

// ---------------------------------------------------------------------------------------------
// Methods

using KeywordList = const char* const[];

// The varargs parser needs exactly as many output pointers as the format has units, so one pointer
// or two are passed depending on whether second was given.
void parse(PyObject* args, PyObject* kwargs, const char* format, const char* const* keywords,
           PyObject** first, PyObject** second = nullptr) {
  const int ok = second ? PyArg_ParseTupleAndKeywords(args, kwargs, format,
                                                      const_cast<char**>(keywords), first, second)
                        : PyArg_ParseTupleAndKeywords(args, kwargs, format,
                                                      const_cast<char**>(keywords), first);
  if (!ok) throw_current();
}

// A failed Status becomes the matching Python exception through raise_core; a successful one does
// nothing.
void check(const Status& status) {
  if (!status) raise_core(status.error());
}

// None passes through as an empty optional, leaving the cycle count to the core design; any other
// value must convert through to_index.
std::optional<std::uint64_t> to_cycles(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  return to_index(value, "cycles");
}

PyObject* design_reset(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        // State-changing methods take ExclusiveAccess on the object's access field for the whole
        // call, while the read-only queries below take SharedAccess.
        ExclusiveAccess access(as_design(self)->access);
        as_design(self)->design->reset();
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_eval(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        ExclusiveAccess access(as_design(self)->access);
        // settle reports failure through its result, which is raised as a Python exception.
        auto settled = as_design(self)->design->settle();
        if (!settled) raise_core(settled.error());
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_eval_clocked(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"cycles", nullptr};
        PyObject* cycles = Py_None;
        // cycles is optional and defaults to None.
        parse(args, kwargs, "|O:eval_clocked", keywords, &cycles);
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->eval_clocked(to_cycles(cycles)));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_eval_reset_clocked(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"cycles", nullptr};
        PyObject* cycles = Py_None;
        parse(args, kwargs, "|O:eval_reset_clocked", keywords, &cycles);
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->eval_reset_clocked(to_cycles(cycles)));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_stick_signal(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"net", "val", nullptr};
        PyObject* net = nullptr;
        PyObject* val = nullptr;
        parse(args, kwargs, "OO:stick_signal", keywords, &net, &val);
        ExclusiveAccess access(as_design(self)->access);
        // The net id and the value are converted after access is taken, so a bad argument raises
        // while it is held and releases it on unwinding.
        const std::uint64_t net_id = to_index(net, "net");
        const std::uint8_t value = to_small_int(val, "val");
        check(as_design(self)->design->stick_signal(net_id, value));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_unstick_signal(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"net", nullptr};
        PyObject* net = nullptr;
        parse(args, kwargs, "O:unstick_signal", keywords, &net);
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->unstick_signal(to_index(net, "net")));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_is_port_input(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"name", nullptr};
        PyObject* name = nullptr;
        parse(args, kwargs, "O:is_port_input", keywords, &name);
        SharedAccess access(as_design(self)->access);
        auto input = as_design(self)->design->is_port_input(to_str(name, "name"));
        if (!input) raise_core(input.error());
        return PyBool_FromLong(input.value());
      },
      nullptr);
}

PyObject* design_toggle_count(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"category", "by_net", nullptr};
        PyObject* category_arg = nullptr;
        PyObject* by_net_arg = nullptr;
        parse(args, kwargs, "|OO:toggle_count", keywords, &category_arg, &by_net_arg);
        SharedAccess access(as_design(self)->access);
        // Both arguments are optional: category defaults to "total" and by_net to true.
        const std::string category_text =
            category_arg ? to_str(category_arg, "category") : std::string("total");
        const bool by_net = by_net_arg ? to_flag(by_net_arg, "by_net") : true;
        // An unknown category name is reported by the core parser and raised here.
        auto category = parse_toggle_category(category_text);
        if (!category) raise_core(category.error());
        const Design& design = *as_design(self)->design;
        py::dict result;
        // With by_net the result maps each scope to a dict of signal name to count; without it
        // each scope maps straight to one count.
        if (by_net) {
          for (const auto& [scope, signals] : design.toggles_by_signal(category.value())) {
            py::dict counts;
            for (const auto& [name, count] : signals) counts[py::str(name)] = py::int_(count);
            result[py::str(scope)] = counts;
          }
        } else {
          for (const auto& [scope, count] : design.toggles_by_scope(category.value())) {
            result[py::str(scope)] = py::int_(count);
          }
        }
        return result.release().ptr();
      },
      nullptr);
}

PyObject* design_netlist(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        // The netlist is written as JSON text and parsed back by the json module, so the caller
        // gets plain dicts and lists.
        const std::string text = write_netlist_json(as_design(self)->design->wrapper().netlist());
        py::module_ json = py::module_::import("json");
        return json.attr("loads")(py::str(text)).release().ptr();
      },
      nullptr);
}

// Optional fields appear as keys only when present, so consumers must not expect cell_type or src
// on every node.
py::dict node_attributes(const GraphNode& node) {
  py::dict attributes;
  attributes["rtlid"] = py::str(node.rtlid);
  if (node.cell_type) attributes["cell_type"] = py::str(*node.cell_type);
  if (node.src) attributes["src"] = py::str(*node.src);
  return attributes;
}

// driver and user carry the pin names; they are left out when the edge has no pin on that side.
py::dict edge_attributes(const GraphEdge& edge) {
  py::dict attributes;
  attributes["net"] = py::int_(edge.net);
  if (edge.driver_pin) attributes["driver"] = py::str(*edge.driver_pin);
  if (edge.user_pin) attributes["user"] = py::str(*edge.user_pin);
  return attributes;
}

PyObject* design_netlist_graph(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        // networkx is imported before the graph is built, so a missing networkx fails with
        // ImportError before any work.
        py::module_ networkx = py::module_::import("networkx");
        auto built = build_graph(as_design(self)->design->wrapper());
        // A failure to build the graph is raised as AttributeError rather than as the default
        // error type.
        if (!built) raise_core(built.error(), PyExc_AttributeError);
        const NetlistGraph& graph = built.value();
        py::object result = networkx.attr("DiGraph")();
        py::list nodes;
        // Nodes are numbered by their position in graph.nodes, and edges refer to those same
        // indices through driver and user.
        for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
          nodes.append(py::make_tuple(i, node_attributes(graph.nodes[i])));
        }
        result.attr("add_nodes_from")(nodes);
        py::list edges;
        for (const GraphEdge& edge : graph.edges) {
          edges.append(py::make_tuple(edge.driver, edge.user, edge_attributes(edge)));
        }
        result.attr("add_edges_from")(edges);
        return result.release().ptr();
      },
      nullptr);
}

// The first line up to "--" is the text signature that inspect reads; the rest is the docstring.
const char run_doc[] =
    "run($self, inputs, outputs=None, cycles=None)\n--\n\n"
    "Clocks the design for many cycles with per-cycle inputs; returns each cycle's outputs.\n"
    "\n"
    "`inputs` maps input port names to arrays whose first axis is the cycle; each cycle's\n"
    "value is a scalar or one row of the port's elements. Integers of any integer type go into\n"
    "integer and boolean ports when they fit the port's dtype; other values convert by\n"
    "numpy.copyto's same-kind rule. Every cycle writes each input's value to its nets,\n"
    "runs one cycle as eval_clocked(1) does (settle, clock active, settle, clock inactive,\n"
    "settle) and then reads the outputs. `outputs` names the output ports to return (all by\n"
    "default); each comes back as an array of shape (cycles, elements) and the port's dtype.\n"
    "`cycles` is needed only without inputs. It is the loop\n"
    "`ports.a = A[c]; design.eval_clocked(1); Y[c] = ports.y` in one call, except that the\n"
    "arrays of design.ports keep their values. Ctrl-C stops the run between cycles.";

const char load_doc[] =
    "load($type, netlist_path, order_path=None, config=None, *, hierarchy_separator=None, "
    "top_module=None, cell_mapping=None, liberty=None, lanes=None, per_lane_toggles=False)\n"
    "--\n\n"
    "A design from a JSON netlist alone; without order_path vexolin computes a race-free\n"
    "order. liberty: a Liberty file (plain or gzip) or a list of them whose cells the netlist\n"
    "uses; a type name that they define is built from them even where vexolin has a built-in\n"
    "cell of that name (the ASAP7 cells), and Yosys's own types ($...) are always built in.\n"
    "A later file's cell replaces an earlier one of the same name.\n"
    "lanes=N (with per_lane_toggles=False): a vexolin.lanes.LaneDesign of N lanes instead.";

// Each docstring starts with a signature line ending in "--" so that inspect can report the
// parameters; _rebuild has no docstring.
PyMethodDef design_methods[] = {
    {"reset", design_reset, METH_NOARGS, "reset($self)\n--\n\n"},
    {"eval", design_eval, METH_NOARGS, "eval($self)\n--\n\n"},
    {"eval_clocked", keyword_method(design_eval_clocked), METH_VARARGS | METH_KEYWORDS,
     "eval_clocked($self, cycles=None)\n--\n\n"},
    {"eval_reset_clocked", keyword_method(design_eval_reset_clocked), METH_VARARGS | METH_KEYWORDS,
     "eval_reset_clocked($self, cycles=None)\n--\n\n"},
    {"stick_signal", keyword_method(design_stick_signal), METH_VARARGS | METH_KEYWORDS,
     "stick_signal($self, net, val)\n--\n\n"},
    {"unstick_signal", keyword_method(design_unstick_signal), METH_VARARGS | METH_KEYWORDS,
     "unstick_signal($self, net)\n--\n\n"},
    {"is_port_input", keyword_method(design_is_port_input), METH_VARARGS | METH_KEYWORDS,
     "is_port_input($self, name)\n--\n\n"},
    {"toggle_count", keyword_method(design_toggle_count), METH_VARARGS | METH_KEYWORDS,
     "toggle_count($self, category=\"total\", by_net=True)\n--\n\n"},
    {"run", keyword_method(design_run), METH_VARARGS | METH_KEYWORDS, run_doc},
    {"netlist", design_netlist, METH_NOARGS, "netlist($self)\n--\n\n"},
    {"netlist_graph", design_netlist_graph, METH_NOARGS, "netlist_graph($self)\n--\n\n"},
    {"cell_types", design_cell_types, METH_NOARGS | METH_CLASS, "cell_types($type)\n--\n\n"},
    {"load", keyword_method(design_load), METH_VARARGS | METH_KEYWORDS | METH_CLASS, load_doc},
    {"_rebuild", design_rebuild, METH_VARARGS | METH_CLASS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// For types made from a spec, these two special member names tell the interpreter where the
// instance dictionary and weak reference list live in DesignObject.
PyMemberDef design_members[] = {
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(DesignObject, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(DesignObject, weakrefs), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// A null liberty field, as on an object whose construction failed before the tuple was stored,
// reads as an empty tuple.
PyObject* design_get_liberty(PyObject* self, void*) {
  PyObject* liberty = as_design(self)->liberty;
  return liberty ? Py_NewRef(liberty) : PyTuple_New(0);
}

// The generic getter and setter expose the dictionary found through the dict offset declared
// above.
PyGetSetDef design_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {"liberty", design_get_liberty, nullptr,
     "The absolute paths of the Liberty files the design's cells were built from, in the order\n"
     "given to HardwareDesign.load; an empty tuple without.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the signature; the class docstring has no further text.
const char design_doc[] =
    "HardwareDesign(netlist_path, torder_path, config, hierarchy_separator=None, "
    "top_module=None, cell_mapping=None)\n--\n\n";

// ---------------------------------------------------------------------------------------------
// Diagnostics

void write_to_python_stdout(std::string_view line, void*) noexcept {
  // Called from inside core operations, possibly while an exception is pending: keep it, and
  // let nothing escape.
  PendingError pending;
  // A borrowed reference; when sys.stdout is missing or None the line is dropped.
  PyObject* out = PySys_GetObject("stdout");
  if (out && out != Py_None) {
    std::string text(line);
    text.push_back('\n');
    PyObject* str =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    PyObject* written = str ? PyObject_CallMethod(out, "write", "O", str) : nullptr;
    if (!written) {
      // Nowhere to raise it: report it the way the interpreter reports errors in finalisers.
      PyErr_WriteUnraisable(out);
    }
    Py_XDECREF(written);
    Py_XDECREF(str);
  }
}

}  // namespace

// Must run after create_port_types, and before anything that takes design_type, which populate
// also requires.
void create_design_type() {
  static PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(design_new)},
      {Py_tp_repr, reinterpret_cast<void*>(design_repr)},
      {Py_tp_dealloc, reinterpret_cast<void*>(design_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(design_traverse)},
      {Py_tp_clear, reinterpret_cast<void*>(design_clear)},
      {Py_tp_methods, design_methods},
      {Py_tp_members, design_members},
      {Py_tp_getset, design_getset},
      {Py_tp_doc, const_cast<char*>(design_doc)},
      {0, nullptr},
  };
  // The GC flag goes with the traverse and clear slots and makes tp_alloc create a tracked object.
  static PyType_Spec type_spec = {"vexolin.HardwareDesign", sizeof(DesignObject), 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) throw_current();
  design_type = reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace vexolin::python

namespace py = pybind11;
namespace vp = vexolin::python;

namespace {

// The pure-Python submodules (vexolin.flow and the rest) live in the folder `vexolin` beside this
// library. A `__path__` naming it makes the extension a package, so that `import vexolin.flow`
// and `python -m vexolin.flow` find them while `import vexolin` still loads this library. The
// interpreter sets `__file__` only after initialisation, so the library's own path comes from
// the dynamic loader.
py::list package_path() {
  // Empty when dladdr cannot name the library, in which case the extension is no package and the
  // submodules cannot be found this way.
  py::list path;
  Dl_info info{};
  // The address of a function inside this library identifies the shared object that contains it.
  if (dladdr(reinterpret_cast<void*>(&package_path), &info) != 0 && info.dli_fname) {
    std::string library(info.dli_fname);
    const auto slash = library.rfind('/');
    // A file name with no slash means the library lies in the current folder, so the path becomes
    // "./vexolin".
    const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
    path.append(py::str(folder + "/vexolin"));
  }
  return path;
}

const char module_doc[] =
    "Two-valued logic simulator for synthesised digital circuits.\n"
    "\n"
    "Load a Yosys JSON netlist with its topological cell order as a HardwareDesign, configure\n"
    "its top-level ports with PortConfig records, then evaluate and clock it, read and write the\n"
    "ports as NumPy arrays through design.ports, force nets, count toggles and export the\n"
    "netlist. `python -m vexolin.flow` synthesises Verilog into such netlists.";

// The order matters: the port types and the design type must exist before the calls that extend
// design_type, and each class is added to the module under its listed name.
void populate(py::module_ module) {
  vp::create_port_types();
  vp::create_design_type();
  vp::add_time_and_activity(vp::design_type);
  vp::add_signals_by_name(vp::design_type);
  vp::add_snapshots(vp::design_type);
  py::list all;
  const std::pair<const char*, PyTypeObject*> classes[] = {
      {"PortConfig", vp::port_config_type},
      {"Ports", vp::ports_type},
      {"HardwareDesign", vp::design_type},
  };
  for (const auto& [name, type] : classes) {
    module.add_object(name, py::handle(reinterpret_cast<PyObject*>(type)));
    all.append(name);
  }
  // Lists only the three classes; names added by later calls are not included.
  module.attr("__all__") = all;
  vp::add_liberty_functions(module);
  vp::add_lane_type(module);
  module.attr("__version__") = VEXOLIN_VERSION;
  module.attr("__path__") = package_path();
  // Core diagnostics are routed to Python's sys.stdout only once the module is fully populated.
  vexolin::set_diagnostic_sink(vp::write_to_python_stdout, nullptr);
}

}  // namespace

// Written out rather than generated by PYBIND11_MODULE: the interpreter check has to come before
// pybind11 sets up its per-interpreter state, which would deadlock in a sub-interpreter.
extern "C" PYBIND11_EXPORT PyObject* PyInit_vexolin() {
  // The classes and the diagnostic sink are process-wide; a second interpreter would share them.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    // Failing here, before any pybind11 call, keeps its per-interpreter setup from running in a
    // sub-interpreter.
    PyErr_SetString(PyExc_ImportError, "vexolin cannot be loaded in a sub-interpreter");
    return nullptr;
  }
  static PyObject* created = nullptr;
  // A second import in the main interpreter returns the module made the first time, with a new
  // reference, so the types and sink are not created again.
  if (created) {
    Py_INCREF(created);
    return created;
  }
  // A size of 0, not -1: the interpreter then calls this function again on every fresh import
  // rather than copying a cached module dict, so the check above always runs.
  static PyModuleDef definition = {
      PyModuleDef_HEAD_INIT, "vexolin", module_doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  PyObject* module = PyModule_Create(&definition);
  if (!module) return nullptr;
  // guarded turns an exception from populate into a set Python error and the false result.
  const bool ok = vp::guarded(
      [&] {
        populate(py::reinterpret_borrow<py::module_>(module));
        return true;
      },
      false);
  if (!ok) {
    // On failure the half-built module is released and nothing is cached, so a later import tries
    // again.
    Py_DECREF(module);
    return nullptr;
  }
  created = module;
  Py_INCREF(created);  // held for the life of the process
  return module;
}
