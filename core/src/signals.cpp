// Named signals: their nets by name, their list and their values.
#include <charconv>
#include <unordered_set>

#include "design.h"

namespace vexolin {

namespace {

/// "name[index]" split into name and index; nothing for any other text.
std::optional<std::pair<std::string_view, std::uint64_t>> bit_selection(std::string_view text) {
  if (text.size() < 4 || text.back() != ']') return std::nullopt;
  const std::size_t open = text.rfind('[');
  if (open == std::string_view::npos || open == 0 || open + 2 > text.size() - 1) {
    return std::nullopt;
  }
  const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  std::uint64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{text.substr(0, open), index};
}

}  // namespace

Result<std::vector<NetId>> Design::signal_nets(std::string_view name) const {
  // Both lookups are hash lookups in the netname map the wrapper built once.
  if (const std::vector<NetId>* nets = wrapper_.nets_of(name)) return *nets;
  if (const auto selection = bit_selection(name)) {
    const auto [base, index] = *selection;
    const std::vector<NetId>* nets = wrapper_.nets_of(base);
    const Netname* netname = wrapper_.top_module().netnames.find(base);
    if (nets && netname) {
      // Yosys's numbering: bit k of the list is index offset + k, or, declared [lo:hi] ("upto"),
      // offset + width - 1 - k.
      const auto offset = netname->offset;
      const auto width = static_cast<std::int64_t>(nets->size());
      const auto wanted = static_cast<std::int64_t>(index);
      const std::int64_t k = netname->upto ? offset + width - 1 - wanted : wanted - offset;
      if (index <= std::uint64_t(INT64_MAX) && k >= 0 && k < width) {
        return std::vector<NetId>{(*nets)[static_cast<std::size_t>(k)]};
      }
    }
  }
  return SimError::missing_signal(std::string(name));
}

std::vector<SignalInfo> Design::signals() const {
  std::vector<SignalInfo> out;
  std::unordered_set<std::string> seen;
  for (const auto& [id, nets] : wrapper_.nets()) {
    std::string text = id.text();
    // Of two identifiers with one text, the name finds the surviving list; it is listed once.
    const std::vector<NetId>* found = wrapper_.nets_of(text);
    if (!found || !seen.insert(text).second) continue;
    out.push_back({std::move(text), join_scope(id.scope), found->size()});
  }
  return out;
}

Result<BitVec> Design::signal_value(std::string_view name) const {
  Result<std::vector<NetId>> nets = signal_nets(name);
  if (!nets) return std::move(nets).error();
  BitVec bits(nets->size());
  const ConstNetView view = this->nets();
  for (std::size_t i = 0; i < nets->size(); ++i) bits[i] = view.get((*nets)[i]);
  return bits;
}

Status Design::stick_named(std::string_view name, const BitVec& bits) {
  Result<std::vector<NetId>> found = signal_nets(name);
  if (!found) return std::move(found).error();
  if (bits.size() != found->size()) {
    return SimError::state("Signal `" + std::string(name) + "` has " +
                           std::to_string(found->size()) + " bits, not " +
                           std::to_string(bits.size()));
  }
  // Checked before anything is stuck, so that a refused value leaves every net as it was.
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const NetId net = (*found)[i];
    if (net <= 1 && bits[i] != net) {
      return SimError::state("Bit " + std::to_string(i) + " of signal `" + std::string(name) +
                             "` is the constant " + std::to_string(net));
    }
  }
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // The constant nets are stuck for good; a named constant bit keeps its level.
    if ((*found)[i] > 1) this->nets().stick((*found)[i], bits[i]);
  }
  return {};
}

Status Design::unstick_named(std::string_view name) {
  Result<std::vector<NetId>> found = signal_nets(name);
  if (!found) return std::move(found).error();
  for (const NetId net : *found) {
    if (net > 1) this->nets().unstick(net);
  }
  return {};
}

}  // namespace vexolin
