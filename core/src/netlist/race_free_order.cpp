#include "netlist/race_free_order.h"

#include <algorithm>
#include <functional>
#include <map>
#include <queue>
#include <utility>

#include "netlist/cell_uses.h"

namespace vexolin {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

/// "first must come before second", over the local indices of one group.
using Edge = std::pair<std::uint32_t, std::uint32_t>;

/// Successors per node, in edge order.
struct Adjacency {
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> targets;
  std::vector<std::size_t> edge_of;  // per target slot, its index in the edge list

  Adjacency(std::size_t nodes, const std::vector<Edge>& edges) : offsets(nodes + 1, 0) {
    for (const Edge& e : edges) ++offsets[e.first + 1];
    for (std::size_t n = 0; n < nodes; ++n) offsets[n + 1] += offsets[n];
    targets.resize(edges.size());
    edge_of.resize(edges.size());
    std::vector<std::size_t> fill(offsets.begin(), offsets.end() - 1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const std::size_t slot = fill[edges[i].first]++;
      targets[slot] = edges[i].second;
      edge_of[slot] = i;
    }
  }
};

/// Kahn's sort of nodes 0..n-1, the lowest ready index first, skipping removed edges. Nodes on
/// or behind a cycle are left out; every node of a graph without cycles is sorted.
std::vector<std::uint32_t> sort_nodes(std::size_t n, const std::vector<Edge>& edges,
                                      const std::vector<bool>& removed) {
  const Adjacency adj(n, edges);
  std::vector<std::uint32_t> missing(n, 0);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!removed[i]) ++missing[edges[i].second];
  }
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (missing[v] == 0) ready.push(v);
  }
  std::vector<std::uint32_t> out;
  out.reserve(n);
  while (!ready.empty()) {
    const std::uint32_t v = ready.top();
    ready.pop();
    out.push_back(v);
    for (std::size_t s = adj.offsets[v]; s < adj.offsets[v + 1]; ++s) {
      if (!removed[adj.edge_of[s]] && --missing[adj.targets[s]] == 0) ready.push(adj.targets[s]);
    }
  }
  return out;
}

/// Marks the edges that close a cycle among `nodes` (those a sort left out): the back edges of a
/// depth-first walk from each node in index order. Without them the nodes sort completely.
void remove_back_edges(std::size_t n, const std::vector<Edge>& edges,
                       const std::vector<std::uint32_t>& left, std::vector<bool>& removed) {
  const Adjacency adj(n, edges);
  std::vector<bool> in_left(n, false);
  for (const std::uint32_t v : left) in_left[v] = true;
  enum : std::uint8_t { kFresh, kOnPath, kDone };
  std::vector<std::uint8_t> state(n, kFresh);
  std::vector<std::pair<std::uint32_t, std::size_t>> path;  // node, next successor slot
  for (const std::uint32_t root : left) {
    if (state[root] != kFresh) continue;
    state[root] = kOnPath;
    path.emplace_back(root, adj.offsets[root]);
    while (!path.empty()) {
      auto& [v, slot] = path.back();
      if (slot == adj.offsets[v + 1]) {
        state[v] = kDone;
        path.pop_back();
        continue;
      }
      const std::size_t s = slot++;
      const std::uint32_t w = adj.targets[s];
      if (removed[adj.edge_of[s]] || !in_left[w]) continue;
      if (state[w] == kOnPath) {
        removed[adj.edge_of[s]] = true;
      } else if (state[w] == kFresh) {
        state[w] = kOnPath;
        path.emplace_back(w, adj.offsets[w]);
      }
    }
  }
}

/// The strongly connected component of every node (Tarjan's, without recursion), numbered in
/// the order they complete.
std::vector<std::uint32_t> components(std::size_t n, const Adjacency& adj) {
  std::vector<std::uint32_t> component(n, kNone), index(n, kNone), low(n, 0);
  std::vector<std::uint32_t> stack;
  std::vector<bool> on_stack(n, false);
  std::vector<std::pair<std::uint32_t, std::size_t>> path;
  std::uint32_t next_index = 0, next_component = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    path.emplace_back(root, adj.offsets[root]);
    index[root] = low[root] = next_index++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!path.empty()) {
      const std::uint32_t v = path.back().first;
      if (path.back().second < adj.offsets[v + 1]) {
        const std::uint32_t w = adj.targets[path.back().second++];
        if (index[w] == kNone) {
          index[w] = low[w] = next_index++;
          stack.push_back(w);
          on_stack[w] = true;
          path.emplace_back(w, adj.offsets[w]);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      path.pop_back();
      if (!path.empty()) low[path.back().first] = std::min(low[path.back().first], low[v]);
      if (low[v] != index[v]) continue;
      std::uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        component[w] = next_component;
      } while (w != v);
      ++next_component;
    }
  }
  return component;
}

/// The combinational cells `members` (ascending) in topological order. A loop is kept together
/// and listed in list order where the first of its cells would go, its inputs from outside the
/// loop computed before it.
std::vector<std::uint32_t> order_combinational(const CellUses& uses,
                                               const std::vector<std::uint32_t>& members,
                                               std::vector<std::uint32_t>& local) {
  for (std::uint32_t i = 0; i < members.size(); ++i) local[members[i]] = i;
  std::vector<Edge> edges;
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    for (const CellUses::Use& u : uses.uses(members[i])) {
      if (CellUses::writes(u.use)) continue;
      for (const std::uint32_t w : uses.writers(u.net)) {
        if (w != members[i] && local[w] != kNone) edges.emplace_back(local[w], i);
      }
    }
  }
  for (const std::uint32_t c : members) local[c] = kNone;
  const std::size_t n = members.size();
  std::vector<bool> removed(edges.size(), false);
  std::vector<std::uint32_t> sorted = sort_nodes(n, edges, removed);
  if (sorted.size() < n) {
    // Sorted over the loops: each component one node, named by its first member, with the
    // edges between components.
    const std::vector<std::uint32_t> component = components(n, Adjacency(n, edges));
    std::vector<std::uint32_t> first(n, kNone);
    for (std::uint32_t v = 0; v < n; ++v) first[component[v]] = std::min(first[component[v]], v);
    std::vector<Edge> between;
    for (const Edge& e : edges) {
      const std::uint32_t a = first[component[e.first]], b = first[component[e.second]];
      if (a != b) between.emplace_back(a, b);
    }
    removed.assign(between.size(), false);
    std::vector<std::vector<std::uint32_t>> members_of(n);
    for (std::uint32_t v = 0; v < n; ++v) members_of[first[component[v]]].push_back(v);
    sorted.clear();
    for (const std::uint32_t head : sort_nodes(n, between, removed)) {
      // Nodes that head no component sort too, with no edges; they have no members.
      for (const std::uint32_t v : members_of[head]) sorted.push_back(v);
    }
  }
  for (std::uint32_t& v : sorted) v = members[v];
  return sorted;
}

}  // namespace

RaceFreeOrder race_free_order(std::span<const CellInstance> cells, NetId net_count) {
  const CellUses uses(cells, net_count);
  const auto cell_count = static_cast<std::uint32_t>(cells.size());

  // The clock cone: combinational cells from which a flip-flop's clock or control pins are
  // reached through combinational cells only.
  std::vector<bool> in_cone(cell_count, false);
  std::vector<std::uint32_t> stack;
  std::vector<bool> net_seen(net_count, false);
  const auto reach = [&](NetId net) {
    if (net_seen[net]) return;
    net_seen[net] = true;
    for (const std::uint32_t w : uses.writers(net)) {
      if (!uses.sequential(w) && !in_cone[w]) {
        in_cone[w] = true;
        stack.push_back(w);
      }
    }
  };
  for (std::uint32_t c = 0; c < cell_count; ++c) {
    if (!uses.sequential(c)) continue;
    for (const CellUses::Use& u : uses.uses(c)) {
      if (u.use == NetUse::Read) reach(u.net);
    }
  }
  while (!stack.empty()) {
    const std::uint32_t c = stack.back();
    stack.pop_back();
    for (const CellUses::Use& u : uses.uses(c)) {
      if (!CellUses::writes(u.use)) reach(u.net);
    }
  }

  std::vector<std::uint32_t> cone, flip_flops, rest;
  for (std::uint32_t c = 0; c < cell_count; ++c) {
    (uses.sequential(c) ? flip_flops : in_cone[c] ? cone : rest).push_back(c);
  }

  // Flip-flops: a reader before every flip-flop whose output it samples.
  std::vector<std::uint32_t> local(cell_count, kNone);
  for (std::uint32_t i = 0; i < flip_flops.size(); ++i) local[flip_flops[i]] = i;
  std::vector<Edge> edges;
  for (std::uint32_t i = 0; i < flip_flops.size(); ++i) {
    for (const CellUses::Use& u : uses.uses(flip_flops[i])) {
      if (u.use != NetUse::Sample) continue;
      for (const std::uint32_t w : uses.writers(u.net)) {
        // A flip-flop sampling its own output reads it before it writes: no race.
        if (w != flip_flops[i] && local[w] != kNone) edges.emplace_back(i, local[w]);
      }
    }
  }
  for (const std::uint32_t c : flip_flops) local[c] = kNone;
  std::vector<bool> removed(edges.size(), false);
  const std::size_t ff_count = flip_flops.size();
  std::vector<std::uint32_t> ff_order = sort_nodes(ff_count, edges, removed);

  RaceFreeOrder result;
  if (ff_order.size() < ff_count) {
    std::vector<bool> placed(ff_count, false);
    for (const std::uint32_t v : ff_order) placed[v] = true;
    std::vector<std::uint32_t> left;
    for (std::uint32_t v = 0; v < ff_count; ++v) {
      if (!placed[v]) left.push_back(v);
    }
    remove_back_edges(ff_count, edges, left, removed);
    ff_order = sort_nodes(ff_count, edges, removed);

    // Each cut edge (reader, source): the nets the reader samples from the source go through a
    // buffer, one per net, shared by all readers that need it.
    std::map<NetId, NetId> buffer_of;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!removed[i]) continue;
      const std::uint32_t reader = flip_flops[edges[i].first];
      const std::uint32_t source = flip_flops[edges[i].second];
      for (const CellUses::Use& u : uses.uses(reader)) {
        if (u.use != NetUse::Sample) continue;
        const auto writers = uses.writers(u.net);
        if (std::find(writers.begin(), writers.end(), source) == writers.end()) continue;
        auto [it, added] = buffer_of.try_emplace(u.net, 0);
        if (added) {
          it->second = net_count + static_cast<NetId>(result.buffers.size());
          result.buffers.push_back({u.net, it->second});
        }
        result.rewires.push_back({reader, u.net, it->second});
      }
    }
    std::sort(result.rewires.begin(), result.rewires.end(),
              [](const RaceFreeOrder::Rewire& a, const RaceFreeOrder::Rewire& b) {
                return a.cell != b.cell ? a.cell < b.cell : a.source < b.source;
              });
    result.rewires.erase(std::unique(result.rewires.begin(), result.rewires.end(),
                                     [](const auto& a, const auto& b) {
                                       return a.cell == b.cell && a.source == b.source;
                                     }),
                         result.rewires.end());
  }

  result.order.reserve(cell_count + result.buffers.size());
  for (const std::uint32_t c : order_combinational(uses, cone, local)) result.order.push_back(c);
  for (const std::uint32_t v : ff_order) result.order.push_back(flip_flops[v]);
  for (std::uint32_t b = 0; b < result.buffers.size(); ++b) result.order.push_back(cell_count + b);
  for (const std::uint32_t c : order_combinational(uses, rest, local)) result.order.push_back(c);
  return result;
}

}  // namespace vexolin
