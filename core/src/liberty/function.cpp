#include "liberty/function.h"

#include <algorithm>
#include <memory>

namespace vexolin {

std::uint32_t BoolFunction::small_table() const {
  const std::size_t rows = std::size_t(1) << support.size();
  std::uint32_t t =
      static_cast<std::uint32_t>(table[0] & (rows >= 32 ? 0xffffffffu : ((1u << rows) - 1)));
  for (std::size_t r = rows; r < 32; r *= 2) t |= t << r;
  return t;
}

namespace {

enum class Op : std::uint8_t { Var, Const, Not, And, Or, Xor };

struct Node {
  Op op;
  std::uint8_t value = 0;  // variable slot (Var) or constant
  int a = -1, b = -1;
};

class ExprParser {
 public:
  ExprParser(std::string_view text, const VariableLookup& lookup) : text_(text), lookup_(lookup) {}

  Result<BoolFunction> run() {
    Result<int> root = parse_or();
    if (!root) return std::move(root).error();
    skip();
    if (too_long_) {
      return SimError::netlist("expression `" + std::string(text_.substr(0, 80)) +
                               "...` has more than " + std::to_string(kMaxNodes) + " operations");
    }
    if (at_ != text_.size()) return fail("an operator or the end of the expression");
    std::vector<std::uint8_t> support = vars_;
    const int top = *root;
    return tabulate(support, [&](const Bit* values) { return eval(top, values); });
  }

 private:
  SimError fail(std::string_view expected) const {
    std::string found = at_ >= text_.size() ? "the end" : "`" + std::string(1, text_[at_]) + "`";
    return SimError::netlist("expression `" + std::string(text_) + "`: expected " +
                             std::string(expected) + " at character " + std::to_string(at_ + 1) +
                             ", found " + found);
  }
  void skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r' || text_[at_] == '\\')) {
      ++at_;
    }
  }
  static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '[' || c == ']' || c == '.' || c == '$';
  }
  int add(Node n) {
    // Bounds both the tabulation's work and the depth of its recursion.
    if (nodes_.size() >= kMaxNodes) {
      too_long_ = true;
      return 0;
    }
    nodes_.push_back(n);
    return static_cast<int>(nodes_.size() - 1);
  }
  // Whether the next token starts an operand, which makes juxtaposition an AND.
  bool operand_ahead() {
    skip();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    return c == '(' || c == '!' || name_char(c);
  }

  Result<int> parse_or() {
    Result<int> left = parse_and();
    if (!left) return left;
    int l = *left;
    for (;;) {
      skip();
      if (at_ < text_.size() && (text_[at_] == '|' || text_[at_] == '+')) {
        ++at_;
        Result<int> right = parse_and();
        if (!right) return right;
        l = add({Op::Or, 0, l, *right});
      } else {
        return l;
      }
    }
  }
  Result<int> parse_and() {
    Result<int> left = parse_xor();
    if (!left) return left;
    int l = *left;
    for (;;) {
      skip();
      if (at_ < text_.size() && (text_[at_] == '&' || text_[at_] == '*')) {
        ++at_;
      } else if (!operand_ahead()) {
        return l;
      }
      Result<int> right = parse_xor();
      if (!right) return right;
      l = add({Op::And, 0, l, *right});
    }
  }
  Result<int> parse_xor() {
    Result<int> left = parse_unary();
    if (!left) return left;
    int l = *left;
    for (;;) {
      skip();
      if (at_ < text_.size() && text_[at_] == '^') {
        ++at_;
        Result<int> right = parse_unary();
        if (!right) return right;
        l = add({Op::Xor, 0, l, *right});
      } else {
        return l;
      }
    }
  }
  Result<int> parse_unary() {
    skip();
    if (at_ < text_.size() && text_[at_] == '!') {
      ++at_;
      if (++depth_ > 200) return fail("less deeply nested operators");
      Result<int> inner = parse_unary();
      --depth_;
      if (!inner) return inner;
      return add({Op::Not, 0, *inner, -1});
    }
    Result<int> p = parse_primary();
    if (!p) return p;
    int n = *p;
    for (;;) {
      skip();
      if (at_ < text_.size() && text_[at_] == '\'') {
        ++at_;
        n = add({Op::Not, 0, n, -1});
      } else {
        return n;
      }
    }
  }
  Result<int> parse_primary() {
    skip();
    if (at_ >= text_.size()) return fail("an operand");
    const char c = text_[at_];
    if (c == '(') {
      ++at_;
      if (++depth_ > 200) return fail("less deeply nested parentheses");
      Result<int> inner = parse_or();
      --depth_;
      if (!inner) return inner;
      skip();
      if (at_ >= text_.size() || text_[at_] != ')') return fail("`)`");
      ++at_;
      return inner;
    }
    if (!name_char(c)) return fail("an operand");
    const std::size_t start = at_;
    while (at_ < text_.size() && name_char(text_[at_])) ++at_;
    const std::string_view name = text_.substr(start, at_ - start);
    if (name == "0" || name == "1") {
      return add({Op::Const, static_cast<std::uint8_t>(name == "1"), -1, -1});
    }
    const int var = lookup_(name);
    if (var < 0) {
      at_ = start;
      return SimError::netlist("expression `" + std::string(text_) + "`: `" + std::string(name) +
                               "` is no pin or state of the cell");
    }
    auto it = std::find(vars_.begin(), vars_.end(), static_cast<std::uint8_t>(var));
    if (it == vars_.end()) {
      if (vars_.size() == kMaxFunctionInputs) {
        return SimError::netlist("expression `" + std::string(text_) + "` reads more than " +
                                 std::to_string(kMaxFunctionInputs) + " variables");
      }
      vars_.push_back(static_cast<std::uint8_t>(var));
      it = vars_.end() - 1;
    }
    return add({Op::Var, static_cast<std::uint8_t>(it - vars_.begin()), -1, -1});
  }

  Bit eval(int n, const Bit* values) const {
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    switch (node.op) {
      case Op::Var:
        return values[node.value];
      case Op::Const:
        return Bit(node.value);
      case Op::Not:
        return Bit(eval(node.a, values) ^ 1);
      case Op::And:
        return Bit(eval(node.a, values) & eval(node.b, values));
      case Op::Or:
        return Bit(eval(node.a, values) | eval(node.b, values));
      case Op::Xor:
        return Bit(eval(node.a, values) ^ eval(node.b, values));
    }
    return 0;
  }

  std::string_view text_;
  const VariableLookup& lookup_;
  std::size_t at_ = 0;
  int depth_ = 0;
  static constexpr std::size_t kMaxNodes = 1024;
  bool too_long_ = false;
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> vars_;
};

}  // namespace

Result<BoolFunction> compile_function(std::string_view text, const VariableLookup& lookup) {
  return ExprParser(text, lookup).run();
}

BoolFunction tabulate(std::vector<std::uint8_t> support,
                      const std::function<Bit(const Bit* support_values)>& f) {
  BoolFunction fn;
  fn.support = std::move(support);
  const std::size_t rows = std::size_t(1) << fn.support.size();
  fn.table.assign((rows + 63) / 64, 0);
  Bit values[kMaxFunctionInputs + 1] = {};
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < fn.support.size(); ++i) values[i] = Bit((r >> i) & 1);
    if (f(values)) fn.table[r >> 6] |= std::uint64_t(1) << (r & 63);
  }
  return fn;
}

}  // namespace vexolin
