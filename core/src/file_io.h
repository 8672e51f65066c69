// Reading whole input files.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "result.h"

namespace vexolin {

/// The file's bytes, with at least `padding` spare bytes of capacity behind them (for parsers
/// that read ahead). Failure carries the operating system's error text.
Result<std::string> read_file(const std::string& path, std::size_t padding = 0);

/// A file's bytes in a buffer of at least `size` + the requested padding, the padding zeroed.
struct FileBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
};

/// read_file without clearing the room first: for large inputs read once and parsed.
Result<FileBytes> read_file_bytes(const std::string& path, std::size_t padding);

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace vexolin
