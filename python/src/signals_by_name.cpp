// HardwareDesign's named signals: their list, their nets, reading and sticking them by name. The
// names are looked up in the table the core built when the design was read.
#include <string>
#include <vector>

#include "binding.h"

namespace vexolin::python {

namespace {

DesignObject* as_design(PyObject* self) {
  return reinterpret_cast<DesignObject*>(self);
}

using KeywordList = const char* const[];

/// KeyError with the core's text, and a note naming the closest signal names if there are any.
[[noreturn]] void raise_missing(const Design& design, const SimError& error,
                                const std::string& name) {
  // Only a missing signal becomes a KeyError with suggestions; every other core error is raised by
  // raise_core unchanged.
  if (error.variant() != SimError::Variant::MissingSignal) raise_core(error);
  py::list names;
  // Every signal name is a candidate, and difflib returns at most three of them, best first. For
  // example, "u_core.cnt" can bring up "u_core.count".
  for (const SignalInfo& signal : design.signals()) names.append(py::str(signal.name));
  py::object close = py::module_::import("difflib").attr("get_close_matches")(name, names, 3);
  const std::string note =
      py::len(close) > 0
          ? "close matches: " + std::string(py::str(", ").attr("join")(close).cast<std::string>())
          : "";
  // The KeyError is made the pending exception before the note is added to it, and throw_current
  // then hands that exception on to guarded.
  PyErr_SetString(PyExc_KeyError, error.display().c_str());
  if (!note.empty()) add_note(note);
  throw_current();
}

// Returns the signal's nets, least significant first. A name the core does not know raises
// KeyError through raise_missing, so this function only returns on success.
std::vector<NetId> signal_nets(const Design& design, const std::string& name) {
  auto nets = design.signal_nets(name);
  if (!nets) raise_missing(design, nets.error(), name);
  return std::move(nets).value();
}

/// The bits as a non-negative int, bit 0 least significant.
py::object bits_to_int(const BitVec& bits) {
  // Up to 64 bits fit a u64 directly. Wider values are packed into little-endian bytes: 70 bits
  // take 9 bytes, and bit 65 sets bit 1 of bytes[8].
  if (bits.size() <= 64) return py::int_(bits_to_u64(bits));
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) bytes[i / 8] = char(bytes[i / 8] | (1 << (i % 8)));
  }
  // int.from_bytes is called on the int type itself. Because it is unsigned by default, the result
  // is never negative.
  return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyLong_Type))
      .attr("from_bytes")(py::bytes(bytes), "little");
}

/// An int from 0 to 2**width - 1 as `width` bits, least significant first.
BitVec int_to_bits(PyObject* value, std::size_t width, const std::string& name) {
  // PyNumber_Index accepts ints and objects with __index__. On failure, the pending error is
  // re-raised for the argument 'value'.
  py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value));
  if (!number) reraise_for_argument("value");
  // The sign is tested on its own because bit_length ignores it: -5 has bit_length 3 and would
  // otherwise pass a width-4 test.
  const bool negative = PyObject_RichCompareBool(number.ptr(), py::int_(0).ptr(), Py_LT) == 1;
  const std::size_t length = number.attr("bit_length")().cast<std::size_t>();
  // With width 4, the value 15 (bit_length 4) fits and 16 (bit_length 5) raises ValueError. With
  // width 0, only 0 fits.
  if (negative || length > width) {
    throw_error(PyExc_ValueError, "argument 'value': " + std::string(py::str(number)) +
                                      " does not fit the " + std::to_string(width) +
                                      " bit(s) of signal `" + name + "`");
  }
  // The width check above means to_bytes with ceil(width / 8) bytes cannot overflow. Width 0 gives
  // no bytes, and the loop below then does nothing.
  const py::bytes packed = number.attr("to_bytes")((width + 7) / 8, "little");
  const std::string bytes = packed;
  BitVec bits(width);
  // Bit i is taken from byte i / 8 at position i % 8, so bit 0 is the least significant bit of the
  // first byte.
  for (std::size_t i = 0; i < width; ++i) bits[i] = Bit((bytes[i / 8] >> (i % 8)) & 1);
  return bits;
}

PyObject* design_signals(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        // Shared access is held for the whole loop, so the list comes from one consistent view of
        // the design.
        SharedAccess access(as_design(self)->access);
        py::object signal = py::module_::import("vexolin.signals").attr("Signal");
        py::list out;
        for (const SignalInfo& info : as_design(self)->design->signals()) {
          out.append(signal(py::str(info.name), py::str(info.scope), py::int_(info.width)));
        }
        return out.release().ptr();
      },
      nullptr);
}

PyObject* design_nets(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"name", nullptr};
        PyObject* name = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:nets", const_cast<char**>(keywords),
                                         &name)) {
          throw_current();
        }
        // The name is converted before the lock is taken, so a non-str name fails without holding
        // the design.
        const std::string text = to_str(name, "name");
        SharedAccess access(as_design(self)->access);
        py::list out;
        for (const NetId net : signal_nets(*as_design(self)->design, text)) {
          out.append(py::int_(net));
        }
        return out.release().ptr();
      },
      nullptr);
}

// Reads the value in one call under shared access. A name that is not found gets the same KeyError
// with suggestions as nets().
PyObject* design_read(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"name", nullptr};
        PyObject* name = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:read", const_cast<char**>(keywords),
                                         &name)) {
          throw_current();
        }
        const std::string text = to_str(name, "name");
        SharedAccess access(as_design(self)->access);
        const Design& design = *as_design(self)->design;
        auto bits = design.signal_value(text);
        if (!bits) raise_missing(design, bits.error(), text);
        return bits_to_int(*bits).release().ptr();
      },
      nullptr);
}

PyObject* design_stick(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"name", "value", nullptr};
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:stick", const_cast<char**>(keywords),
                                         &name, &value)) {
          throw_current();
        }
        const std::string text = to_str(name, "name");
        // Exclusive access covers the width lookup, the value check and the stick itself.
        ExclusiveAccess access(as_design(self)->access);
        Design& design = *as_design(self)->design;
        // The width comes from the signal's net count, so a missing name raises KeyError with
        // suggestions before the value is looked at. int_to_bits can then reject a value that does
        // not fit before the core is called.
        const std::size_t width = signal_nets(design, text).size();
        const Status stuck = design.stick_named(text, int_to_bits(value, width, text));
        // A refusal from stick_named is raised as ValueError when raise_core maps it.
        if (!stuck) raise_core(stuck.error(), PyExc_ValueError);
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_unstick(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"name", nullptr};
        PyObject* name = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:unstick", const_cast<char**>(keywords),
                                         &name)) {
          throw_current();
        }
        const std::string text = to_str(name, "name");
        ExclusiveAccess access(as_design(self)->access);
        Design& design = *as_design(self)->design;
        const Status released = design.unstick_named(text);
        // Errors from unstick_named go through raise_missing, so an unknown name is a KeyError and
        // any other error is raised by raise_core.
        if (!released) raise_missing(design, released.error(), text);
        Py_RETURN_NONE;
      },
      nullptr);
}

// Each docstring opens with "name($self, ...)\n--\n\n", the form CPython reads as the method's
// text signature.
PyMethodDef methods[] = {
    {"signals", design_signals, METH_NOARGS,
     "signals($self)\n--\n\n"
     "Every named signal once, in netlist order, as vexolin.signals.Signal(name, scope, width)."},
    {"nets", keyword_method(design_nets), METH_VARARGS | METH_KEYWORDS,
     "nets($self, name)\n--\n\n"
     "The net ids of a signal, least significant first: a name as signals() lists it "
     "(\"u_core.count\") or one bit of it (\"u_core.count[3]\", Verilog's numbering)."},
    {"read", keyword_method(design_read), METH_VARARGS | METH_KEYWORDS,
     "read($self, name)\n--\n\n"
     "The current value of any signal (or one bit of it) as a non-negative int, of any width."},
    {"stick", keyword_method(design_stick), METH_VARARGS | METH_KEYWORDS,
     "stick($self, name, value)\n--\n\n"
     "Forces every bit of a signal to its bit of `value` (0 to 2**width - 1) at once, without "
     "counting toggles, until unstick(name) or reset()."},
    {"unstick", keyword_method(design_unstick), METH_VARARGS | METH_KEYWORDS,
     "unstick($self, name)\n--\n\n"
     "Releases every bit of a signal; each keeps its value until something drives it."},
};

}  // namespace

void add_signals_by_name(PyTypeObject* type) {
  add_to_type(type, methods);
}

}  // namespace vexolin::python
