// Reading the Liberty syntax: nested groups with simple and complex attributes, of which only
// the groups that simulation needs are kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vexolin {

/// `name : value ;` (one value) or `name (v1, v2, ...) ;` (complex), with quotes removed.
struct LibertyAttribute {
  std::string name;
  std::vector<std::string> values;
  bool complex = false;
  std::uint32_t line = 0;
};

/// `type (names) { ... }`: a group with the attributes and kept subgroups in file order.
struct LibertyGroup {
  std::string type;
  std::vector<std::string> names;
  std::vector<LibertyAttribute> attributes;
  std::vector<LibertyGroup> groups;
  std::uint32_t line = 0;

  /// The first value of the last simple attribute `name`, or nullptr.
  const std::string* attribute(std::string_view name) const;
};

/// Whether a group of this type is kept; every other group is skipped whole (timing and power
/// tables, operating conditions, templates): simulation reads only cells, pins and state.
bool liberty_group_kept(std::string_view type);

/// Parses Liberty text into its top-level groups (normally one `library`). `file` names the
/// source in errors, which read "{file}:{line}:{column}: expected ...". Line continuations
/// (a backslash before a line end), `/* */` and `//` comments are white space.
Result<std::vector<LibertyGroup>> parse_liberty(std::string_view text, std::string_view file);

/// Reads a Liberty file, plain or gzip-compressed (recognised by its first two bytes), and
/// parses it.
Result<std::vector<LibertyGroup>> read_liberty_file(const std::string& path);

/// The bytes of a gzip stream (all members, one after another), or an error naming `file`.
Result<std::string> gunzip(std::string_view data, std::string_view file);

}  // namespace vexolin
