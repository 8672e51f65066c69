#include "port_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "binding.h"

namespace vexolin::python {

std::optional<ItemType> item_type(std::string_view text) {
  struct Entry {
    std::string_view text;
    ItemType type;
  };
  static constexpr Entry table[] = {
      {"|b1", {ItemKind::Bool, 8, nullptr}},       {"|u1", {ItemKind::Unsigned, 8, nullptr}},
      {"<u2", {ItemKind::Unsigned, 16, nullptr}},  {"<u4", {ItemKind::Unsigned, 32, nullptr}},
      {"<u8", {ItemKind::Unsigned, 64, nullptr}},  {"|i1", {ItemKind::Signed, 8, nullptr}},
      {"<i2", {ItemKind::Signed, 16, nullptr}},    {"<i4", {ItemKind::Signed, 32, nullptr}},
      {"<i8", {ItemKind::Signed, 64, nullptr}},    {"<f2", {ItemKind::Unsigned, 16, "uint16"}},
      {"<f4", {ItemKind::Unsigned, 32, "uint32"}},
  };
  for (const Entry& entry : table) {
    if (entry.text == text) return entry.type;
  }
  return std::nullopt;
}

namespace {

std::uint64_t load(const char* element, unsigned bits) {
  std::uint64_t value = 0;
  std::memcpy(&value, element, bits / 8);  // little-endian host, like the dtypes accepted
  return value;
}

std::uint64_t low_mask(unsigned bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

}  // namespace

void drive_elements(const NetView& view, const std::vector<NetId>& nets, const ItemType& type,
                    std::uint64_t width, const ElementRun& elements) {
  const std::size_t net_count = nets.size();
  const char* element = elements.data;
  if (type.kind == ItemKind::Bool) {
    const std::size_t n = std::min(net_count, elements.count);
    for (std::size_t k = 0; k < n; ++k, element += elements.stride) {
      view.set(nets[k], *element != 0 ? 1 : 0);
    }
    return;
  }
  const unsigned b = type.bits;
  std::size_t net = 0;
  for (std::size_t k = 0; k < elements.count && net < net_count; ++k, element += elements.stride) {
    const std::uint64_t value = load(element, b);
    const Bit extension =
        type.kind == ItemKind::Signed ? static_cast<Bit>((value >> (b - 1)) & 1) : Bit{0};
    const std::uint64_t own = std::min<std::uint64_t>(width, b);
    std::uint64_t i = 0;
    for (; i < own && net < net_count; ++i)
      view.set(nets[net++], static_cast<Bit>((value >> i) & 1));
    for (; i < width && net < net_count; ++i) view.set(nets[net++], extension);
  }
}

void read_elements(const ConstNetView& view, const std::vector<NetId>& nets, const ItemType& type,
                   std::uint64_t width, const ElementRun& elements) {
  const std::size_t net_count = nets.size();
  char* element = elements.data;
  if (type.kind == ItemKind::Bool) {
    const std::size_t n = std::min(net_count, elements.count);
    for (std::size_t k = 0; k < n; ++k, element += elements.stride) {
      *reinterpret_cast<unsigned char*>(element) = view.get(nets[k]) ? 1 : 0;
    }
    return;
  }
  const unsigned b = type.bits;
  for (std::size_t k = 0, begin = 0; k < elements.count && begin < net_count;
       ++k, begin += width, element += elements.stride) {
    const std::size_t length = std::min<std::size_t>(width, net_count - begin);
    const std::size_t own = std::min<std::size_t>(length, b);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < own; ++i) {
      value |= static_cast<std::uint64_t>(view.get(nets[begin + i]) & 1) << i;
    }
    if (type.kind == ItemKind::Signed && length < b && view.get(nets[begin + length - 1])) {
      value |= ~low_mask(static_cast<unsigned>(length));
    }
    value &= low_mask(b);
    std::memcpy(element, &value, b / 8);
  }
}

PortTable::~PortTable() {
  for (PortRecord& record : records_) {
    Py_XDECREF(record.name);
    Py_XDECREF(record.dtype);
    Py_XDECREF(record.descr);
  }
  Py_XDECREF(index_);
}

void PortTable::add(PortRecord record) {
  if (!index_) {
    index_ = PyDict_New();
    if (!index_) throw_current();
  }
  PyUnicode_InternInPlace(&record.name);
  py::object position = py::int_(records_.size());
  if (PyDict_SetItem(index_, record.name, position.ptr()) != 0) throw_current();
  records_.push_back(std::move(record));
}

PortRecord* PortTable::find(PyObject* name) {
  // A str subclass could hash or compare its own way; such names take the lookup by text.
  if (!index_ || !PyUnicode_CheckExact(name)) return nullptr;
  PyObject* position = PyDict_GetItemWithError(index_, name);
  if (!position) {
    if (PyErr_Occurred()) throw_current();
    return nullptr;
  }
  return &records_[PyLong_AsSize_t(position)];
}

}  // namespace vexolin::python
