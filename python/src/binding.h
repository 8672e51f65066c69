// Pieces shared by the extension's source files: the object layouts of the three classes, the
// access flag, argument conversion and the mapping of core errors to Python exceptions.
//
// The classes are written against the CPython type interface directly: their methods must be
// real method descriptors (so that `inspect.signature` reads the text signatures from their
// docstrings), and their attribute hooks, access rules and messages are exact. pybind11 serves
// for the module, object handles and error propagation.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cell/factory.h"
#include "design.h"
#include "sim_error.h"

namespace vexolin::python {

namespace py = pybind11;

/// One exclusive user or any number of shared users; a request that cannot be granted fails at
/// once, since everything runs on the interpreter's one thread and waiting would never end.
class AccessFlag {
 public:
  bool try_shared() {
    if (state_ < 0) return false;
    ++state_;
    return true;
  }
  bool try_exclusive() {
    if (state_ != 0) return false;
    state_ = -1;
    return true;
  }
  void release_shared() { --state_; }
  void release_exclusive() { state_ = 0; }
  bool shared() const { return state_ > 0; }

 private:
  long state_ = 0;
};

/// Raises the current Python error as a C++ exception, for the pybind11 error path.
[[noreturn]] inline void throw_current() {
  throw py::error_already_set();
}

/// Sets `type` with `message` and unwinds to the entry point.
[[noreturn]] void throw_error(PyObject* type, const std::string& message);

/// Shared access for the lifetime of the guard, or RuntimeError "Already mutably borrowed".
class SharedAccess {
 public:
  explicit SharedAccess(AccessFlag& flag);
  ~SharedAccess() { flag_.release_shared(); }
  SharedAccess(const SharedAccess&) = delete;
  SharedAccess& operator=(const SharedAccess&) = delete;

 private:
  AccessFlag& flag_;
};

/// Exclusive access for the lifetime of the guard, or RuntimeError "Already borrowed".
class ExclusiveAccess {
 public:
  explicit ExclusiveAccess(AccessFlag& flag);
  ~ExclusiveAccess() { flag_.release_exclusive(); }
  ExclusiveAccess(const ExclusiveAccess&) = delete;
  ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;

 private:
  AccessFlag& flag_;
};

// Object layouts. Allocation zero-fills them, so every pointer starts null.

struct PortConfigObject {
  PyObject_HEAD std::uint64_t shape_first;
  std::uint64_t shape_second;
  PyObject* dtype;
  bool clock;
  bool reset;
  bool has_polarity;
  std::uint8_t polarity;
  // Design constructors reading this record right now; writes are refused meanwhile.
  Py_ssize_t readers;
};

class PortTable;

struct DesignObject {
  PyObject_HEAD Design* design;
  PyObject* dict;
  PyObject* weakrefs;
  AccessFlag access;
  PortTable* port_table;  // owned; filled while the ports are bound
  PyObject* source;       // the netlist file's name, for the text form; strong
  PyObject* liberty;      // tuple of the Liberty files' absolute paths, empty without; strong
  // (kind, keyword arguments): what copies and pickles build the design from again; strong
  PyObject* recipe;
};

struct PortNames {
  std::unordered_set<std::string> inputs;
  std::unordered_set<std::string> outputs;
};

struct PortsObject {
  PyObject_HEAD PyObject* dict;
  PyObject* design;  // strong: a design lives as long as its ports object is reachable
  PyObject* copyto;  // numpy.copyto, looked up once when the design is built
  PortNames* names;
};

/// The three classes, created when the module is initialised.
extern PyTypeObject* port_config_type;
extern PyTypeObject* ports_type;
extern PyTypeObject* design_type;

/// Creates the PortConfig and Ports classes.
void create_port_types();
/// Creates the HardwareDesign class.
void create_design_type();
/// A METH_VARARGS | METH_KEYWORDS function in the type a method table holds.
template <class F>
PyCFunction keyword_method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

/// Adds a concern's methods and attributes to a class after it is ready, so that each concern
/// keeps its table beside its code and registers it with one call. Raises what CPython raises.
void add_to_type(PyTypeObject* type, std::span<PyMethodDef> methods,
                 std::span<PyGetSetDef> members = {});

/// Adds simulated time, activity recording, tracing and replay to the HardwareDesign class.
void add_time_and_activity(PyTypeObject* type);
/// Adds the named-signal methods (signals, nets, read, stick, unstick).
void add_signals_by_name(PyTypeObject* type);
/// Adds snapshot and restore, and the copy and pickle support.
void add_snapshots(PyTypeObject* type);

/// HardwareDesign.cell_types(): every accepted cell type name with its kind, pins (name,
/// direction, role) and parameters, from the kinds' own registrations.
PyObject* design_cell_types(PyObject* type, PyObject* unused);

/// A new, empty Ports object bound to `design`, with numpy's copyto at hand.
py::object new_ports(py::handle design, py::handle numpy);
/// The text forms: file, cell and net counts and clock of a design; the ports of a Ports.
PyObject* design_repr(PyObject* self);
PyObject* ports_repr(PyObject* self);

/// HardwareDesign.run: per-cycle inputs applied over many clock cycles, outputs sampled after each.
PyObject* design_run(PyObject* self, PyObject* args, PyObject* kwargs);

/// Unlinks a ports object from its design, so that a failed construction leaves no cycle.
void detach_ports(py::handle ports);
/// Binds one top-level port: clock and reset from its configuration, shape and zero array.
void bind_port(Design& design, py::handle ports, const std::string& name,
               const PortConfigObject* config, py::handle numpy);

// Argument conversion. Every failure names the argument: "argument '{name}': ...".

/// Keeps the pending Python error aside for its lifetime and puts it back at the end, so that
/// code which must not disturb it (the diagnostic sink) can still call into Python.
class PendingError {
 public:
  PendingError();
  ~PendingError();
  PendingError(const PendingError&) = delete;
  PendingError& operator=(const PendingError&) = delete;

 private:
  PyObject* error_;
};

/// Adds `note` to the pending exception where Python has exception notes (3.11 on).
void add_note(const std::string& note);
/// Notes on a failed construction: the file concerned, and for unsupported cells every cell
/// type of the netlist that no kind simulates, with the way to get cells that one does.
void note_construction_error(const SimError& error, const std::string& netlist_path,
                             const std::optional<std::string>& torder_path,
                             const CellMapping* cell_mapping);

/// Re-raises the pending Python error, same type, its message prefixed with the argument name.
[[noreturn]] void reraise_for_argument(const char* argument);
/// A non-negative integer that fits 64 bits (anything with __index__, bool included).
std::uint64_t to_index(PyObject* value, const char* argument);
/// An integer from 0 to 255.
std::uint8_t to_small_int(PyObject* value, const char* argument);
/// A Python bool or a NumPy boolean scalar; integers are refused.
bool to_flag(PyObject* value, const char* argument);
/// A str, as UTF-8.
std::string to_str(PyObject* value, const char* argument);
/// None, or a str.
std::optional<std::string> to_optional_str(PyObject* value, const char* argument);
/// A shape: a tuple of exactly two indexes.
std::pair<std::uint64_t, std::uint64_t> to_shape(PyObject* value, const char* argument);
/// The name of an object's type, for messages.
std::string type_name(PyObject* value);

/// The paths of a `liberty` argument: one path (str or path-like) or a sequence of them.
std::vector<std::string> liberty_paths(PyObject* value);
/// The library of a `liberty` argument, read once per file version.
std::shared_ptr<const CellLibrary> load_liberty(PyObject* value);
/// Adds `_liberty_cells` (public as vexolin.liberty.liberty_cells) to the module.
void add_liberty_functions(py::module_ module);

/// Adds `_Lanes` (the lane designs behind vexolin.lanes) to the module.
void add_lane_type(py::module_ module);

/// Raises a core error: its own text, as `fallback` unless the kind has its own exception.
[[noreturn]] void raise_core(const SimError& error, PyObject* fallback = PyExc_RuntimeError);

/// Runs an entry point's body, turning every C++ exception into the pending Python error.
template <class F>
auto guarded(F&& body, decltype(body()) failure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return failure;
}

}  // namespace vexolin::python
