// HardwareDesign.cell_types(): the cell kinds' registry as Python data.
#include "binding.h"
#include "cell/kind.h"

namespace vexolin::python {

namespace {

const char* direction_name(PinDirection direction) {
  return direction == PinDirection::Output ? "output" : "input";
}

const char* role_name(PinRole role) {
  switch (role) {
    case PinRole::Logic:
      return "logic";
    case PinRole::Clock:
      return "clock";
    case PinRole::Data:
      return "data";
    case PinRole::Enable:
      return "enable";
    case PinRole::Reset:
      return "reset";
    case PinRole::Load:
      return "load";
    case PinRole::State:
      return "state";
  }
  return "logic";
}

py::list names(std::span<const std::string_view> views) {
  py::list list;
  for (std::string_view v : views) list.append(py::str(v.data(), v.size()));
  return list;
}

}  // namespace

PyObject* design_cell_types(PyObject*, PyObject*) {
  return guarded(
      []() -> PyObject* {
        py::dict types;
        for (const CellRegistration* r = registration_list(); r != nullptr; r = r->next) {
          const KindSignature& sig = r->signature;
          py::list pins;
          for (const PinSpec& pin : sig.pins) {
            pins.append(py::make_tuple(py::str(pin.name.data(), pin.name.size()),
                                       direction_name(pin.direction), role_name(pin.role)));
          }
          py::dict entry;
          entry["kind"] = py::str(kind_ops(r->kind).name);
          entry["pins"] = pins;
          entry["parameters"] = names(sig.parameters);
          entry["required_parameters"] = names(sig.required);
          for (std::string_view type : r->type_names) {
            types[py::str(type.data(), type.size())] = entry;
          }
        }
        return types.release().ptr();
      },
      nullptr);
}

}  // namespace vexolin::python
