// The conversion between NumPy array elements and port nets, and the per-port records that let
// a port access skip every lookup by text.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/net_view.h"

namespace vexolin::python {

enum class ItemKind : std::uint8_t { Bool, Unsigned, Signed };

/// How the elements of one supported dtype carry bits.
struct ItemType {
  ItemKind kind;
  unsigned bits;
  const char* view;  // the unsigned type a float array is viewed as, or null
};

/// The item type of a dtype string ("<u4", "|b1", ...), or nothing for an unsupported one.
std::optional<ItemType> item_type(std::string_view text);

/// Elements in memory: `count` items `stride` bytes apart, each `bits / 8` bytes of the item
/// type (floats read and written as the unsigned integers of their bit patterns).
struct ElementRun {
  char* data;
  Py_ssize_t stride;
  std::size_t count;
};

/// Drives `nets` from the elements through the store's write (by netlist id): one net per boolean
/// element, else `width` bits per element, cut or extended as the item type is; bit i goes to net i
/// for the bits and nets both have.
void drive_elements(const NetView& view, const std::vector<NetId>& nets, const ItemType& type,
                    std::uint64_t width, const ElementRun& elements);

/// Reads `nets` into the elements: element k receives net k (booleans) or the k-th chunk of
/// `width` nets, sign-extended from the chunk's last bit for signed items and cut to the item's
/// width; elements beyond the nets keep their contents. `width` is at least 1.
void read_elements(const ConstNetView& view, const std::vector<NetId>& nets, const ItemType& type,
                   std::uint64_t width, const ElementRun& elements);

/// What a port access needs, gathered once when the port is bound.
struct PortRecord {
  PyObject* name = nullptr;  // interned, strong
  bool input = false;
  bool has_nets = false;  // whether the net-name table has an entry of the port's name
  std::vector<NetId> nets;
  std::uint64_t elements = 1;
  std::uint64_t width = 0;    // bits per element
  PyObject* dtype = nullptr;  // the dtype of the array the port was bound with, strong
  // The dtype the item type below was worked out for (strong, or null before the first use);
  // a port's array keeps its dtype object unless the user swaps the array, so one comparison
  // of pointers stands for the dtype string test.
  PyObject* descr = nullptr;
  std::optional<ItemType> type;
};

/// Every port's record, found by name through a dict of the names (interned, so a lookup is
/// one hash already cached and a pointer comparison). Owned by the design.
class PortTable {
 public:
  PortTable() = default;
  PortTable(const PortTable&) = delete;
  PortTable& operator=(const PortTable&) = delete;
  ~PortTable();

  /// Adds a port's record; the name must not be in the table yet.
  void add(PortRecord record);
  /// The record of a port, or null (also for a name that is not exactly a str).
  PortRecord* find(PyObject* name);
  std::vector<PortRecord>& records() { return records_; }

 private:
  std::vector<PortRecord> records_;
  PyObject* index_ = nullptr;  // name -> position in records_
};

}  // namespace vexolin::python
