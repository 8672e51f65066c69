// Small text helpers shared by the readers and the naming rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexolin {

/// Hash of text that lets string-keyed maps be searched by string view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/// The digits of a binary parameter text: the text after an optional leading "+" (which must
/// not stand alone), when every digit is "0" or "1", or also "x" or "z" with `undefined_digits`.
/// Nothing for any other text; the empty text is no digits.
std::optional<std::string_view> binary_digits(std::string_view text, bool undefined_digits);

/// A parameter text read as a binary number of at most 32 significant digits, with an optional
/// leading "+"; the empty text reads as 0.
std::optional<std::uint32_t> parse_parameter_text(std::string_view text);

/// Byte length of the Unicode white-space character starting at `at`, or 0 if there is none.
std::size_t space_length_at(std::string_view text, std::size_t at);

/// `text` without Unicode white space at either end.
std::string_view trim_space(std::string_view text);

/// `text` in double quotes, with backslashes, quotes and control characters escaped as Rust's
/// Debug form shows a string (\n, \t, \u{1f}, ...).
std::string debug_quoted(std::string_view text);

/// `text` with every Unicode white-space character removed.
std::string remove_space(std::string_view text);

}  // namespace vexolin
