// Liberty libraries from Python: the `liberty` argument of HardwareDesign.load and the private
// function _liberty_cells behind vexolin.liberty.liberty_cells.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <tuple>

#include "binding.h"

namespace vexolin::python {

namespace {

std::string fs_path(PyObject* value) {
  py::object path = py::reinterpret_steal<py::object>(PyOS_FSPath(value));
  if (!path) throw_current();
  if (!PyUnicode_Check(path.ptr())) {
    throw_error(PyExc_TypeError,
                "argument 'liberty': expected str or a path-like object of str, got " +
                    type_name(path.ptr()));
  }
  py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
  if (!encoded) throw_current();
  return {PyBytes_AS_STRING(encoded.ptr()),
          static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr()))};
}

// Libraries already read, by path, size and modification time: a test suite or a script that
// loads many designs over one 13 MB library reads and compiles it once. Bounded, since the key
// changes whenever a file is rewritten.
using CacheKey = std::tuple<std::string, long long, long long>;
std::map<CacheKey, std::shared_ptr<const CellLibrary>>& library_cache() {
  static auto* cache = new std::map<CacheKey, std::shared_ptr<const CellLibrary>>();
  return *cache;
}
constexpr std::size_t kCachedLibraries = 16;

}  // namespace

std::vector<std::string> liberty_paths(PyObject* value) {
  std::vector<std::string> paths;
  if (PyUnicode_Check(value) || PyBytes_Check(value) ||
      PyObject_HasAttrString(value, "__fspath__")) {
    paths.push_back(fs_path(value));
    return paths;
  }
  py::object seq = py::reinterpret_steal<py::object>(
      PySequence_Fast(value, "argument 'liberty': expected a path or a list of paths"));
  if (!seq) throw_current();
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
  if (n == 0) throw_error(PyExc_ValueError, "argument 'liberty': the list of paths is empty");
  for (Py_ssize_t i = 0; i < n; ++i) {
    paths.push_back(fs_path(PySequence_Fast_GET_ITEM(seq.ptr(), i)));
  }
  return paths;
}

std::shared_ptr<const CellLibrary> load_liberty(PyObject* value) {
  const std::vector<std::string> paths = liberty_paths(value);
  std::vector<CacheKey> keys;
  for (const std::string& p : paths) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) {
      keys.clear();
      break;
    }
    keys.emplace_back(
        p, static_cast<long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
  }
  // One entry per single file; a list is cached under its first file's key joined with the
  // others' paths.
  CacheKey key;
  if (!keys.empty()) {
    key = keys[0];
    for (std::size_t i = 1; i < keys.size(); ++i) {
      std::get<0>(key) += '\n' + std::get<0>(keys[i]);
      // Mixed in unsigned arithmetic: the products wrap, which signed integers may not.
      const auto mix = [](long long a, long long b) {
        return static_cast<long long>(static_cast<unsigned long long>(a) * 31u +
                                      static_cast<unsigned long long>(b));
      };
      std::get<1>(key) = mix(std::get<1>(key), std::get<1>(keys[i]));
      std::get<2>(key) = mix(std::get<2>(key), std::get<2>(keys[i]));
    }
    auto& cache = library_cache();
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
  }
  Result<std::shared_ptr<const CellLibrary>> lib = CellLibrary::load(paths);
  if (!lib) raise_core(lib.error());
  if (!keys.empty()) {
    auto& cache = library_cache();
    if (cache.size() >= kCachedLibraries) cache.erase(cache.begin());
    cache.emplace(key, *lib);
  }
  return *lib;
}

namespace {

const char* use_name(NetUse use) {
  switch (use) {
    case NetUse::Read:
      return "read";
    case NetUse::Sample:
      return "sample";
    case NetUse::Write:
      return "write";
    case NetUse::Capture:
      return "capture";
  }
  return "";
}

py::dict liberty_cells(py::handle liberty) {
  const std::shared_ptr<const CellLibrary> lib = load_liberty(liberty.ptr());
  py::dict cells;
  for (const auto& m : lib->cells()) {
    py::dict entry;
    entry["form"] = py::str(std::string(liberty_form_name(m->form)));
    entry["refusal"] = m->refusal.empty() ? py::object(py::none()) : py::str(m->refusal);
    py::dict inputs, outputs;
    if (m->refusal.empty()) {
      for (std::size_t i = 0; i < m->inputs.size(); ++i) {
        const bool used = i < m->input_used.size() && m->input_used[i];
        inputs[py::str(m->inputs[i].label)] =
            used ? py::object(py::str(use_name(m->input_use[i]))) : py::none();
      }
      for (std::size_t o = 0; o < m->outputs.size(); ++o) {
        const bool each = m->output_reads_inputs.empty() || m->output_reads_inputs[o];
        outputs[py::str(m->outputs[o].label)] = py::str(each ? "write" : "capture");
      }
    }
    entry["inputs"] = inputs;
    entry["outputs"] = outputs;
    // Truth tables of the combinational outputs (input i of the list at bit i of the row), and
    // the pins a flip-flop's clock reads: what flows need to pick tie cells and buffers and to
    // order flip-flops.
    py::dict tables;
    py::list clock;
    if (m->refusal.empty() && m->form == LibertyForm::Combinational) {
      for (std::size_t o = 0; o < m->outputs.size(); ++o) {
        const BoolFunction& f = m->output_functions[o];
        py::list names;
        for (std::uint8_t v : f.support) names.append(py::str(m->inputs[v].label));
        const std::size_t rows = std::size_t(1) << f.support.size();
        // The table words as one Python int, most significant word first in hexadecimal.
        std::string hex;
        char word[17];
        for (std::size_t w = f.table.size(); w-- > 0;) {
          std::uint64_t bits = f.table[w];
          if (rows < 64) bits &= (std::uint64_t(1) << rows) - 1;
          std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(bits));
          hex += word;
        }
        py::object value =
            py::reinterpret_steal<py::object>(PyLong_FromString(hex.c_str(), nullptr, 16));
        if (!value) throw_current();
        tables[py::str(m->outputs[o].label)] = py::make_tuple(names, value);
      }
    }
    if (m->refusal.empty() && m->form == LibertyForm::FlipFlop) {
      for (std::uint8_t v : m->clock.support) clock.append(py::str(m->inputs[v].label));
    }
    entry["tables"] = tables;
    entry["clock"] = clock;
    cells[py::str(m->name)] = entry;
  }
  return cells;
}

}  // namespace

void add_liberty_functions(py::module_ module) {
  module.def("_liberty_cells", &liberty_cells, py::arg("liberty"),
             "_liberty_cells(liberty)\n--\n\n"
             "The cells of a Liberty file (plain or gzip) or a list of them, as vexolin builds\n"
             "them: name to a dict with 'form' ('combinational', 'flip-flop', 'latch',\n"
             "'statetable' or 'no logic'), 'refusal' (why the cell cannot be simulated, or\n"
             "None), 'inputs' (pin to 'read', 'sample' or None when no function reads it),\n"
             "'outputs' (pin to 'write' or 'capture'), 'tables' (combinational output to its\n"
             "input pins and truth table as an int, input i at bit i of the row) and\n"
             "'clock' (the pins a flip-flop's clocked_on reads).");
}

}  // namespace vexolin::python
