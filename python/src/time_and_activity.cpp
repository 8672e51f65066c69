// HardwareDesign's simulated time, switching-activity recording and waveform tracing. The
// recording objects, the SAIF and VCD writers and the replay are Python modules of the package;
// the methods here convert arguments and reach the core.
#include <string>
#include <vector>

#include "binding.h"
#include "sim_time.h"

namespace vexolin::python {

namespace {

DesignObject* as_design(PyObject* self) {
  return reinterpret_cast<DesignObject*>(self);
}

// Turns a failed Status into the core's exception; a successful Status passes through.
void check(const Status& status) {
  if (!status) raise_core(status.error());
}

using KeywordList = const char* const[];

// ---------------------------------------------------------------------------------------------
// Time

PyObject* get_time(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        return py::int_(as_design(self)->design->time()).release().ptr();
      },
      nullptr);
}

PyObject* get_clock_period(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        // The period is shown as text with a unit, in the same form the setter accepts.
        return py::str(format_duration(as_design(self)->design->clock_period())).release().ptr();
      },
      nullptr);
}

int set_clock_period(PyObject* self, PyObject* value, void*) {
  return guarded(
      [&]() -> int {
        // A null value means the attribute is being deleted. guarded turns the exception into the
        // -1 that the setter protocol expects, and 0 means the value was set.
        if (!value) throw_error(PyExc_AttributeError, "clock_period cannot be deleted");
        ExclusiveAccess access(as_design(self)->access);
        // Parsing happens inside exclusive access. Parse errors and refusals from set_clock_period
        // are both raised as core errors.
        auto period = parse_duration(to_str(value, "clock_period"));
        if (!period) raise_core(period.error());
        check(as_design(self)->design->set_clock_period(*period));
        return 0;
      },
      -1);
}

PyObject* get_timescale(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        return py::str(format_duration(as_design(self)->design->timescale())).release().ptr();
      },
      nullptr);
}

int set_timescale(PyObject* self, PyObject* value, void*) {
  return guarded(
      [&]() -> int {
        if (!value) throw_error(PyExc_AttributeError, "timescale cannot be deleted");
        ExclusiveAccess access(as_design(self)->access);
        // Timescales have their own parser, distinct from the one used for durations.
        auto timescale = parse_timescale(to_str(value, "timescale"));
        if (!timescale) raise_core(timescale.error());
        check(as_design(self)->design->set_timescale(*timescale));
        return 0;
      },
      -1);
}

PyObject* design_advance(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"duration", nullptr};
        PyObject* duration = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:advance", const_cast<char**>(keywords),
                                         &duration)) {
          throw_current();
        }
        ExclusiveAccess access(as_design(self)->access);
        Design& design = *as_design(self)->design;
        std::uint64_t units = 0;
        if (PyUnicode_Check(duration)) {
          auto fs = parse_duration(to_str(duration, "duration"));
          if (!fs) raise_core(fs.error());
          // The parsed duration and the timescale share one unit. With a 10ps timescale, "30ps"
          // gives 3 units and "25ps" raises ValueError.
          if (*fs % design.timescale() != 0) {
            throw_error(PyExc_ValueError, "Duration `" + to_str(duration, "duration") +
                                              "` is not a whole number of timescale units (" +
                                              format_duration(design.timescale()) + ")");
          }
          units = *fs / design.timescale();
        } else {
          // Anything that is not a str is taken as a count of timescale units through to_index.
          units = to_index(duration, "duration");
        }
        check(design.advance(units));
        Py_RETURN_NONE;
      },
      nullptr);
}

// ---------------------------------------------------------------------------------------------
// Recording and tracing, as the package's Python modules use them

py::object uint64_array(const std::vector<std::uint64_t>& values) {
  py::module_ numpy = py::module_::import("numpy");
  // The raw bytes are in native byte order. frombuffer over bytes gives a read-only view, so
  // copy() makes an owned, writable array.
  py::bytes raw(reinterpret_cast<const char*>(values.data()),
                values.size() * sizeof(std::uint64_t));
  return numpy.attr("frombuffer")(raw, py::arg("dtype") = numpy.attr("uint64")).attr("copy")();
}

PyObject* design_activity_start(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->start_recording());
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_activity_figures(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"stop", nullptr};
        PyObject* stop_arg = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:_activity_figures",
                                         const_cast<char**>(keywords), &stop_arg)) {
          throw_current();
        }
        // stop defaults to false. With stop true, the recording ends and its final figures are
        // returned; otherwise the current figures are read while recording goes on.
        const bool stop = stop_arg ? to_flag(stop_arg, "stop") : false;
        ExclusiveAccess access(as_design(self)->access);
        Design& design = *as_design(self)->design;
        // Both calls return the same figures type, or an error that is raised below.
        auto figures = stop ? design.stop_recording() : design.recording_figures();
        if (!figures) raise_core(figures.error());
        // The dict has keys start, end, t1, tc and ig. The last three are arrays from
        // uint64_array.
        py::dict result;
        result["start"] = py::int_(figures->start);
        result["end"] = py::int_(figures->end);
        result["t1"] = uint64_array(figures->t1);
        result["tc"] = uint64_array(figures->tc);
        result["ig"] = uint64_array(figures->ig);
        return result.release().ptr();
      },
      nullptr);
}

PyObject* design_recording(PyObject* self, void*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        return PyBool_FromLong(as_design(self)->design->recording());
      },
      nullptr);
}

PyObject* design_trace_start(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static KeywordList keywords = {"path", "header", "variables", nullptr};
        PyObject* path = nullptr;
        PyObject* header = nullptr;
        PyObject* variables = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:_trace_start",
                                         const_cast<char**>(keywords), &path, &header,
                                         &variables)) {
          throw_current();
        }
        std::vector<TraceVar> vars;
        // Each item of variables is indexed as a pair: pair[0] is the code text and pair[1] is an
        // iterable of net ids.
        for (py::handle item : py::reinterpret_borrow<py::iterable>(variables)) {
          py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
          TraceVar var;
          var.code = to_str(pair[0].ptr(), "variables");
          for (py::handle net : py::reinterpret_borrow<py::iterable>(pair[1])) {
            const std::uint64_t id = to_index(net.ptr(), "variables");
            // Ids above 32 bits are raised as missing nets before the cast to NetId, so they
            // cannot wrap to a small id.
            if (id > 0xffffffffu) raise_core(SimError::missing_net(id));
            var.nets.push_back(static_cast<NetId>(id));
          }
          vars.push_back(std::move(var));
        }
        // All arguments are converted before exclusive access is taken.
        const std::string path_text = to_str(path, "path");
        const std::string header_text = to_str(header, "header");
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->start_trace(path_text, header_text, std::move(vars)));
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_trace_stop(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        ExclusiveAccess access(as_design(self)->access);
        check(as_design(self)->design->stop_trace());
        Py_RETURN_NONE;
      },
      nullptr);
}

PyObject* design_named_nets(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        py::list result;
        // Each entry becomes a tuple of (scope names as a tuple, name, list of net ids).
        for (const auto& [id, nets] : as_design(self)->design->wrapper().nets()) {
          py::list scope;
          for (const std::string& s : id.scope) scope.append(py::str(s));
          py::list ids;
          for (const NetId n : nets) ids.append(py::int_(n));
          result.append(py::make_tuple(py::tuple(scope), py::str(id.name), ids));
        }
        return result.release().ptr();
      },
      nullptr);
}

PyObject* design_source(PyObject* self, PyObject*) {
  return guarded(
      [&]() -> PyObject* {
        SharedAccess access(as_design(self)->access);
        const Design& design = *as_design(self)->design;
        // An empty source path is returned as None.
        py::object path = design.source_path().empty() ? py::object(py::none())
                                                       : py::object(py::str(design.source_path()));
        return py::make_tuple(path, py::str(design.wrapper().top()),
                              py::int_(design.store().net_count()))
            .release()
            .ptr();
      },
      nullptr);
}

PyObject* design_drive(PyObject* self, PyObject* args) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* nets = nullptr;
        PyObject* value = nullptr;
        if (!PyArg_ParseTuple(args, "OO:_drive", &nets, &value)) throw_current();
        // Bits beyond the value's own are 0; the value is a Python int of any size.
        py::int_ number = py::reinterpret_borrow<py::int_>(value);
        // Negative values are refused here, because the unsigned to_bytes below would only fail
        // with an OverflowError.
        if (PyObject_RichCompareBool(value, py::int_(0).ptr(), Py_LT) == 1) {
          throw_error(PyExc_ValueError, "argument 'value': must not be negative");
        }
        std::vector<NetId> ids;
        for (py::handle net : py::reinterpret_borrow<py::iterable>(nets)) {
          ids.push_back(static_cast<NetId>(to_index(net.ptr(), "nets")));
        }
        // One byte per eight nets, rounded up. With 10 nets, to_bytes(2) is used, and a value such
        // as 70000, which needs 3 bytes, raises ValueError.
        const std::size_t bytes = (ids.size() + 7) / 8;
        py::bytes packed;
        try {
          packed = number.attr("to_bytes")(bytes, "little");
        } catch (py::error_already_set&) {
          throw_error(PyExc_ValueError, "argument 'value': wider than the nets");
        }
        const std::string raw = packed;
        ExclusiveAccess access(as_design(self)->access);
        Design& design = *as_design(self)->design;
        // Every id is checked before any net is set, so one bad id leaves all the nets unchanged.
        for (const NetId n : ids) {
          if (n >= design.nets().net_count()) raise_core(SimError::missing_net(n));
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
          // Net ids[i] gets bit i of the value, taken from byte i / 8 at position i % 8.
          design.nets().set(ids[i], Bit((static_cast<unsigned char>(raw[i / 8]) >> (i % 8)) & 1));
        }
        Py_RETURN_NONE;
      },
      nullptr);
}

// The user-facing context managers and the replay live in Python modules of the package.
PyObject* delegate(const char* module, const char* function, PyObject* self, PyObject* args,
                   PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        py::object target = py::module_::import(module).attr(function);
        // The forwarded tuple is (self, *args). The keyword dict is passed on as it is, and a null
        // dict means no keywords.
        py::tuple forwarded(PyTuple_GET_SIZE(args) + 1);
        forwarded[0] = py::reinterpret_borrow<py::object>(self);
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
          forwarded[static_cast<std::size_t>(i + 1)] =
              py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(args, i));
        }
        PyObject* result = PyObject_Call(target.ptr(), forwarded.ptr(), kwargs);
        // An error raised by the Python function stays pending and is carried out through guarded.
        if (!result) throw_current();
        return result;
      },
      nullptr);
}

PyObject* design_activity(PyObject* self, PyObject* args, PyObject* kwargs) {
  return delegate("vexolin.recording", "Activity", self, args, kwargs);
}

PyObject* design_trace(PyObject* self, PyObject* args, PyObject* kwargs) {
  return delegate("vexolin.vcd", "Trace", self, args, kwargs);
}

PyObject* design_replay_vcd(PyObject* self, PyObject* args, PyObject* kwargs) {
  return delegate("vexolin.replay", "replay_vcd", self, args, kwargs);
}

PyMethodDef methods[] = {
    {"advance", keyword_method(design_advance), METH_VARARGS | METH_KEYWORDS,
     "advance($self, duration)\n--\n\n"
     "Lets time pass with every net holding its value: a duration with a unit (\"5ns\") or a "
     "number of timescale units."},
    {"activity", keyword_method(design_activity), METH_VARARGS | METH_KEYWORDS,
     "activity($self)\n--\n\n"
     "A context manager that records switching activity while it is open (vexolin.recording)."},
    {"trace", keyword_method(design_trace), METH_VARARGS | METH_KEYWORDS,
     "trace($self, path, signals=None)\n--\n\n"
     "A context manager that writes a VCD file of the chosen signals while it is open."},
    {"replay_vcd", keyword_method(design_replay_vcd), METH_VARARGS | METH_KEYWORDS,
     "replay_vcd($self, path, scope, start=None, end=None, progress=False)\n--\n\n"
     "Drives the input ports from the signals of the instance at `scope` in a VCD file."},
    {"_activity_start", design_activity_start, METH_NOARGS, nullptr},
    {"_activity_figures", keyword_method(design_activity_figures), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"_trace_start", keyword_method(design_trace_start), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"_trace_stop", design_trace_stop, METH_NOARGS, nullptr},
    {"_named_nets", design_named_nets, METH_NOARGS, nullptr},
    {"_source", design_source, METH_NOARGS, nullptr},
    {"_drive", design_drive, METH_VARARGS, nullptr},
};

// time and recording have no setter, so they are read-only. clock_period and timescale are read as
// text and set from text.
PyGetSetDef members[] = {
    {"time", get_time, nullptr, "The current simulated time, in units of `timescale`.", nullptr},
    {"clock_period", get_clock_period, set_clock_period,
     "The period of one eval_clocked cycle, with a unit (\"10ns\" by default).", nullptr},
    {"timescale", get_timescale, set_timescale,
     "The unit that `time` counts in (\"1ps\" by default): 1, 10 or 100 of fs, ps, ns, us, ms "
     "or s.",
     nullptr},
    {"recording", design_recording, nullptr, "Whether switching activity is being recorded.",
     nullptr},
};

}  // namespace

void add_time_and_activity(PyTypeObject* type) {
  add_to_type(type, methods, members);
}

}  // namespace vexolin::python
