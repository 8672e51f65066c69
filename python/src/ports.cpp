// PortConfig, the Ports class and the conversion between NumPy arrays and port nets.
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "binding.h"
#include "port_io.h"

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
// Before Python 3.12 the Py_T_PYSSIZET and Py_READONLY names do not exist, so the older
// structmember.h names stand in for them and ports_members builds with either header.
#define Py_T_PYSSIZET T_PYSSIZET
#define Py_READONLY READONLY
#endif

namespace vexolin::python {

// Both are filled by create_port_types and stay null until it has run.
PyTypeObject* port_config_type = nullptr;
PyTypeObject* ports_type = nullptr;

namespace {

// ---------------------------------------------------------------------------------------------
// PortConfig

PortConfigObject* as_config(PyObject* self) {
  return reinterpret_cast<PortConfigObject*>(self);
}

// numpy.uint is the default item type of a port, both for a PortConfig whose dtype is None and for
// a port bound without any configuration.
py::object numpy_uint() {
  return py::module_::import("numpy").attr("uint");
}

// None becomes an empty optional, which leaves has_polarity false; bind_clock_reset then refuses a
// clock or reset port that has no polarity.
std::optional<std::uint8_t> to_polarity(PyObject* value) {
  if (value == Py_None) return std::nullopt;
  return to_small_int(value, "polarity");
}

// Every argument is converted before tp_alloc runs, so a conversion error raises before any object
// exists and nothing half-built is left behind. The nullptr after the lambda is the CPython
// failure return for tp_new.
PyObject* config_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded(
      [&]() -> PyObject* {
        static const char* const keywords[] = {"shape", "dtype",    "clock",
                                               "reset", "polarity", nullptr};
        PyObject* shape = nullptr;
        PyObject* dtype = Py_None;
        PyObject* clock = nullptr;
        PyObject* reset = nullptr;
        PyObject* polarity = Py_None;
        // Every argument is optional and borrowed. shape, clock and reset stay null when omitted,
        // while dtype and polarity default to None. The text after the colon names PortConfig in
        // argument errors.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOOO:PortConfig",
                                         const_cast<char**>(keywords), &shape, &dtype, &clock,
                                         &reset, &polarity)) {
          throw_current();
        }
        // An omitted shape gives (1, 1): one element of one row, which is the only first dimension
        // bind_port accepts.
        const auto shape_value =
            shape ? to_shape(shape, "shape") : std::pair<std::uint64_t, std::uint64_t>{1, 1};
        py::object dtype_value =
            dtype == Py_None ? numpy_uint() : py::reinterpret_borrow<py::object>(dtype);
        const bool clock_value = clock ? to_flag(clock, "clock") : false;
        const bool reset_value = reset ? to_flag(reset, "reset") : false;
        const std::optional<std::uint8_t> polarity_value = to_polarity(polarity);

        PyObject* self = type->tp_alloc(type, 0);
        if (!self) throw_current();
        PortConfigObject* config = as_config(self);
        config->shape_first = shape_value.first;
        config->shape_second = shape_value.second;
        // release hands the strong reference to the field, where config_clear and set_dtype later
        // drop it.
        config->dtype = dtype_value.release().ptr();
        config->clock = clock_value;
        config->reset = reset_value;
        config->has_polarity = polarity_value.has_value();
        config->polarity = polarity_value.value_or(0);
        return self;
      },
      nullptr);
}

// The type is visited because each heap-type instance holds a strong reference to its type, which
// config_dealloc drops.
int config_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_config(self)->dtype);
  return 0;
}

int config_clear(PyObject* self) {
  Py_CLEAR(as_config(self)->dtype);
  return 0;
}

// The type is saved first because self cannot be read after tp_free. Untracking comes before
// clearing so the collector never sees a half-cleared object, and the type is released last.
void config_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  config_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// Every setter first converts, then checks that no design constructor is reading the record,
// so that a failed write leaves the field as it was.
int setter(PyObject* self, PyObject* value, void (*store)(PortConfigObject*, PyObject*)) {
  // A null value is a deletion, which is refused with AttributeError. The store function does the
  // conversion and the check_writable test in that order. The -1 is the CPython failure return for
  // a setter.
  return guarded(
      [&]() -> int {
        if (!value) throw_error(PyExc_AttributeError, "can't delete attribute");
        store(as_config(self), value);
        return 0;
      },
      -1);
}

// readers counts the design constructors that are reading this record at the moment. Any count
// above zero blocks every write.
void check_writable(const PortConfigObject* config) {
  if (config->readers > 0) throw_error(PyExc_RuntimeError, "Already borrowed");
}

PyObject* get_shape(PyObject* self, void*) {
  const PortConfigObject* config = as_config(self);
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(config->shape_first),
                       static_cast<unsigned long long>(config->shape_second));
}

// The conversion runs before check_writable. A malformed shape therefore reports its conversion
// error even while the record is borrowed.
int set_shape(PyObject* self, PyObject* value, void*) {
  return setter(self, value, [](PortConfigObject* config, PyObject* v) {
    const auto shape = to_shape(v, "shape");
    check_writable(config);
    config->shape_first = shape.first;
    config->shape_second = shape.second;
  });
}

// dtype can be null once config_clear has run, and the getter returns None in that case.
PyObject* get_dtype(PyObject* self, void*) {
  PyObject* dtype = as_config(self)->dtype;
  if (!dtype) dtype = Py_None;
  Py_INCREF(dtype);
  return dtype;
}

// No conversion takes place, so any object is accepted here. It is tested only when bind_port
// passes it to numpy.zeros.
int set_dtype(PyObject* self, PyObject* value, void*) {
  return setter(self, value, [](PortConfigObject* config, PyObject* v) {
    check_writable(config);
    Py_INCREF(v);
    // The old object goes last: its finaliser may run code that reads this record.
    PyObject* old = config->dtype;
    config->dtype = v;
    Py_XDECREF(old);
  });
}

PyObject* get_clock(PyObject* self, void*) {
  return PyBool_FromLong(as_config(self)->clock);
}

// clock and reset each go through to_flag before the borrow check, the same order that set_shape
// uses.
int set_clock(PyObject* self, PyObject* value, void*) {
  return setter(self, value, [](PortConfigObject* config, PyObject* v) {
    const bool flag = to_flag(v, "clock");
    check_writable(config);
    config->clock = flag;
  });
}

PyObject* get_reset(PyObject* self, void*) {
  return PyBool_FromLong(as_config(self)->reset);
}

int set_reset(PyObject* self, PyObject* value, void*) {
  return setter(self, value, [](PortConfigObject* config, PyObject* v) {
    const bool flag = to_flag(v, "reset");
    check_writable(config);
    config->reset = flag;
  });
}

PyObject* get_polarity(PyObject* self, void*) {
  const PortConfigObject* config = as_config(self);
  if (!config->has_polarity) Py_RETURN_NONE;
  return PyLong_FromLong(config->polarity);
}

// Assigning None clears the polarity: has_polarity becomes false and the stored number falls back
// to 0.
int set_polarity(PyObject* self, PyObject* value, void*) {
  return setter(self, value, [](PortConfigObject* config, PyObject* v) {
    const std::optional<std::uint8_t> polarity = to_polarity(v);
    check_writable(config);
    config->has_polarity = polarity.has_value();
    config->polarity = polarity.value_or(0);
  });
}

// Every field is exposed through a getter and setter pair. None of them is a plain member, so each
// write passes through setter and its borrow check.
PyGetSetDef config_getset[] = {
    {"shape", get_shape, set_shape, nullptr, nullptr},
    {"dtype", get_dtype, set_dtype, nullptr, nullptr},
    {"clock", get_clock, set_clock, nullptr, nullptr},
    {"reset", get_reset, set_reset, nullptr, nullptr},
    {"polarity", get_polarity, set_polarity, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The "--" line after the signature is CPython's convention for a __text_signature__, which lets
// inspect show the constructor's parameters.
const char config_doc[] =
    "PortConfig(shape=..., dtype=None, clock=False, reset=False, polarity=None)\n--\n\n";

/// The constructor call that makes an equal record, for copies and pickles (a design keeps deep
/// copies of its configuration to build its own copies from); a subclass's instance dict goes
/// along as the state.
PyObject* config_reduce(PyObject* self, PyObject*) {
  // The fields are read as attributes, so a subclass that overrides a property sees its own value.
  // The result is (type(self), (shape, dtype, clock, reset, polarity), state), with state None
  // when the instance has no __dict__. copy and pickle rebuild the object by calling the type with
  // that tuple and then applying the state.
  return guarded(
      [&]() -> PyObject* {
        py::handle record(self);
        py::tuple arguments =
            py::make_tuple(record.attr("shape"), record.attr("dtype"), record.attr("clock"),
                           record.attr("reset"), record.attr("polarity"));
        py::object state = py::getattr(record, "__dict__", py::none());
        return py::make_tuple(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self))), arguments,
                              state)
            .release()
            .ptr();
      },
      nullptr);
}

PyMethodDef config_methods[] = {
    {"__reduce__", config_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------------------------
// NumPy item types and the conversion rules

std::string dtype_text(py::handle array) {
  // dtype.str is the byte-order-prefixed text, such as "<u4" or "|b1", that item_type parses.
  return py::str(array.attr("dtype").attr("str"));
}

// A dtype that item_type does not know raises ValueError quoting its text, such as "Unsupported
// item type: <c8".
ItemType checked_item_type(const std::string& text) {
  const std::optional<ItemType> type = item_type(text);
  if (!type) throw_error(PyExc_ValueError, "Unsupported item type: " + text);
  return *type;
}

/// A buffer over an array's elements, in C order whatever its strides.
class ElementBuffer {
 public:
  // PyBUF_STRIDES accepts arrays that are not contiguous. Adding PyBUF_WRITABLE makes a read-only
  // array fail here, before any element has been touched. count_ is the product of the shape: (2,
  // 3) gives 6, and a zero-dimensional array gives 1.
  ElementBuffer(py::handle array, bool writable) {
    const int flags = PyBUF_STRIDES | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(array.ptr(), &view_, flags) != 0) throw_current();
    count_ = 1;
    for (int d = 0; d < view_.ndim; ++d) count_ *= static_cast<std::size_t>(view_.shape[d]);
  }
  // The buffer is released exactly once, which is why copying is deleted.
  ~ElementBuffer() { PyBuffer_Release(&view_); }
  ElementBuffer(const ElementBuffer&) = delete;
  ElementBuffer& operator=(const ElementBuffer&) = delete;

  std::size_t count() const { return count_; }
  std::size_t item_size() const { return static_cast<std::size_t>(view_.itemsize); }

  /// Calls f(index, pointer to the element) for every element in array order.
  template <class F>
  void for_each(std::size_t limit, F&& f) const {
    const int ndim = view_.ndim;
    std::vector<Py_ssize_t> index(static_cast<std::size_t>(ndim), 0);
    char* base = static_cast<char*>(view_.buf);
    const std::size_t n = std::min(limit, count_);
    for (std::size_t k = 0; k < n; ++k) {
      Py_ssize_t offset = 0;
      for (int d = 0; d < ndim; ++d) offset += index[d] * view_.strides[d];
      f(k, base + offset);
      for (int d = ndim - 1; d >= 0; --d) {
        if (++index[d] < view_.shape[d]) break;
        index[d] = 0;
      }
    }
  }

 private:
  Py_buffer view_{};
  std::size_t count_ = 0;
};

/// The array NumPy hands the element bits through: floats are viewed as unsigned integers.
py::object element_view(py::handle array, const ItemType& type) {
  // view reinterprets the float bits as the unsigned type named by type.view, so the nets see the
  // bit pattern and not a converted number.
  if (type.view) return array.attr("view")(type.view);
  return py::reinterpret_borrow<py::object>(array);
}

void check_item_size(const ElementBuffer& buffer, const ItemType& type) {
  // This runs after the view, so an "<f4" array must show 4-byte unsigned items, as bits / 8 = 4.
  if (buffer.item_size() != type.bits / 8) {
    throw_error(PyExc_ValueError, "Array items are " + std::to_string(buffer.item_size()) +
                                      " bytes wide, expected " + std::to_string(type.bits / 8));
  }
}

/// The elements in array order, packed one after the other.
std::vector<char> gather(const ElementBuffer& buffer) {
  // Element k of the packed copy lies at k * item_size. Three 2-byte items occupy 6 bytes, the
  // last of them at offset 4.
  std::vector<char> packed(buffer.count() * buffer.item_size());
  buffer.for_each(buffer.count(), [&](std::size_t k, const char* element) {
    std::memcpy(packed.data() + k * buffer.item_size(), element, buffer.item_size());
  });
  return packed;
}

ElementRun packed_run(std::vector<char>& packed, const ElementBuffer& buffer) {
  // The stride equals the item size because the packed copy has no gaps.
  return {packed.data(), static_cast<Py_ssize_t>(buffer.item_size()), buffer.count()};
}

/// Drives the nets from an array of any layout, through a packed copy of its elements.
void drive_from_buffer(const NetView& view, const std::vector<NetId>& nets, const ItemType& type,
                       std::uint64_t width, py::handle array) {
  // source is declared before buffer, so the buffer is released before the viewed array can go
  // away.
  py::object source = element_view(array, type);
  ElementBuffer buffer(source, false);
  check_item_size(buffer, type);
  std::vector<char> packed = gather(buffer);
  drive_elements(view, nets, type, width, packed_run(packed, buffer));
}

/// Reads the nets into an array of any layout, in place, through a packed copy of its elements.
void read_into_buffer(const ConstNetView& view, const std::vector<NetId>& nets,
                      const ItemType& type, std::uint64_t width, py::handle array) {
  // The write-back covers every element in the same C order that gather used.
  py::object target = element_view(array, type);
  ElementBuffer buffer(target, true);
  check_item_size(buffer, type);
  // Gathering first means the elements that read_elements leaves alone are written back with their
  // old contents, not with zeros.
  std::vector<char> packed = gather(buffer);
  read_elements(view, nets, type, width, packed_run(packed, buffer));
  buffer.for_each(buffer.count(), [&](std::size_t k, char* element) {
    std::memcpy(element, packed.data() + k * buffer.item_size(), buffer.item_size());
  });
}

// A port with no nets reports width 0. Dividing its bits into chunks per element would make no
// sense, so it is refused with ValueError.
void check_width(std::uint64_t width, const std::string& name) {
  // A port without nets has width 0, and no chunking of its bits makes sense.
  if (width == 0) throw_error(PyExc_ValueError, "Port `" + name + "` has no bits");
}

// ---------------------------------------------------------------------------------------------
// Ports

PortsObject* as_ports(PyObject* self) {
  return reinterpret_cast<PortsObject*>(self);
}

// A null design means the ports object has been detached or cleared. Every path that reaches the
// nets goes through here and raises RuntimeError instead.
DesignObject* design_of(PyObject* self) {
  // Only a ports object torn down by the garbage collector (or a failed construction) lacks
  // its design; a finaliser could still reach it.
  PyObject* design = as_ports(self)->design;
  if (!design) throw_error(PyExc_RuntimeError, "Ports object has no design");
  return reinterpret_cast<DesignObject*>(design);
}

// A name that is not a str yields nothing, so it can match no port in the text-keyed name sets.
std::optional<std::string> name_text(PyObject* name) {
  if (!PyUnicode_Check(name)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  if (!data) {
    PyErr_Clear();  // a name that is no UTF-8 names no port
    return std::nullopt;
  }
  return std::string(data, static_cast<std::size_t>(size));
}

bool error_is_attribute_error() {
  return PyErr_ExceptionMatches(PyExc_AttributeError) != 0;
}

// The exception's only argument is the name object itself, which replaces NumPy's or the lookup's
// own message.
[[noreturn]] void raise_name_only(PyObject* name) {
  PyErr_SetObject(PyExc_AttributeError, name);
  throw_current();
}

// This is the general read path. It looks the port up by text and refuses a missing shape before a
// missing net list, then reads the nets into the array in place while holding exclusive access. It
// handles arrays of any layout through ElementBuffer.
void refresh_output(PyObject* self, py::handle array, const std::string& name) {
  DesignObject* owner = design_of(self);
  ExclusiveAccess access(owner->access);
  const std::string dtype = dtype_text(array);
  const Design& design = *owner->design;
  const std::vector<NetId>* nets = design.port_nets(name);
  auto shape = design.port_shape(name);
  if (!shape) throw_error(PyExc_AttributeError, shape.error().display());
  if (!nets) throw_error(PyExc_AttributeError, "Port `" + name + "` doesn't exist");
  const ItemType type = checked_item_type(dtype);
  check_width(shape->second, name);
  read_into_buffer(design.nets(), *nets, type, shape->second, array);
}

// The fast paths below serve the arrays the design made: plain one-dimensional ndarrays, read
// through their fields rather than through Python calls. Anything else (an array the user put
// in their place, a dtype no port supports) takes the general path, which decides every error.

PyTypeObject* ndarray_type = nullptr;

// ndarray_type stays null until new_ports has run. Until then no object matches, and every access
// takes the general path. Subclasses of ndarray and arrays that are not one-dimensional are also
// excluded.
py::detail::PyArray_Proxy* plain_array(PyObject* object) {
  if (Py_TYPE(object) != ndarray_type) return nullptr;
  py::detail::PyArray_Proxy* fields = py::detail::array_proxy(object);
  return fields->nd == 1 ? fields : nullptr;
}

bool writable(const py::detail::PyArray_Proxy* fields) {
  return (fields->flags & py::detail::npy_api::NPY_ARRAY_WRITEABLE_) != 0;
}

// strides[0] is used as it stands. It can differ from the item size, or be negative, for a view
// the user has assigned, and the element run carries that stride to the conversion.
ElementRun elements_of(const py::detail::PyArray_Proxy* fields) {
  return {fields->data, fields->strides[0], static_cast<std::size_t>(fields->dimensions[0])};
}

/// The record's item type for this array's dtype, worked out once per dtype object.
const std::optional<ItemType>& record_type(PortRecord& record, PyObject* array) {
  // The dtype text is computed before the record is changed, so an error from it leaves the cache
  // untouched. An unsupported dtype is cached as empty, which sends later accesses with the same
  // descr to the general path without parsing the text again.
  PyObject* descr = py::detail::array_proxy(array)->descr;
  if (descr != record.descr) {
    const std::string text = dtype_text(array);
    Py_INCREF(descr);
    Py_XSETREF(record.descr, descr);
    record.type = item_type(text);
  }
  return record.type;
}

/// A port's record, or null where the general path must look the name up by text.
PortRecord* find_record(PyObject* self, PyObject* name) {
  // A detached ports object or a design with no bound ports yields null, and the lookup by text
  // then decides.
  PyObject* design = as_ports(self)->design;
  if (!design) return nullptr;
  PortTable* table = reinterpret_cast<DesignObject*>(design)->port_table;
  return table ? table->find(name) : nullptr;
}

std::string record_name(const PortRecord& record) {
  return std::string(py::str(record.name));
}

// The fast path needs a plain, writable array, nets, a nonzero width and a supported type. When
// any of these fails, refresh_output repeats the lookup by text and raises the matching error, so
// the fast path never reports an error itself.
void refresh_record(PyObject* self, PortRecord& record, PyObject* array) {
  py::detail::PyArray_Proxy* fields = plain_array(array);
  if (fields && writable(fields) && record.has_nets && record.width > 0 &&
      record_type(record, array)) {
    DesignObject* owner = design_of(self);
    ExclusiveAccess access(owner->access);
    read_elements(std::as_const(*owner->design).nets(), record.nets, *record.type, record.width,
                  elements_of(fields));
    return;
  }
  refresh_output(self, array, record_name(record));
}

// The generic lookup runs first, so instance dict entries and type attributes resolve as usual.
// Only an array that belongs to an output port is refreshed from its nets before it is returned,
// while input port arrays and other attributes come back unchanged. An AttributeError, whether
// from the lookup or from the refresh, is raised again carrying only the name.
PyObject* ports_getattro(PyObject* self, PyObject* name) {
  return guarded(
      [&]() -> PyObject* {
        PyObject* found = PyObject_GenericGetAttr(self, name);
        if (!found) {
          if (error_is_attribute_error()) raise_name_only(name);
          throw_current();
        }
        // result takes ownership before the refresh runs, so the reference is dropped if the
        // refresh throws.
        py::object result = py::reinterpret_steal<py::object>(found);
        try {
          if (PortRecord* record = find_record(self, name)) {
            if (!record->input) refresh_record(self, *record, found);
          } else {
            const std::optional<std::string> text = name_text(name);
            // A name without a record still counts as an output when the text name set lists it,
            // for example a port whose record table is missing.
            if (text && as_ports(self)->names && as_ports(self)->names->outputs.count(*text)) {
              refresh_output(self, result, *text);
            }
          }
        } catch (py::error_already_set& e) {
          if (e.matches(PyExc_AttributeError)) raise_name_only(name);
          throw;
        }
        return result.release().ptr();
      },
      nullptr);
}

/// Drives the port's nets from the array, which already holds the written value; the caller
/// holds exclusive access.
void drive_from_array(Design& design, const std::string& name, py::handle target) {
  const ItemType type = checked_item_type(dtype_text(target));
  const std::vector<NetId>* nets = design.port_nets(name);
  if (!nets) throw_error(PyExc_AttributeError, "Port `" + name + "` doesn't exist");
  auto shape = design.port_shape(name);
  if (!shape) throw_error(PyExc_AttributeError, shape.error().display());
  check_width(shape->second, name);
  drive_from_buffer(design.nets(), *nets, type, shape->second, target);
}

/// numpy.copyto(target, value); its exceptions get a note naming the port, which NumPy's
/// messages cannot.
void copy_into(PyObject* self, py::handle target, PyObject* value, const std::string& name) {
  // The call passes two positional arguments and no keywords, so copyto's default casting rule
  // applies: a float value into an integer array raises a TypeError.
  PyObject* arguments[] = {target.ptr(), value};
  PyObject* copied = PyObject_Vectorcall(as_ports(self)->copyto, arguments, 2, nullptr);
  if (!copied) {
    add_note("writing input port `" + name + "`");
    throw_current();
  }
  Py_DECREF(copied);
}

// A fresh str is used as the key, because this path is reached only without a record. The value is
// copied into the array before exclusive access is taken, so any Python code that runs during the
// conversion runs outside it.
void write_input(PyObject* self, const std::string& name, PyObject* value) {
  PortsObject* ports = as_ports(self);
  PyObject* array =
      ports->dict ? PyDict_GetItemWithError(ports->dict, py::str(name).ptr()) : nullptr;
  if (!array) {
    if (PyErr_Occurred()) throw_current();
    throw_error(PyExc_AttributeError, "Port `" + name + "` doesn't exist");
  }
  py::object target = py::reinterpret_borrow<py::object>(array);
  copy_into(self, target, value, name);
  DesignObject* owner = design_of(self);
  ExclusiveAccess access(owner->access);
  drive_from_array(*owner->design, name, target);
}

/// Stores a Python int (or bool) into every element the way numpy.copyto would, where the
/// outcome is certain: an integer item type whose range holds the value, or a bool into a
/// boolean array. Anything else is left to copyto itself; false then.
bool store_scalar(const ItemType& type, py::detail::PyArray_Proxy* fields, PyObject* value) {
  // Float item types and read-only arrays always go to copyto. A bool is stored as 0 or 1 into any
  // integer or boolean array, but an int into a boolean array is refused, and so is an int
  // subclass. The range checks work like this: a u1 item accepts 0..255 and refuses 256; an i1
  // item has limit 128 and accepts -128..127. A u8 item accepts only values up to the long long
  // maximum, since anything larger reports overflow.
  if (type.view || !writable(fields)) return false;
  long long number = 0;
  if (PyBool_Check(value)) {
    number = value == Py_True ? 1 : 0;
  } else if (type.kind != ItemKind::Bool && PyLong_CheckExact(value)) {
    int overflow = 0;
    number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0) return false;
    if (type.kind == ItemKind::Unsigned) {
      if (number < 0 || (type.bits < 64 && number >= (1LL << type.bits))) return false;
    } else if (type.bits < 64) {
      const long long limit = 1LL << (type.bits - 1);
      if (number < -limit || number >= limit) return false;
    }
  } else {
    return false;
  }
  // The elements are walked by pointer steps of the array's own stride, so a count of zero writes
  // nothing.
  const ElementRun run = elements_of(fields);
  char* element = run.data;
  for (std::size_t k = 0; k < run.count; ++k, element += run.stride) {
    std::memcpy(element, &number, type.bits / 8);  // little-endian: the low bytes
  }
  return true;
}

// record.name is the interned key that bind_port stored, so the dict lookup matches by pointer.
void write_record(PyObject* self, PortRecord& record, PyObject* value) {
  PortsObject* ports = as_ports(self);
  PyObject* array = ports->dict ? PyDict_GetItemWithError(ports->dict, record.name) : nullptr;
  if (!array) {
    if (PyErr_Occurred()) throw_current();
    throw_error(PyExc_AttributeError, "Port `" + record_name(record) + "` doesn't exist");
  }
  py::object target = py::reinterpret_borrow<py::object>(array);
  py::detail::PyArray_Proxy* fields = plain_array(array);
  // type points at the cached optional inside the record, not at a copy.
  const std::optional<ItemType>* type = fields ? &record_type(record, array) : nullptr;
  // When the scalar store cannot decide the outcome, copyto converts or broadcasts the value and
  // raises NumPy's error, with a note naming the port.
  if (!(type && *type && store_scalar(**type, fields, value))) {
    copy_into(self, target, value, record_name(record));
  }

  DesignObject* owner = design_of(self);
  ExclusiveAccess access(owner->access);
  // Looked at again: the value's conversion ran Python code, which may have reshaped the array.
  fields = plain_array(array);
  if (fields && record.has_nets && record.width > 0 && record_type(record, array)) {
    drive_elements(owner->design->nets(), record.nets, *record.type, record.width,
                   elements_of(fields));
    return;
  }
  // An array that is no longer plain, or a record without nets or width, falls through to the
  // lookup by text, which raises the precise error.
  drive_from_array(*owner->design, record_name(record), target);
}

/// "input ports: a, b, ..." for the notes of a refused write.
std::string input_ports_note(PyObject* self) {
  // The names are sorted because the set's order gives no stable text. With inputs {b, a} the note
  // reads "input ports: a, b".
  const PortNames* names = as_ports(self)->names;
  if (!names || names->inputs.empty()) return "the design has no input ports";
  std::vector<std::string> sorted(names->inputs.begin(), names->inputs.end());
  std::sort(sorted.begin(), sorted.end());
  std::string text = "input ports: ";
  for (std::size_t i = 0; i < sorted.size(); ++i) text += (i ? ", " : "") + sorted[i];
  return text;
}

/// A write under a name that is no input port; the note lists the names that are.
[[noreturn]] void refuse_write(PyObject* self, const std::string& message) {
  // The note is attached to the AttributeError that was just set, so the caller sees both the
  // message and the list of writable ports.
  PyErr_SetString(PyExc_AttributeError, message.c_str());
  add_note(input_ports_note(self));
  throw_current();
}

// A record decides the case directly. Without one, the text name sets decide, with the output
// check before the input check, so an output name always reports "Cannot set output port". A name
// that is not a str is shown through str(name) and can only get "doesn't exist".
void set_port(PyObject* self, PyObject* name, PyObject* value) {
  if (!value) throw_error(PyExc_AttributeError, "can't delete attribute");
  if (PortRecord* record = find_record(self, name)) {
    if (!record->input) {
      refuse_write(self, "Cannot set output port `" + record_name(*record) + "`");
    }
    write_record(self, *record, value);
    return;
  }
  const std::optional<std::string> text = name_text(name);
  const PortNames* names = as_ports(self)->names;
  const std::string shown = text ? *text : std::string(py::str(name));
  if (text && names && names->outputs.count(*text)) {
    refuse_write(self, "Cannot set output port `" + shown + "`");
  }
  if (!text || !names || !names->inputs.count(*text)) {
    refuse_write(self, "Port `" + shown + "` doesn't exist");
  }
  write_input(self, *text, value);
}

int ports_setattro(PyObject* self, PyObject* name, PyObject* value) {
  return guarded(
      [&]() -> int {
        set_port(self, name, value);
        return 0;
      },
      -1);
}

// names is a C++ set with no Python references, so only the type, dict, design and copyto are
// visited.
int ports_traverse(PyObject* self, visitproc visit, void* arg) {
  PortsObject* ports = as_ports(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(ports->dict);
  Py_VISIT(ports->design);
  Py_VISIT(ports->copyto);
  return 0;
}

int ports_clear(PyObject* self) {
  PortsObject* ports = as_ports(self);
  Py_CLEAR(ports->dict);
  Py_CLEAR(ports->design);
  Py_CLEAR(ports->copyto);
  return 0;
}

// names is deleted here and not in ports_clear, so a detached or cleared object still knows its
// port names and can still give the refusal messages.
void ports_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  ports_clear(self);
  delete as_ports(self)->names;
  type->tp_free(self);
  Py_DECREF(type);
}

// For types built with PyType_FromSpec, this member tells CPython where the instance dict lies, so
// that PyObject_GenericGetAttr finds the port arrays stored in dict.
PyMemberDef ports_members[] = {
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(PortsObject, dict), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// These let vars(ports) and ports.__dict__ reach the same dict that holds the arrays.
PyGetSetDef ports_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* make_type(PyType_Spec& type_spec) {
  PyObject* type = PyType_FromSpec(&type_spec);
  if (!type) throw_current();
  return reinterpret_cast<PyTypeObject*>(type);
}

// ---------------------------------------------------------------------------------------------
// Clock and reset binding

/// Raises `message` with a note naming the port, for messages that do not name it themselves.
[[noreturn]] void throw_port_error(PyObject* type, const std::string& message,
                                   const std::string& name) {
  PyErr_SetString(type, message.c_str());
  add_note("top-level port `" + name + "`");
  throw_current();
}

/// Runs `step`, noting the port on any exception it raises.
template <class F>
auto noting_port(const std::string& name, F&& step) -> decltype(step()) {
  try {
    return step();
  } catch (py::error_already_set& e) {
    e.restore();
    add_note("top-level port `" + name + "`");
    throw_current();
  }
}

// Nothing happens for a plain port. Otherwise a polarity is required, it must convert to a Bit,
// and the port must have exactly one net. A port marked as both gets reset bound before clock,
// with the same polarity and the same net.
void bind_clock_reset(Design& design, const std::string& name, const PortConfigObject& config) {
  if (!config.clock && !config.reset) return;
  if (!config.has_polarity) throw_port_error(PyExc_ValueError, "No polarity given", name);
  const auto bit = bit_from_int(config.polarity);
  if (const BitError* error = std::get_if<BitError>(&bit)) {
    throw_port_error(PyExc_RuntimeError, error->display(), name);
  }
  const Bit polarity = std::get<Bit>(bit);
  const std::vector<NetId>* nets = design.port_nets(name);
  if (!nets) throw_error(PyExc_AttributeError, "No net `" + name + "`");
  if (nets->size() != 1) throw_error(PyExc_AttributeError, ">1 clock or reset bits");
  const NetId net = nets->front();
  if (config.reset) {
    const Status bound = design.set_reset(net, polarity);
    if (!bound) noting_port(name, [&] { raise_core(bound.error()); });
  }
  if (config.clock) {
    const Status bound = design.set_clock(net, polarity);
    if (!bound) noting_port(name, [&] { raise_core(bound.error()); });
  }
}

// The pair (1, 4) is shown as "[1, 4]".
std::string pair_text(std::uint64_t first, std::uint64_t second) {
  return "[" + std::to_string(first) + ", " + std::to_string(second) + "]";
}

}  // namespace

void create_port_types() {
  static PyType_Slot config_slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(config_new)},
      {Py_tp_dealloc, reinterpret_cast<void*>(config_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(config_traverse)},
      {Py_tp_clear, reinterpret_cast<void*>(config_clear)},
      {Py_tp_getset, config_getset},
      {Py_tp_methods, config_methods},
      {Py_tp_doc, const_cast<char*>(config_doc)},
      {0, nullptr},
  };
  static PyType_Spec config_spec = {"vexolin.PortConfig", sizeof(PortConfigObject), 0,
                                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
                                    config_slots};
  // PortConfig is declared with Py_TPFLAGS_BASETYPE, so Python code may subclass it. config_reduce
  // passes the subclass's __dict__ as state for that reason.
  port_config_type = make_type(config_spec);

  static PyType_Slot ports_slots[] = {
      {Py_tp_dealloc, reinterpret_cast<void*>(ports_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void*>(ports_traverse)},
      {Py_tp_clear, reinterpret_cast<void*>(ports_clear)},
      {Py_tp_getattro, reinterpret_cast<void*>(ports_getattro)},
      {Py_tp_repr, reinterpret_cast<void*>(ports_repr)},
      {Py_tp_setattro, reinterpret_cast<void*>(ports_setattro)},
      {Py_tp_members, ports_members},
      {Py_tp_getset, ports_getset},
      {0, nullptr},
  };
  unsigned int ports_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
#ifdef Py_TPFLAGS_DISALLOW_INSTANTIATION
  ports_flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif
  static PyType_Spec ports_spec = {"vexolin.Ports", sizeof(PortsObject), 0, ports_flags,
                                   ports_slots};
  // Ports has no tp_new slot and, where the flag exists, disallows instantiation, so new_ports is
  // the only way to create one.
  ports_type = make_type(ports_spec);
  // Without the flag (before 3.10), a type without its own constructor is refused this way.
  ports_type->tp_new = nullptr;
}

// The new object is stolen at once, so a later failure releases it through ports_dealloc, which
// tolerates the fields that are still null. ndarray_type is filled from NumPy's C API on the first
// call, and from then on plain_array can recognise plain arrays.
py::object new_ports(py::handle design, py::handle numpy) {
  PyObject* self = ports_type->tp_alloc(ports_type, 0);
  if (!self) throw_current();
  py::object ports = py::reinterpret_steal<py::object>(self);
  PortsObject* object = as_ports(self);
  object->names = new PortNames();
  object->dict = PyDict_New();
  if (!object->dict) throw_current();
  // The borrowed design is turned into a strong reference owned by the field, and ports_clear
  // drops it.
  object->design = py::reinterpret_borrow<py::object>(design).release().ptr();
  object->copyto = py::object(numpy.attr("copyto")).release().ptr();
  if (!ndarray_type) ndarray_type = py::detail::npy_api::get().PyArray_Type_;
  return ports;
}

// Only the dict, design and copyto are dropped, and names is kept. A later write to a known input
// name therefore reaches write_input, which finds no dict and reports that the port doesn't exist.
void detach_ports(py::handle ports) {
  ports_clear(ports.ptr());
}

void bind_port(Design& design, py::handle ports, const std::string& name,
               const PortConfigObject* config, py::handle numpy) {
  auto direction = design.port_direction(name);
  if (!direction) raise_core(direction.error());
  py::object array;
  if (config) {
    bind_clock_reset(design, name, *config);
    if (config->shape_first != 1) {
      throw_port_error(
          PyExc_ValueError,
          "Only 1D shapes supported: " + pair_text(config->shape_first, config->shape_second),
          name);
    }
    const std::uint64_t elements = config->shape_second;
    if (elements == 0) {
      throw_error(PyExc_ValueError, "Shapes without elements not supported: " +
                                        pair_text(config->shape_first, config->shape_second));
    }
    auto current = design.port_shape(name);
    if (!current) raise_core(current.error());
    const std::uint64_t bit_count = current->first * current->second;
    const Status reshaped = design.set_port_shape(name, {elements, bit_count / elements});
    if (!reshaped) noting_port(name, [&] { raise_core(reshaped.error()); });
    // A dtype cleared to null is passed as None, which gives numpy.zeros its default float64.
    py::object dtype = py::reinterpret_borrow<py::object>(config->dtype ? config->dtype : Py_None);
    array =
        noting_port(name, [&] { return numpy.attr("zeros")(elements, py::arg("dtype") = dtype); });
  } else {
    array = numpy.attr("zeros")(1, py::arg("dtype") = numpy.attr("uint"));
  }
  PortsObject* object = as_ports(ports.ptr());
  // Interned, as attribute names in code are, so that lookups compare pointers.
  PyObject* key = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  if (!key) throw_current();
  PyUnicode_InternInPlace(&key);
  py::object key_object = py::reinterpret_steal<py::object>(key);
  // PyDict_SetItem adds its own references to the key and the array, so key_object and array still
  // release theirs.
  if (PyDict_SetItem(object->dict, key, array.ptr()) != 0) throw_current();
  const bool input = direction.value() == PortDirection::Input;
  if (input) {
    object->names->inputs.insert(name);
  } else {
    object->names->outputs.insert(name);
  }

  PortRecord record;
  record.input = input;
  // A port with no nets keeps has_nets false and an empty list. Every fast path then defers to the
  // lookup by text, which raises the error.
  if (const std::vector<NetId>* nets = design.port_nets(name)) {
    record.has_nets = true;
    record.nets = *nets;
  }
  auto shape = design.port_shape(name);
  if (!shape) raise_core(shape.error());
  // The shape is read after any reshape above, so elements and width follow the configured layout
  // and not the design's original one.
  record.elements = shape->first;
  record.width = shape->second;
  record.dtype = py::object(array.attr("dtype")).release().ptr();
  DesignObject* owner = reinterpret_cast<DesignObject*>(object->design);
  // The table is created on the first bound port. Until then find_record finds no table and
  // returns null.
  if (!owner->port_table) owner->port_table = new PortTable();
  // The reference moves from key_object to the record only after every step above that can throw,
  // so a failure never leaves a record holding an unowned name.
  record.name = key_object.release().ptr();
  owner->port_table->add(std::move(record));
}

}  // namespace vexolin::python
