#include "liberty/syntax.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "file_io.h"

namespace vexolin {

const std::string* LibertyGroup::attribute(std::string_view name) const {
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    if (!it->complex && it->name == name && !it->values.empty()) return &it->values.front();
  }
  return nullptr;
}

bool liberty_group_kept(std::string_view type) {
  static constexpr std::array<std::string_view, 12> kKept = {
      "library", "cell",       "pin",  "bus",     "bundle",     "ff",
      "latch",   "statetable", "type", "ff_bank", "latch_bank", "test_cell"};
  return std::find(kKept.begin(), kKept.end(), type) != kKept.end();
}

namespace {

// Groups nest this deep at most; deeper input is refused rather than recursed into.
constexpr int kMaxDepth = 64;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Characters that end a bare word: separators of the syntax.
bool ends_word(char c) {
  return is_space(c) || c == ':' || c == ';' || c == '(' || c == ')' || c == '{' || c == '}' ||
         c == ',' || c == '"' || c == '\\';
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  Result<std::vector<LibertyGroup>> run() {
    std::vector<LibertyGroup> top;
    for (;;) {
      VEXOLIN_TRY(skip_space());
      if (at_ == text_.size()) break;
      LibertyGroup holder;
      VEXOLIN_TRY(statement(holder, 0));
      for (auto& g : holder.groups) top.push_back(std::move(g));
    }
    if (top.empty()) return fail(at_, "a group such as `library (name) { ... }`");
    return top;
  }

 private:
  SimError fail(std::size_t at, std::string_view expected) const {
    std::size_t line = 1, column = 1;
    const std::size_t end = std::min(at, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string found =
        at >= text_.size() ? std::string("end of file") : "`" + std::string(1, text_[at]) + "`";
    return SimError::netlist(std::string(file_) + ":" + std::to_string(line) + ":" +
                             std::to_string(column) + ": expected " + std::string(expected) +
                             ", found " + found);
  }

  std::uint32_t line_of(std::size_t at) {
    // Lines are counted forward from the last position asked about, so that numbering every
    // kept statement costs one pass over the text in all.
    if (at < line_pos_) {
      line_pos_ = 0;
      line_no_ = 1;
    }
    line_no_ += static_cast<std::uint32_t>(
        std::count(text_.begin() + static_cast<std::ptrdiff_t>(line_pos_),
                   text_.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    line_pos_ = at;
    return line_no_;
  }

  // White space, comments and line continuations.
  Status skip_space() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (is_space(c)) {
        ++at_;
      } else if (c == '\\' && at_ + 1 < text_.size() &&
                 (text_[at_ + 1] == '\n' || text_[at_ + 1] == '\r')) {
        at_ += 2;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
        const std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) return fail(text_.size(), "`*/` closing the comment");
        at_ = end + 2;
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        break;
      }
    }
    return {};
  }

  // A quoted string at at_ (on its opening quote); a backslash before a line end continues it.
  Result<std::string> quoted() {
    const std::size_t start = at_++;
    std::string value;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_];
      if (c == '\\' && at_ + 1 < text_.size()) {
        const char next = text_[at_ + 1];
        if (next == '\n' || next == '\r') {
          at_ += 2;
          if (next == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
          continue;
        }
        value += next;
        at_ += 2;
        continue;
      }
      value += c;
      ++at_;
    }
    if (at_ == text_.size()) return fail(start, "a closing `\"` for the string opened here");
    ++at_;
    return value;
  }

  std::string_view word() {
    const std::size_t start = at_;
    while (at_ < text_.size() && !ends_word(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // One value of a complex attribute or group head: a quoted string or a bare word.
  Result<std::string> value() {
    VEXOLIN_TRY(skip_space());
    if (at_ < text_.size() && text_[at_] == '"') return quoted();
    const std::string_view w = word();
    if (w.empty()) return fail(at_, "a value");
    return std::string(w);
  }

  // The value after `:` up to `;` or the end of the line: a quoted string or bare text such as
  // `1.0`, `true` or an unquoted expression.
  Result<std::string> simple_value() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    VEXOLIN_TRY(skip_space());
    if (at_ < text_.size() && text_[at_] == '"') {
      Result<std::string> q = quoted();
      if (!q) return q;
      // Some libraries join a quoted value and a unit or a second string with no separator.
      while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
      return q;
    }
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ';' && text_[at_] != '\n' && text_[at_] != '}') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') break;
      ++at_;
    }
    std::string_view raw = text_.substr(start, at_ - start);
    while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
    if (raw.empty()) return fail(start, "a value after `:`");
    return std::string(raw);
  }

  // Skips a group body whose `{` is at at_, counting braces outside strings and comments.
  Status skip_group() {
    const std::size_t open = at_;
    int depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        Result<std::string> q = quoted();
        if (!q) return std::move(q).error();
        continue;
      }
      if (c == '/' && at_ + 1 < text_.size() && (text_[at_ + 1] == '*' || text_[at_ + 1] == '/')) {
        VEXOLIN_TRY(skip_space());
        continue;
      }
      ++at_;
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) return {};
      }
    }
    return fail(open, "a `}` closing the group opened here");
  }

  // One statement inside `parent` (or at top level): attribute or group.
  Status statement(LibertyGroup& parent, int depth) {
    const std::size_t start = at_;
    const std::string_view name = word();
    if (name.empty()) return fail(at_, "an attribute or group name");
    VEXOLIN_TRY(skip_space());
    if (at_ < text_.size() && text_[at_] == ':') {
      ++at_;
      Result<std::string> v = simple_value();
      if (!v) return std::move(v).error();
      VEXOLIN_TRY(skip_space());
      if (at_ < text_.size() && text_[at_] == ';') ++at_;
      if (depth == 0) return fail(start, "a group such as `library (name) { ... }`");
      LibertyAttribute a;
      a.name = std::string(name);
      a.values.push_back(std::move(*v));
      a.line = line_of(start);
      parent.attributes.push_back(std::move(a));
      return {};
    }
    if (at_ >= text_.size() || text_[at_] != '(') {
      return fail(at_, "`:` or `(` after `" + std::string(name) + "`");
    }
    ++at_;
    std::vector<std::string> values;
    VEXOLIN_TRY(skip_space());
    if (at_ < text_.size() && text_[at_] == ')') {
      ++at_;
    } else {
      for (;;) {
        Result<std::string> v = value();
        if (!v) return std::move(v).error();
        values.push_back(std::move(*v));
        VEXOLIN_TRY(skip_space());
        if (at_ < text_.size() && text_[at_] == ',') {
          ++at_;
          continue;
        }
        if (at_ < text_.size() && text_[at_] == ')') {
          ++at_;
          break;
        }
        // Some writers separate group names by blanks only.
        if (at_ < text_.size() && !ends_word(text_[at_])) continue;
        if (at_ < text_.size() && text_[at_] == '"') continue;
        return fail(at_, "`,` or `)`");
      }
    }
    VEXOLIN_TRY(skip_space());
    if (at_ < text_.size() && text_[at_] == '{') {
      if (!liberty_group_kept(name)) return skip_group();
      if (depth >= kMaxDepth) return fail(at_, "groups nested less deeply");
      LibertyGroup g;
      g.type = std::string(name);
      g.names = std::move(values);
      g.line = line_of(start);
      ++at_;
      for (;;) {
        VEXOLIN_TRY(skip_space());
        if (at_ == text_.size()) return fail(at_, "`}` closing group `" + g.type + "`");
        if (text_[at_] == '}') {
          ++at_;
          break;
        }
        if (text_[at_] == ';') {  // stray separators between statements
          ++at_;
          continue;
        }
        VEXOLIN_TRY(statement(g, depth + 1));
      }
      if (at_ < text_.size() && text_[at_] == ';') ++at_;
      parent.groups.push_back(std::move(g));
      return {};
    }
    if (at_ < text_.size() && text_[at_] == ';') ++at_;
    if (depth == 0) return fail(start, "a group such as `library (name) { ... }`");
    LibertyAttribute a;
    a.name = std::string(name);
    a.values = std::move(values);
    a.complex = true;
    a.line = line_of(start);
    parent.attributes.push_back(std::move(a));
    return {};
  }

  std::string_view text_;
  std::string_view file_;
  std::size_t at_ = 0;
  std::size_t line_pos_ = 0;
  std::uint32_t line_no_ = 1;
};

}  // namespace

Result<std::vector<LibertyGroup>> parse_liberty(std::string_view text, std::string_view file) {
  return Parser(text, file).run();
}

Result<std::string> gunzip(std::string_view data, std::string_view file) {
  std::string out;
  z_stream z{};
  // 16 + MAX_WBITS: a gzip header and trailer, checked.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    return SimError::io(std::string(file) + ": cannot start gzip decompression");
  }
  out.resize(std::max<std::size_t>(data.size() * 4, 1 << 16));
  std::size_t in_at = 0, out_at = 0;
  int rc = Z_OK;
  bool truncated = false;
  for (;;) {
    if (out_at == out.size()) out.resize(out.size() * 2);
    const std::size_t in_chunk =
        std::min<std::size_t>(data.size() - in_at, std::numeric_limits<uInt>::max());
    const std::size_t out_chunk =
        std::min<std::size_t>(out.size() - out_at, std::numeric_limits<uInt>::max());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_at));
    z.avail_in = static_cast<uInt>(in_chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + out_at);
    z.avail_out = static_cast<uInt>(out_chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    in_at += in_chunk - z.avail_in;
    out_at += out_chunk - z.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow (as `cat a.gz b.gz` makes); trailing zero bytes are padding.
      while (in_at < data.size() && data[in_at] == '\0') ++in_at;
      if (in_at == data.size()) break;
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && in_at == data.size() && z.avail_out != 0) {
      truncated = true;
      break;
    }
  }
  const char* message = z.msg;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) {
    if (truncated) {
      return SimError::io(std::string(file) + ": gzip data ends early");
    }
    return SimError::io(std::string(file) + ": bad gzip data" +
                        (message ? std::string(" (") + message + ")" : std::string()));
  }
  out.resize(out_at);
  return out;
}

Result<std::vector<LibertyGroup>> read_liberty_file(const std::string& path) {
  Result<std::string> bytes = read_file(path);
  if (!bytes) return SimError::io(path + ": " + bytes.error().text());
  if (bytes->size() >= 2 && static_cast<unsigned char>((*bytes)[0]) == 0x1f &&
      static_cast<unsigned char>((*bytes)[1]) == 0x8b) {
    Result<std::string> text = gunzip(*bytes, path);
    if (!text) return std::move(text).error();
    return parse_liberty(*text, path);
  }
  return parse_liberty(*bytes, path);
}

}  // namespace vexolin
