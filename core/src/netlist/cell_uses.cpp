#include "netlist/cell_uses.h"

namespace vexolin {

CellUses::CellUses(std::span<const CellInstance> cells, NetId net_count)
    : use_offsets_(cells.size() + 1, 0),
      writer_offsets_(std::size_t(net_count) + 1, 0),
      sequential_(cells.size(), 0) {
  struct Collect {
    std::vector<Use>* uses;
    static void visit(void* context, NetId net, NetUse use) {
      static_cast<Collect*>(context)->uses->push_back({net, use});
    }
  } collect{&uses_};
  const NetVisitor visitor{&collect, &Collect::visit};
  for (std::size_t c = 0; c < cells.size(); ++c) {
    kind_ops(cells[c].kind).nets(cells[c], visitor);
    use_offsets_[c + 1] = uses_.size();
  }

  // Writers per net, counted then filled; a cell that reports a net twice is listed once.
  std::vector<std::uint32_t> last_writer(net_count, UINT32_MAX);
  for (std::uint32_t c = 0; c < cells.size(); ++c) {
    for (const Use& u : uses(c)) {
      if (u.use == NetUse::Capture) sequential_[c] = 1;
      if (!writes(u.use) || last_writer[u.net] == c) continue;
      last_writer[u.net] = c;
      ++writer_offsets_[u.net + 1];
    }
  }
  for (std::size_t n = 0; n < net_count; ++n) writer_offsets_[n + 1] += writer_offsets_[n];
  writers_.resize(writer_offsets_[net_count]);
  std::vector<std::size_t> fill(writer_offsets_.begin(), writer_offsets_.end() - 1);
  last_writer.assign(net_count, UINT32_MAX);
  for (std::uint32_t c = 0; c < cells.size(); ++c) {
    for (const Use& u : uses(c)) {
      if (!writes(u.use) || last_writer[u.net] == c) continue;
      last_writer[u.net] = c;
      writers_[fill[u.net]++] = c;
    }
  }
}

}  // namespace vexolin
