// HardwareDesign's snapshots (the core's saved state with copies of the port arrays) and its
// copies: copy.copy, copy.deepcopy and pickle build the design again from its files and put the
// state back.
#include <string>

#include "binding.h"

namespace vexolin::python {

namespace {

DesignObject* as_design(PyObject* self) {
  return reinterpret_cast<DesignObject*>(self);
}

// PyCapsule_GetPointer checks this name, so a capsule made under any other name is refused with an
// exception.
constexpr const char* kCapsuleName = "vexolin.DesignState";

// Destructor of the capsule: it owns the DesignState and deletes it when the capsule is freed.
void free_state(PyObject* capsule) {
  delete static_cast<DesignState*>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

/// The dict of the design's Ports object, or null if `ports` was replaced by something else.
PyObject* port_arrays(PyObject* self) {
  // Borrowed reference from the instance dict, or null when "ports" is absent.
  PyObject* ports = PyDict_GetItemString(as_design(self)->dict, "ports");
  // If "ports" was replaced by something of another type, snapshots carry no arrays and restores
  // put none back.
  if (!ports || !PyObject_TypeCheck(ports, ports_type)) return nullptr;
  return reinterpret_cast<PortsObject*>(ports)->dict;
}

/// Copies of the port arrays, by port name.
py::dict copy_port_arrays(PyObject* self) {
  py::dict copies;
  if (PyObject* arrays = port_arrays(self)) {
    for (auto [name, array] : py::reinterpret_borrow<py::dict>(arrays)) {
      // Each array is copied, so later writes to the ports do not change what the snapshot holds.
      copies[name] = array.attr("copy")();
    }
  }
  return copies;
}

/// Puts saved values into the port arrays: into the array itself where shape and dtype agree,
/// so that references the user holds see them, else as a new copy in its place.
void put_port_arrays(PyObject* self, py::handle saved) {
  PyObject* arrays = port_arrays(self);
  if (!arrays || !PyDict_Check(saved.ptr())) return;
  py::module_ numpy = py::module_::import("numpy");
  for (auto [name, value] : py::reinterpret_borrow<py::dict>(saved)) {
    // A null result with no error means the saved name is not a port here; a null result with an
    // error set is raised.
    PyObject* target = PyDict_GetItemWithError(arrays, name.ptr());
    if (!target) {
      if (PyErr_Occurred()) throw_current();
      continue;  // not a port of this design: nothing to put it in
    }
    py::handle current(target);
    const bool fits = py::isinstance(current, numpy.attr("ndarray")) &&
                      current.attr("shape").equal(value.attr("shape")) &&
                      current.attr("dtype").equal(value.attr("dtype"));
    if (fits) {
      // Writing in place keeps the user's references to the array showing the restored values.
      // Otherwise the entry is replaced by a copy, so the snapshot's own array is never shared
      // with the design.
      numpy.attr("copyto")(current, value);
    } else if (PyDict_SetItem(arrays, name.ptr(), value.attr("copy")().ptr()) != 0) {
      throw_current();
    }
  }
}

/// Raises a failed restore: ValueError for a state of another design, the core's own otherwise.
[[noreturn]] void raise_restore_error(const SimError& error) {
  // A state taken from another design is a ValueError; every other failure is raised by
  // raise_core.
  if (error.variant() == SimError::Variant::StateMismatch) {
    throw_error(PyExc_ValueError, error.display());
  }
  raise_core(error);
}

PyObject* design_snapshot(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        py::object capsule;
        std::uint64_t time = 0;
        {
          SharedAccess access(as_design(self)->access);
          const Design& design = *as_design(self)->design;
          // The unique_ptr owns the state until PyCapsule_New succeeds. Only after that is it
          // released to the capsule, whose free_state then owns it, so a failed capsule does not
          // leak the state.
          auto state = std::make_unique<DesignState>(design.save_state());
          capsule = py::reinterpret_steal<py::object>(
              PyCapsule_New(state.get(), kCapsuleName, free_state));
          if (!capsule) throw_current();
          state.release();
          // The time is read under the same lock as the state, so the two always match.
          time = design.time();
        }
        py::object snapshot = py::module_::import("vexolin.snapshot").attr("Snapshot");
        // The arrays are copied after the lock is released.
        return snapshot(capsule, copy_port_arrays(self), py::int_(time)).release().ptr();
      },
      nullptr);
}

PyObject* design_restore(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* const keywords[] = {"snapshot", nullptr};
        PyObject* snapshot = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:restore", const_cast<char**>(keywords),
                                         &snapshot)) {
          throw_current();
        }
        py::object type = py::module_::import("vexolin.snapshot").attr("Snapshot");
        // The type is checked first, so that reading _state from an arbitrary object cannot give a
        // misleading error.
        if (!py::isinstance(snapshot, type)) {
          throw_error(PyExc_TypeError,
                      "argument 'snapshot': expected Snapshot, got " + type_name(snapshot));
        }
        py::handle held(snapshot);
        auto* state = static_cast<DesignState*>(
            PyCapsule_GetPointer(held.attr("_state").ptr(), kCapsuleName));
        if (!state) throw_current();
        {
          ExclusiveAccess access(as_design(self)->access);
          // The core state is restored first, and the arrays only after it succeeds. A refused
          // restore therefore leaves the port arrays untouched.
          const Status restored = as_design(self)->design->restore_state(*state);
          if (!restored) raise_restore_error(restored.error());
        }
        put_port_arrays(self, held.attr("_arrays"));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_reduce(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* recipe = as_design(self)->recipe;
        // Without a recipe there is nothing to rebuild the design from, so copy.copy,
        // copy.deepcopy and pickle all fail here with TypeError.
        if (!recipe) throw_error(PyExc_TypeError, "this design cannot be copied");
        py::bytes state;
        {
          SharedAccess access(as_design(self)->access);
          // The saved state is encoded as bytes while shared access is held, so that it can be
          // pickled.
          state = py::bytes(encode_state(as_design(self)->design->save_state()));
        }
        py::object rebuild =
            py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self))).attr("_rebuild");
        // pickle and copy call type(self)._rebuild with the recipe as its argument tuple, then
        // call __setstate__ with the pair (state bytes, array copies).
        return py::make_tuple(rebuild, py::handle(recipe),
                              py::make_tuple(state, copy_port_arrays(self)))
            .release()
            .ptr();
      },
      nullptr);
}

PyObject* design_setstate(PyObject* self, PyObject* args) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* bytes = nullptr;
        PyObject* arrays = nullptr;
        // "(SO!)" takes a single argument: a tuple of bytes and a dict, the pair that __reduce__
        // builds.
        if (!PyArg_ParseTuple(args, "(SO!):__setstate__", &bytes, &PyDict_Type, &arrays)) {
          throw_current();
        }
        auto state = decode_state(
            std::string_view(PyBytes_AS_STRING(bytes), std::size_t(PyBytes_GET_SIZE(bytes))));
        // A state that cannot be decoded is raised the same way as a failed restore.
        if (!state) raise_restore_error(state.error());
        {
          ExclusiveAccess access(as_design(self)->access);
          // The decoded state is handed over by move to restore_foreign_state.
          const Status restored = as_design(self)->design->restore_foreign_state(std::move(*state));
          if (!restored) raise_restore_error(restored.error());
        }
        put_port_arrays(self, arrays);
        Py_RETURN_NONE;
      },
      nullptr);
}

PyMethodDef methods[] = {
    {"snapshot", design_snapshot, METH_NOARGS,
     "snapshot($self)\n--\n\n"
     "The whole simulation state in memory: nets, stuck flags, toggle counters, flip-flop "
     "states, time with timescale and clock period, and the port arrays' values."},
    {"restore", keyword_method(design_restore), METH_VARARGS | METH_KEYWORDS,
     "restore($self, snapshot)\n--\n\n"
     "Puts back a snapshot of this design, taken at any earlier point; refused while an activity "
     "recording or trace is open."},
    {"__reduce__", design_reduce, METH_NOARGS, nullptr},
    {"__setstate__", design_setstate, METH_VARARGS, nullptr},
};

}  // namespace

void add_snapshots(PyTypeObject* type) {
  add_to_type(type, methods);
}

}  // namespace vexolin::python
