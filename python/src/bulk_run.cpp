// HardwareDesign.run: many clock cycles of per-cycle inputs and outputs in one call, so that a
// testbench pays the Python cost of a port access once per run rather than once per cycle.
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "port_io.h"

namespace vexolin::python {

namespace {

/// One port's rows: a C-contiguous (cycles, elements) array of the port's own dtype.
struct PortRows {
  const PortRecord* record;
  ItemType type;
  py::object rows;
  char* data;
  Py_ssize_t item_size;

  ElementRun row(std::uint64_t cycle) const {
    const std::size_t elements = static_cast<std::size_t>(record->elements);
    return {data + cycle * elements * static_cast<std::size_t>(item_size), item_size, elements};
  }
};

/// The record of the port named `name` (a str), or AttributeError as for a port access.
const PortRecord& port_record(PortTable& table, const std::string& name) {
  py::str exact(name);
  const PortRecord* record = table.find(exact.ptr());
  if (!record) throw_error(PyExc_AttributeError, "Port `" + name + "` doesn't exist");
  return *record;
}

/// A (cycles, elements) array of the port's dtype, zero-filled, with direct access to its rows.
PortRows make_rows(const PortRecord& record, std::uint64_t cycles, py::handle numpy) {
  const std::string name = py::str(record.name);
  const std::string dtype = py::str(py::handle(record.dtype).attr("str"));
  const std::optional<ItemType> type = item_type(dtype);
  if (!type) throw_error(PyExc_ValueError, "Unsupported item type: " + dtype);
  // A port without nets has width 0, as a port access refuses it.
  if (!record.has_nets || record.width == 0) {
    throw_error(PyExc_ValueError, "Port `" + name + "` has no bits");
  }
  py::object rows = numpy.attr("zeros")(py::make_tuple(cycles, record.elements),
                                        py::arg("dtype") = py::handle(record.dtype));
  Py_buffer view{};
  if (PyObject_GetBuffer(rows.ptr(), &view, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) {
    throw_current();
  }
  char* data = static_cast<char*>(view.buf);
  const Py_ssize_t item_size = view.itemsize;
  PyBuffer_Release(&view);  // the array owns the memory, and nothing resizes it meanwhile
  return {&record, *type, std::move(rows), data, item_size};
}

/// Refuses integers that do not fit the port's item type (0 and 1 for booleans).
void check_range(py::handle array, const PortRecord& record, const ItemType& type,
                 const std::string& name, py::handle numpy) {
  const bool boolean = type.kind == ItemKind::Bool;
  py::object info = numpy.attr("iinfo")(boolean ? py::str("uint8") : py::handle(record.dtype));
  py::int_ low = boolean ? py::int_(0) : py::int_(info.attr("min"));
  py::int_ high = boolean ? py::int_(1) : py::int_(info.attr("max"));
  // Python integers compare exactly whatever the two integer types.
  py::int_ smallest(array.attr("min")());
  py::int_ largest(array.attr("max")());
  if (smallest < low || largest > high) {
    throw_error(PyExc_ValueError, "Input `" + name + "` holds values outside " +
                                      std::string(py::str(low)) + " to " +
                                      std::string(py::str(high)) + ", the range of its port");
  }
}

/// The input's values as rows of the port: the first axis is the cycle, and each cycle's value
/// is whatever numpy.copyto accepts for the port's array (a scalar or one row of elements).
PortRows input_rows(const PortRecord& record, PyObject* values, std::uint64_t& cycles,
                    bool& cycles_known, py::handle numpy) {
  const std::string name = py::str(record.name);
  py::object array = numpy.attr("asarray")(py::handle(values));
  const py::tuple shape = array.attr("shape");
  if (shape.empty()) {
    throw_error(PyExc_ValueError,
                "Input `" + name + "` needs one value per cycle along its first axis");
  }
  const auto length = shape[0].cast<std::uint64_t>();
  if (cycles_known && length != cycles) {
    throw_error(PyExc_ValueError, "Input `" + name + "` has " + std::to_string(length) +
                                      " cycles, expected " + std::to_string(cycles));
  }
  cycles = length;
  cycles_known = true;
  if (shape.size() == 1) array = array.attr("reshape")(length, 1);  // one value per cycle
  PortRows rows = make_rows(record, cycles, numpy);
  // Integers go into integer and boolean ports whenever they fit, whatever their own integer
  // type: stimulus made by numpy (int64 by default) would otherwise need a cast per port.
  // Everything else is converted as an assignment converts it, by copyto's same-kind rule.
  const std::string value_kind = py::str(array.attr("dtype").attr("kind"));
  const bool integers = value_kind == "i" || value_kind == "u" || value_kind == "b";
  const bool filled = py::int_(array.attr("size")).cast<std::uint64_t>() > 0;
  if (integers && !rows.type.view) {
    if (filled) check_range(array, record, rows.type, name, numpy);
    numpy.attr("copyto")(rows.rows, array, py::arg("casting") = "unsafe");
  } else {
    numpy.attr("copyto")(rows.rows, array);
  }
  return rows;
}

void check_not_clock(const Design& design, const PortRecord& record, const std::string& name) {
  const auto& clock = design.clock();
  if (clock && record.has_nets && record.nets.size() == 1 && record.nets[0] == clock->net) {
    throw_error(PyExc_ValueError, "Port `" + name + "` is the clock, which run drives itself");
  }
}

}  // namespace

PyObject* design_run(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* const keywords[] = {"inputs", "outputs", "cycles", nullptr};
        PyObject* inputs_arg = nullptr;
        PyObject* outputs_arg = Py_None;
        PyObject* cycles_arg = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:run", const_cast<char**>(keywords),
                                         &inputs_arg, &outputs_arg, &cycles_arg)) {
          throw_current();
        }
        auto* object = reinterpret_cast<DesignObject*>(self);
        Design& design = *object->design;
        PortTable empty;
        PortTable& table = object->port_table ? *object->port_table : empty;

        if (!PyDict_Check(inputs_arg)) {
          throw_error(PyExc_TypeError,
                      "argument 'inputs': expected dict, got " + type_name(inputs_arg));
        }
        if (PyUnicode_Check(outputs_arg)) {
          throw_error(PyExc_TypeError,
                      "argument 'outputs': expected a list of port names, got str");
        }
        std::uint64_t cycles = 0;
        bool cycles_known = cycles_arg != Py_None;
        if (cycles_known) cycles = to_index(cycles_arg, "cycles");
        if (!design.clock()) raise_core(SimError::missing_clock());

        py::module_ numpy = py::module_::import("numpy");
        // Every input is converted, and every output made, before the first cycle: a bad
        // argument leaves the design as it was.
        std::vector<PortRows> inputs;
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(inputs_arg, &position, &key, &value)) {
          const std::string name = to_str(key, "inputs");
          const PortRecord& record = port_record(table, name);
          if (!record.input)
            throw_error(PyExc_AttributeError, "Cannot set output port `" + name + "`");
          check_not_clock(design, record, name);
          inputs.push_back(input_rows(record, value, cycles, cycles_known, numpy));
        }
        if (!cycles_known) {
          throw_error(PyExc_ValueError, "run needs inputs or a number of cycles");
        }

        std::vector<const PortRecord*> chosen;
        if (outputs_arg == Py_None) {
          for (const PortRecord& record : table.records()) {
            if (!record.input) chosen.push_back(&record);
          }
        } else {
          py::iterator names = py::iter(py::handle(outputs_arg));
          for (py::handle name_object : names) {
            const std::string name = to_str(name_object.ptr(), "outputs");
            const PortRecord& record = port_record(table, name);
            if (record.input) {
              throw_error(PyExc_ValueError, "Port `" + name + "` is an input, not an output");
            }
            chosen.push_back(&record);
          }
        }
        std::vector<PortRows> outputs;
        for (const PortRecord* record : chosen)
          outputs.push_back(make_rows(*record, cycles, numpy));

        {
          ExclusiveAccess access(object->access);
          for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
            // Between cycles only, like eval_clocked: an interrupted run leaves whole cycles.
            if (cycle > 0 && PyErr_CheckSignals() != 0) throw_current();
            for (const PortRows& input : inputs) {
              drive_elements(design.nets(), input.record->nets, input.type, input.record->width,
                             input.row(cycle));
            }
            const Status clocked = design.eval_clocked(1);
            if (!clocked) raise_core(clocked.error());
            for (const PortRows& output : outputs) {
              read_elements(std::as_const(design).nets(), output.record->nets, output.type,
                            output.record->width, output.row(cycle));
            }
          }
        }

        py::dict result;
        for (PortRows& output : outputs) {
          result[py::handle(output.record->name)] = std::move(output.rows);
        }
        return result.release().ptr();
      },
      nullptr);
}

}  // namespace vexolin::python
