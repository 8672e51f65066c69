// The signal store seen by netlist net ids, whatever numbering the engine gave it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "signal/signal_store.h"

namespace vexolin {

/// The store's operations by netlist net id: the design's evaluator may keep the nets in its own
/// order (its store slots), and this view maps each id to its slot. Ids below net_count() only,
/// unchecked, as for the store itself.
template <class Store>
class BasicNetView {
 public:
  BasicNetView(Store& store, const NetId* slots) : store_(&store), slots_(slots) {}

  /// The store slot of netlist net `net`.
  NetId slot(NetId net) const { return slots_[net]; }

  Bit get(NetId net) const { return store_->get(slot(net)); }
  bool is_stuck(NetId net) const { return store_->is_stuck(slot(net)); }
  std::uint64_t rising_count(NetId net) const { return store_->rising_count(slot(net)); }
  std::uint64_t falling_count(NetId net) const { return store_->falling_count(slot(net)); }
  std::uint64_t total_count(NetId net) const { return store_->total_count(slot(net)); }
  NetId net_count() const { return store_->net_count(); }
  bool dirty() const { return store_->dirty(); }

  void set(NetId net, Bit bit) const
    requires(!std::is_const_v<Store>)
  {
    store_->set(slot(net), bit);
  }
  void stick(NetId net, Bit bit) const
    requires(!std::is_const_v<Store>)
  {
    store_->stick(slot(net), bit);
  }
  void unstick(NetId net) const
    requires(!std::is_const_v<Store>)
  {
    store_->unstick(slot(net));
  }

 private:
  Store* store_;
  const NetId* slots_;
};

using NetView = BasicNetView<SignalStore>;
using ConstNetView = BasicNetView<const SignalStore>;

}  // namespace vexolin
