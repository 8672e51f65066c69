// The text forms of designs and their ports: what an interactive session shows of them.
#include <string>

#include "binding.h"
#include "port_io.h"

namespace vexolin::python {

namespace {

/// "name[bits]" for a one-element port, "name[elements x width]" for a grouped one.
std::string port_text(const PortRecord& record) {
  std::string text = std::string(py::str(record.name)) + "[";
  if (record.elements != 1) text += std::to_string(record.elements) + "x";
  return text + std::to_string(record.width) + "]";
}

/// The port names in the netlist's order, for a listing that reads like the module header.
std::vector<const PortRecord*> ports_in_netlist_order(const Design& design, PortTable& table) {
  std::vector<const PortRecord*> ordered;
  for (const auto& [name, port] : design.wrapper().top_module().ports) {
    py::str key(name);
    if (const PortRecord* record = table.find(key.ptr())) ordered.push_back(record);
  }
  return ordered;
}

std::string clock_text(const Design& design, PortTable* table) {
  const auto& clock = design.clock();
  if (!clock) return "no clock";
  if (table) {
    for (const PortRecord& record : table->records()) {
      if (record.nets.size() == 1 && record.nets[0] == clock->net) {
        return "clock " + std::string(py::str(record.name));
      }
    }
  }
  return "clock net " + std::to_string(clock->net);
}

}  // namespace

PyObject* design_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        auto* object = reinterpret_cast<DesignObject*>(self);
        const Design& design = *object->design;
        const std::string counts = std::to_string(design.cell_count()) + " cells, " +
                                   std::to_string(design.nets().net_count()) + " nets, " +
                                   clock_text(design, object->port_table);
        // The file name goes in as the str it is: file names need not be valid UTF-8.
        PyObject* text = object->source
                             ? PyUnicode_FromFormat("<vexolin.HardwareDesign %U: %s>",
                                                    object->source, counts.c_str())
                             : PyUnicode_FromFormat("<vexolin.HardwareDesign %s>", counts.c_str());
        if (!text) throw_current();
        return text;
      },
      nullptr);
}

PyObject* ports_repr(PyObject* self) {
  return guarded(
      [&]() -> PyObject* {
        auto* ports = reinterpret_cast<PortsObject*>(self);
        auto* owner = reinterpret_cast<DesignObject*>(ports->design);
        if (!owner || !owner->port_table) return py::str("<vexolin.Ports>").release().ptr();
        std::string inputs;
        std::string outputs;
        for (const PortRecord* record :
             ports_in_netlist_order(*owner->design, *owner->port_table)) {
          std::string& list = record->input ? inputs : outputs;
          list += (list.empty() ? "" : ", ") + port_text(*record);
        }
        std::string text = "<vexolin.Ports inputs: " + (inputs.empty() ? "none" : inputs) +
                           "; outputs: " + (outputs.empty() ? "none" : outputs) + ">";
        return py::str(text).release().ptr();
      },
      nullptr);
}

}  // namespace vexolin::python
