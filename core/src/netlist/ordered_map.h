// A map that keeps its entries in insertion order, with lookups by string view.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace vexolin {

/// Insertion-ordered map from text to V. Small maps are searched directly; from
/// kIndexThreshold entries on, an open-addressing table of entry positions is kept, so a lookup
/// never allocates and never copies the key. Each slot also holds the upper half of its key's
/// hash, so that a probe touches an entry only when that half matches.
///
/// A netlist holds several maps per cell, most of them empty or of a few entries and many alike
/// (every gate's port directions), so the map is one pointer: an empty map owns nothing, and a
/// filled one refers to a single block holding its counts, its entries and its index. Copies
/// share the block; the first change through a map whose block is shared copies it.
template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) noexcept : rep_(other.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  OrderedMap(OrderedMap&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  OrderedMap& operator=(const OrderedMap& other) noexcept {
    if (this != &other) *this = OrderedMap(other);
    return *this;
  }
  OrderedMap& operator=(OrderedMap&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = std::exchange(other.rep_, nullptr);
    }
    return *this;
  }
  ~OrderedMap() { release(); }

  /// The value under `key`, or nullptr.
  V* find(std::string_view key) {
    const std::uint32_t at = position(key);
    if (at == kNone) return nullptr;
    unshare();
    return &entries()[at].second;
  }
  const V* find(std::string_view key) const {
    const std::uint32_t at = position(key);
    return at == kNone ? nullptr : &entries()[at].second;
  }
  bool contains(std::string_view key) const { return position(key) != kNone; }
  /// The position of `key` in insertion order, or npos.
  std::size_t index_of(std::string_view key) const {
    const std::uint32_t at = position(key);
    return at == kNone ? npos : at;
  }

  /// Inserts at the end, or replaces the value of an existing key in place (first position,
  /// last value). Returns true when the key is new.
  bool insert_or_assign(std::string key, V value) {
    const std::size_t before = size();
    put(std::move(key), std::move(value));
    return size() != before;
  }

  /// insert_or_assign that gives the entry's position.
  std::size_t put(std::string key, V value) {
    unshare();
    if (size() == capacity()) grow_to(size() < 4 ? 4 : 2 * size());
    return put_in_room(Entry(std::move(key), std::move(value)));
  }

  /// Appends an entry whose key the map does not hold, without looking for it.
  void append_new(std::string key, V value) {
    unshare();
    if (size() == capacity()) grow_to(size() < 4 ? 4 : 2 * size());
    append(Entry(std::move(key), std::move(value)));
  }

  /// The map of the entries [first, last) in their order, a later duplicate key replacing the
  /// earlier value in place. The entries are moved from; the map is sized to them exactly.
  template <class It>
  static OrderedMap from_entries(It first, It last) {
    OrderedMap map;
    if (first == last) return map;
    map.grow_to(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) map.put_in_room(std::move(*first));
    return map;
  }

  std::size_t size() const { return rep_ ? rep_->size : 0; }
  bool empty() const { return size() == 0; }
  void reserve(std::size_t n) {
    unshare();
    if (n > capacity()) grow_to(n);
  }

  Entry* begin() {
    unshare();
    return entries();
  }
  Entry* end() {
    unshare();
    return entries() + size();
  }
  const Entry* begin() const { return entries(); }
  const Entry* end() const { return entries() + size(); }
  const Entry& at_position(std::size_t i) const { return entries()[i]; }
  Entry& at_position(std::size_t i) {
    unshare();
    return entries()[i];
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.rep_ == b.rep_) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a.entries()[i] == b.entries()[i])) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kIndexThreshold = 9;
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  // The block: this header, `capacity` entries, then `slots` index slots (none below the
  // threshold), each the upper hash half above the entry position.
  struct Rep {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    std::uint32_t capacity;
    std::uint32_t slots;
  };
  static constexpr std::size_t kEntriesAt =
      (sizeof(Rep) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::size_t capacity() const { return rep_ ? rep_->capacity : 0; }
  Entry* entries() const {
    return rep_ ? reinterpret_cast<Entry*>(reinterpret_cast<char*>(rep_) + kEntriesAt) : nullptr;
  }
  std::uint64_t* slot_table() const {
    return reinterpret_cast<std::uint64_t*>(entries() + rep_->capacity);
  }

  std::uint32_t position(std::string_view key) const {
    if (!rep_) return kNone;
    const Entry* e = entries();
    if (rep_->slots == 0) {
      for (std::uint32_t i = 0; i < rep_->size; ++i) {
        if (e[i].first == key) return i;
      }
      return kNone;
    }
    const std::uint64_t* slots = slot_table();
    const std::size_t mask = rep_->slots - 1;
    const std::uint64_t hash = hash_of(key);
    const std::uint64_t tag = hash >> 32;
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
      const std::uint64_t slot = slots[s];
      if (slot == kEmpty) return kNone;
      if (slot >> 32 == tag) {
        const auto at = static_cast<std::uint32_t>(slot);
        if (e[at].first == key) return at;
      }
    }
  }

  // insert_or_assign below capacity: one hash and one probe, which ends either at the key or at
  // the free slot that the new entry takes.
  std::size_t put_in_room(Entry&& entry) {
    Entry* e = entries();
    if (rep_->slots == 0) {
      for (std::uint32_t i = 0; i < rep_->size; ++i) {
        if (e[i].first == entry.first) {
          e[i].second = std::move(entry.second);
          return i;
        }
      }
      ::new (static_cast<void*>(e + rep_->size)) Entry(std::move(entry));
      return rep_->size++;
    }
    std::uint64_t* slots = slot_table();
    const std::size_t mask = rep_->slots - 1;
    const std::uint64_t hash = hash_of(entry.first);
    const std::uint64_t tag = hash >> 32;
    std::size_t s = hash & mask;
    for (;; s = (s + 1) & mask) {
      const std::uint64_t slot = slots[s];
      if (slot == kEmpty) break;
      if (slot >> 32 == tag) {
        const auto at = static_cast<std::uint32_t>(slot);
        if (e[at].first == entry.first) {
          e[at].second = std::move(entry.second);
          return at;
        }
      }
    }
    ::new (static_cast<void*>(e + rep_->size)) Entry(std::move(entry));
    const std::uint32_t at = rep_->size++;
    slots[s] = (tag << 32) | at;
    return at;
  }

  // Appends below capacity and indexes the new entry.
  void append(Entry&& entry) {
    Entry* e = entries();
    ::new (static_cast<void*>(e + rep_->size)) Entry(std::move(entry));
    const std::uint32_t at = rep_->size++;
    if (rep_->slots) place(at);
  }

  void place(std::uint32_t at) {
    std::uint64_t* slots = slot_table();
    const std::size_t mask = rep_->slots - 1;
    const std::uint64_t hash = hash_of(entries()[at].first);
    std::size_t s = hash & mask;
    while (slots[s] != kEmpty) s = (s + 1) & mask;
    slots[s] = (hash >> 32 << 32) | at;
  }

  // A block of its own for `n` entries (with an index of at least 1.5 slots per entry from the
  // threshold on), holding the entries of the old one: moved when it was this map's alone,
  // copied when it is shared.
  void grow_to(std::size_t n) {
    static_assert(alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    std::uint32_t slots = 0;
    if (n >= kIndexThreshold) {
      slots = 16;
      while (slots < n + n / 2) slots *= 2;
    }
    const std::size_t bytes = kEntriesAt + n * sizeof(Entry) + slots * sizeof(std::uint64_t);
    Rep* rep = ::new (::operator new(bytes)) Rep{{1}, 0, static_cast<std::uint32_t>(n), slots};
    Rep* old = std::exchange(rep_, rep);
    if (slots) {
      std::uint64_t* table = slot_table();
      for (std::uint32_t i = 0; i < slots; ++i) table[i] = kEmpty;
    }
    if (!old) return;
    Entry* from = reinterpret_cast<Entry*>(reinterpret_cast<char*>(old) + kEntriesAt);
    if (old->refs.load(std::memory_order_acquire) == 1) {
      for (std::uint32_t i = 0; i < old->size; ++i) {
        append(std::move(from[i]));
        from[i].~Entry();
      }
      old->~Rep();
      ::operator delete(old);
    } else {
      for (std::uint32_t i = 0; i < old->size; ++i) append(Entry(from[i]));
      drop(old);
    }
  }

  // Gives this map a block of its own before it changes.
  void unshare() {
    if (rep_ && rep_->refs.load(std::memory_order_acquire) != 1) grow_to(rep_->size);
  }

  static void drop(Rep* rep) {
    if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Entry* e = reinterpret_cast<Entry*>(reinterpret_cast<char*>(rep) + kEntriesAt);
    for (std::uint32_t i = 0; i < rep->size; ++i) e[i].~Entry();
    rep->~Rep();
    ::operator delete(rep);
  }

  void release() {
    if (rep_) drop(std::exchange(rep_, nullptr));
  }

  Rep* rep_ = nullptr;
};

}  // namespace vexolin
