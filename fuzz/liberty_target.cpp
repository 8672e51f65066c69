// Any bytes through the Liberty reader (gzip-compressed when they start as gzip does), the cell
// compiler and the records of every cell it builds, evaluated over a few input values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "liberty/library.h"
#include "liberty/syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    auto plain = vexolin::gunzip(text, "fuzz.lib.gz");
    if (!plain) return 0;
    // A small input may inflate to much; the parser's own limits are what is fuzzed here.
    if (plain->size() > (std::size_t(1) << 20)) return 0;
    text = std::move(*plain);
  }
  auto groups = vexolin::parse_liberty(text, "fuzz.lib");
  if (!groups) {
    // Every syntax error names the file and a position.
    if (groups.error().display().rfind("fuzz.lib:", 0) != 0) std::abort();
    return 0;
  }
  auto lib = vexolin::CellLibrary::from_groups({*groups});
  if (!lib) return 0;
  for (const auto& model : (*lib)->cells()) {
    if (!model->refusal.empty()) continue;
    const std::size_t vars = model->inputs.size() + model->state_names.size();
    for (const auto& f : model->output_functions) {
      for (std::uint8_t v : f.support) {
        if (v >= vars) std::abort();
      }
    }
    // Pin k (bit b of a bus) on net 2 + k + b; outputs beyond the inputs.
    vexolin::ConnectionMap connections;
    vexolin::NetId next = 2;
    for (const auto& pin : model->inputs) {
      auto& nets = connections[pin.name];
      while (nets.size() <= pin.bit) nets.push_back(next++);
    }
    for (const auto& pin : model->outputs) {
      auto& nets = connections[pin.name];
      while (nets.size() <= pin.bit) nets.push_back(next++);
    }
    auto cell = vexolin::build_liberty_cell(*model, connections);
    if (!cell) continue;
    vexolin::SignalStore store(next);
    vexolin::EvalScratch scratch;
    const auto& ops = vexolin::kind_ops(cell->kind);
    for (std::uint32_t round = 0; round < 8; ++round) {
      for (vexolin::NetId n = 2; n < next; ++n)
        store.set(n, vexolin::Bit(((round * 7 + n) >> 1) & 1));
      ops.eval_run(&cell.value(), &cell.value() + 1, store, scratch);
    }
    if (ops.reset_state) ops.reset_state(*cell);
  }
  return 0;
}
