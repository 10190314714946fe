// The FormCalc parser: recursive descent, one function per precedence
// level, with bounds on its own recursion and on the size of every
// expression.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/formcalc/syntax_messages.hpp"

namespace vexa::js::formcalc {

using namespace messages;

namespace {

// Bracket contents "+n" or "-n" are a relative index only below this.
constexpr double kMaxRelativeIndex = 1'000'000;

// Independent of the locale. Bytes outside A to Z, those of multi-byte characters included, pass
// through unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Keywords compare without regard to ASCII case, and only as whole names.
bool same_word(std::string_view name, std::string_view word) {
  // Equal lengths make this a whole-name comparison and keep word[i] in range in the loop below.
  if (name.size() != word.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (ascii_lower(name[i]) != ascii_lower(word[i])) return false;
  }
  return true;
}

// The kind test keeps a string literal whose text is "then" from passing for the keyword.
bool is_word(const Token& token, std::string_view word) {
  return token.kind == Token::Kind::Name && same_word(token.text, word);
}

// The whole token text is compared, so a "<=" token does not match "<".
bool is_symbol(const Token& token, std::string_view symbol) {
  return token.kind == Token::Kind::Symbol && token.text == symbol;
}

// A namespace-scope object, because peek and Parser::current hand out references to it that must
// outlive the call.
const Token kPastTheEnd{Token::Kind::EndOfScript, 0, {}, 0};

// The reference points into parser.tokens. It stays good while pos moves, since parsing changes
// pos and never the vector.
const Token& peek(const Parser& parser, std::size_t ahead) {
  const std::size_t i = parser.pos + ahead;
  return i < parser.tokens.size() ? parser.tokens[i] : kPastTheEnd;
}

// The line comes in separately because callers often move the old tree into `node`. They have to
// read its line first, as the moved-from pointer is null.
template <class Node>
ExprPtr make_expr(Node node, std::size_t line) {
  auto expr = std::make_unique<Expr>();
  expr->node = std::move(node);
  expr->line = line;
  return expr;
}

// The format string is checked at compile time, so it has to be a constant. The std::unexpected it
// returns converts to a Result of whatever type the caller returns.
template <class... Args>
std::unexpected<std::string> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(fmt::format(format, std::forward<Args>(args)...));
}

// One level of nesting for the life of a parse, parse_expression or
// parse_unary call; `entered` is false when the limit refused it.
class DepthGuard {
 public:
  // All three guarded functions share one count. With the limit at 64, a script's outer parse, its
  // expression and its first operand take 3 levels, and each pair of parentheses adds 2
  // (parse_expression and parse_unary). 30 pairs reach 63 and pass; the 31st would need 65 and is
  // refused.
  explicit DepthGuard(Parser& parser) : parser_(parser), entered_(parser.depth < kMaxParseDepth) {
    if (entered_) ++parser_.depth;
  }
  // A refused guard took no level, so it must not give one back; that would free a level still
  // held by an outer call.
  ~DepthGuard() {
    if (entered_ && parser_.depth > 0) --parser_.depth;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  Parser& parser_;
  bool entered_;
};

// Unlike the errors from fail, this text goes out as it stands, with no line filled in.
std::unexpected<std::string> too_deep() { return std::unexpected(std::string(kNestedTooDeeply)); }

// Counts one operator of the expression being parsed; `line` is where the
// message points.
Result<void> count_operator(Parser& parser, std::size_t line) {
  // A chain such as 1+1+1 is built by a loop, so DepthGuard does not see it, yet the tree gets one
  // level deeper per operator. This count bounds that depth, and with it the recursion that
  // destroys the nested ExprPtrs. The 1,000th operator passes and the next fails. Prefix operators
  // are not counted here, since they recurse and so fall under the depth limit.
  if (parser.ops >= kMaxExpressionOps) return fail(kExpressionTooLong, line);
  ++parser.ops;
  return {};
}

void skip_line_ends(Parser& parser) {
  while (parser.current().kind == Token::Kind::EndOfLine) ++parser.pos;
}

// On failure pos stays put and the message carries the line of the token found instead.
Result<void> expect_symbol(Parser& parser, std::string_view symbol) {
  if (!is_symbol(parser.current(), symbol)) return fail(kExpected, parser.current().line, symbol);
  ++parser.pos;
  return {};
}

// An expression that a statement parses directly: its operator count
// starts afresh.
Result<ExprPtr> statement_expression(Parser& parser) {
  // Arguments, brackets and parentheses call parse_expression directly and so add to the count of
  // the statement's expression: f(a+b, c+d) counts 3, the call and two additions. Resetting there
  // would let nested parts escape the limit.
  parser.ops = 0;
  return parse_expression(parser);
}

// A binary level: operands from `next`, folded left to right while `match`
// names an operator at the current token.
template <class Next, class Match>
Result<ExprPtr> binary_level(Parser& parser, Next next, Match match) {
  // Folding to the left makes 1 - 2 - 3 come out as (1 - 2) - 3. `next` is the level that binds
  // tighter, and a token `match` does not know is left for the caller's level, which is how
  // precedence arises.
  auto left = next(parser);
  if (!left) return left;
  while (const std::optional<BinaryOp> op = match(parser.current())) {
    ++parser.pos;
    if (auto counted = count_operator(parser, parser.current().line); !counted) {
      return std::unexpected(std::move(counted.error()));
    }
    // Line ends are not skipped before the right operand, so an operator that ends a line fails in
    // primary, even inside parentheses.
    auto right = next(parser);
    if (!right) return right;
    // Read before *left is moved into the new node. The tree begins where its left operand begins.
    const std::size_t line = (*left)->line;
    *left = make_expr(expr::Binary{*op, std::move(*left), std::move(*right)}, line);
  }
  return left;
}

// The name after "." or "..".
Result<std::string> member_name(Parser& parser, std::string_view message) {
  // Any Name token will do, keywords included, so x.end reads a member called "end".
  const Token& token = parser.current();
  if (token.kind != Token::Kind::Name)
    return std::unexpected(fmt::format(fmt::runtime(message), peek(parser, 1).line));
  std::string name = token.text;
  ++parser.pos;
  return name;
}

// Starts after "[" and leaves "]" to the caller. "[*]" gives IndexAll, "[-1]" gives
// IndexRelative{-1}, and "[2]" gives IndexExpr because it has no sign.
Result<IndexKind> index_contents(Parser& parser) {
  const Token& token = parser.current();
  if (is_symbol(token, "*")) {
    ++parser.pos;
    return IndexAll{};
  }
  if (is_symbol(token, "+") || is_symbol(token, "-")) {
    // The "]" must follow at once: "[+2]" is relative, while "[+2+1]" is parsed as an ordinary
    // expression. The finite and upper-bound tests come before the cast, as converting a double
    // that does not fit std::int64_t is undefined.
    const Token& number = peek(parser, 1);
    if (number.kind == Token::Kind::Number && is_symbol(peek(parser, 2), "]") &&
        std::isfinite(number.number) && number.number < kMaxRelativeIndex) {
      // The cast drops a fraction, so "[-1.7]" gives the offset -1.
      const auto magnitude = static_cast<std::int64_t>(number.number);
      const std::int64_t offset = is_symbol(token, "-") ? -magnitude : magnitude;
      // Steps over the sign and the number and stops at "]".
      parser.pos += 2;
      return IndexRelative{offset};
    }
  }
  auto inner = parse_expression(parser);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return IndexExpr{std::move(*inner)};
}

// Starts after "(" and consumes ")". Line ends may stand around each argument. An empty list is
// fine, but a trailing comma is not: in f(a,) the next parse_expression meets ")" and fails.
Result<std::vector<ExprPtr>> call_arguments(Parser& parser) {
  std::vector<ExprPtr> args;
  skip_line_ends(parser);
  if (!is_symbol(parser.current(), ")")) {
    while (true) {
      auto arg = parse_expression(parser);
      if (!arg) return std::unexpected(std::move(arg.error()));
      args.push_back(std::move(*arg));
      skip_line_ends(parser);
      if (!is_symbol(parser.current(), ",")) break;
      ++parser.pos;
      skip_line_ends(parser);
    }
  }
  if (auto closed = parser.expect_close(); !closed) return std::unexpected(std::move(closed.error()));
  return args;
}

// Holds no guard of its own; the one in parse_unary, its caller, is still alive here and covers
// the recursion through parentheses.
Result<ExprPtr> primary(Parser& parser) {
  const Token& token = parser.current();
  const std::size_t line = token.line;
  switch (token.kind) {
    case Token::Kind::Number:
      ++parser.pos;
      return make_expr(expr::Number{token.number}, line);
    case Token::Kind::String: {
      auto node = expr::String{token.text};
      ++parser.pos;
      return make_expr(std::move(node), line);
    }
    // The literal words become nodes of their own in any case of letters, so TRUE is Number 1 and
    // can't be read as a variable. Other keywords are not turned away: in "if then" the condition
    // is a Name "then", and the error follows when the real "then" is missing.
    case Token::Kind::Name: {
      ExprPtr result;
      if (same_word(token.text, "true")) {
        result = make_expr(expr::Number{1}, line);
      } else if (same_word(token.text, "false")) {
        result = make_expr(expr::Number{0}, line);
      } else if (same_word(token.text, "null")) {
        result = make_expr(expr::Null{}, line);
      } else if (same_word(token.text, "nan")) {
        result = make_expr(expr::Number{std::numeric_limits<double>::quiet_NaN()}, line);
      } else if (same_word(token.text, "infinity")) {
        result = make_expr(expr::Number{std::numeric_limits<double>::infinity()}, line);
      } else {
        // Keeps the spelling of the source, without folding case.
        result = make_expr(expr::Name{token.text}, line);
      }
      ++parser.pos;
      return result;
    }
    case Token::Kind::Symbol:
      if (token.text == "(") {
        ++parser.pos;
        skip_line_ends(parser);
        auto inner = parse_expression(parser);
        if (!inner) return inner;
        skip_line_ends(parser);
        if (auto closed = parser.expect_close(); !closed) return std::unexpected(std::move(closed.error()));
        // Parentheses leave no node behind; grouping shows only in the shape of the tree, and the
        // line is that of the inner expression.
        return inner;
      }
      break;
    default:
      break;
  }
  // Reached by the token kinds and symbols that can't begin an operand, with pos still on the
  // offending token.
  return fail(kUnexpected, line, token_text(token));
}

// `line` is that of the statement, not of the token found. As in member_name, keywords are
// accepted as names.
Result<std::string> statement_name(Parser& parser, std::string_view message, std::size_t line) {
  const Token& token = parser.current();
  if (token.kind != Token::Kind::Name) return std::unexpected(fmt::format(fmt::runtime(message), line));
  std::string name = token.text;
  ++parser.pos;
  return name;
}

// Unwraps a Result: passes its error on, else binds its value to `var`.
#define FC_TRY(var, expression)                                               \
  auto var##_result = (expression);                                           \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

// The same for a Result<void>.
#define FC_CHECK(expression)                                                                       \
  do {                                                                                             \
    if (auto checked = (expression); !checked) return std::unexpected(std::move(checked.error())); \
  } while (false)

// Called with "if" already consumed. parse stops in front of elseif, else or endif, and the
// keyword tests then choose the path. If the script ends inside a body, none of them matches and
// the final expect_keyword reports the missing endif.
Result<stmt::If> if_statement(Parser& parser) {
  stmt::If node;
  do {
    // FC_TRY expands to several statements and declares its variable in the enclosing scope, so it
    // needs a braced block around it.
    FC_TRY(condition, statement_expression(parser));
    FC_CHECK(parser.expect_keyword("then"));
    FC_TRY(body, parse(parser, {"elseif", "else", "endif"}));
    node.branches.emplace_back(std::move(condition), std::move(body));
  } while (parser.eat_keyword("elseif"));
  // Without an else, else_body stays empty, which differs from an else holding an empty Block.
  if (parser.eat_keyword("else")) {
    FC_TRY(body, parse(parser, {"endif"}));
    node.else_body = std::move(body);
  }
  FC_CHECK(parser.expect_keyword("endif"));
  return node;
}

// Reads, after "for", a header such as i = 1 upto 10 step 2 do. The start expression ends by
// itself at "upto", since no binary level knows that word as an operator.
Result<stmt::For> for_statement(Parser& parser, std::size_t line) {
  stmt::For node;
  FC_TRY(name, statement_name(parser, kForVariable, line));
  node.name = std::move(name);
  FC_CHECK(expect_symbol(parser, "="));
  FC_TRY(start, statement_expression(parser));
  node.start = std::move(start);
  if (parser.eat_keyword("upto")) {
    node.upward = true;
  } else if (parser.eat_keyword("downto")) {
    node.upward = false;
  } else {
    return fail(kUptoOrDownto, line);
  }
  FC_TRY(end, statement_expression(parser));
  node.end = std::move(end);
  // Without "step" the pointer stays null, and no default is filled in here.
  if (parser.eat_keyword("step")) {
    FC_TRY(step, statement_expression(parser));
    node.step = std::move(step);
  }
  FC_CHECK(parser.expect_keyword("do"));
  FC_TRY(body, parse(parser, {"endfor"}));
  node.body = std::move(body);
  FC_CHECK(parser.expect_keyword("endfor"));
  return node;
}

// The list follows the same pattern as call_arguments, but each item is a statement_expression
// with an operator count of its own. An empty list is accepted, and the loop closes with endfor,
// as a plain for does.
Result<stmt::Foreach> foreach_statement(Parser& parser, std::size_t line) {
  stmt::Foreach node;
  FC_TRY(name, statement_name(parser, kForeachVariable, line));
  node.name = std::move(name);
  FC_CHECK(parser.expect_keyword("in"));
  FC_CHECK(expect_symbol(parser, "("));
  skip_line_ends(parser);
  if (!is_symbol(parser.current(), ")")) {
    while (true) {
      FC_TRY(item, statement_expression(parser));
      node.items.push_back(std::move(item));
      skip_line_ends(parser);
      if (!is_symbol(parser.current(), ",")) break;
      ++parser.pos;
      skip_line_ends(parser);
    }
  }
  FC_CHECK(parser.expect_close());
  FC_CHECK(parser.expect_keyword("do"));
  FC_TRY(body, parse(parser, {"endfor"}));
  node.body = std::move(body);
  FC_CHECK(parser.expect_keyword("endfor"));
  return node;
}

Result<stmt::Func> func_statement(Parser& parser, std::size_t line) {
  stmt::Func node;
  FC_TRY(name, statement_name(parser, kFuncName, line));
  node.name = std::move(name);
  auto def = std::make_shared<FuncDef>();
  FC_CHECK(expect_symbol(parser, "("));
  // Line ends are not skipped here, so the parameter list has to stay on one line.
  if (!is_symbol(parser.current(), ")")) {
    while (true) {
      FC_TRY(param, statement_name(parser, kParameterName, line));
      def->params.push_back(std::move(param));
      if (!is_symbol(parser.current(), ",")) break;
      ++parser.pos;
    }
  }
  FC_CHECK(parser.expect_close());
  FC_CHECK(parser.expect_keyword("do"));
  FC_TRY(body, parse(parser, {"endfunc"}));
  def->body = std::move(body);
  FC_CHECK(parser.expect_keyword("endfunc"));
  // `def` is filled through a pointer to non-const and becomes shared_ptr<const FuncDef> here, so
  // holders of the node can't alter the body through it.
  node.def = std::move(def);
  return node;
}

// One statement, from its first token.
Result<Stmt> statement(Parser& parser) {
  // `first` refers into the token vector, so it and `word` still mean the opening token after pos
  // has moved on.
  const Token& first = parser.current();
  const std::size_t line = first.line;
  Stmt result;
  result.line = line;
  const auto word = [&](std::string_view w) { return is_word(first, w); };

  // The words tested below have from 2 ("if", "do") to 8 ("continue") letters, and other lengths
  // go straight to the expression path. A keyword outside this range would need the bounds
  // widened. Keywords win over names here: "var = 3" is taken for a declaration and fails for want
  // of a name.
  if (first.kind == Token::Kind::Name && first.text.size() >= 2 && first.text.size() <= 8) {
    if (word("if")) {
      ++parser.pos;
      FC_TRY(node, if_statement(parser));
      result.node = std::move(node);
      return result;
    }
    if (word("while")) {
      ++parser.pos;
      stmt::While node;
      FC_TRY(condition, statement_expression(parser));
      node.condition = std::move(condition);
      FC_CHECK(parser.expect_keyword("do"));
      FC_TRY(body, parse(parser, {"endwhile"}));
      node.body = std::move(body);
      FC_CHECK(parser.expect_keyword("endwhile"));
      result.node = std::move(node);
      return result;
    }
    if (word("for")) {
      ++parser.pos;
      FC_TRY(node, for_statement(parser, line));
      result.node = std::move(node);
      return result;
    }
    if (word("foreach")) {
      ++parser.pos;
      FC_TRY(node, foreach_statement(parser, line));
      result.node = std::move(node);
      return result;
    }
    if (word("func")) {
      ++parser.pos;
      FC_TRY(node, func_statement(parser, line));
      result.node = std::move(node);
      return result;
    }
    if (word("var")) {
      ++parser.pos;
      stmt::Var node;
      FC_TRY(name, statement_name(parser, kVarName, line));
      node.name = std::move(name);
      if (is_symbol(parser.current(), "=")) {
        ++parser.pos;
        FC_TRY(init, statement_expression(parser));
        node.init = std::move(init);
      }
      result.node = std::move(node);
      return result;
    }
    if (word("return")) {
      ++parser.pos;
      stmt::Return node;
      // A line end or the end of the script leaves the value null; any other token starts the
      // value expression.
      const Token::Kind next = parser.current().kind;
      if (next != Token::Kind::EndOfLine && next != Token::Kind::EndOfScript) {
        FC_TRY(value, statement_expression(parser));
        node.value = std::move(value);
      }
      result.node = std::move(node);
      return result;
    }
    if (word("break")) {
      ++parser.pos;
      result.node = stmt::Break{};
      return result;
    }
    if (word("continue")) {
      ++parser.pos;
      result.node = stmt::Continue{};
      return result;
    }
    if (word("exit")) {
      ++parser.pos;
      result.node = stmt::Exit{};
      return result;
    }
    if (word("throw")) {
      ++parser.pos;
      FC_TRY(value, statement_expression(parser));
      result.node = stmt::Throw{std::move(value)};
      return result;
    }
    if (word("do")) {
      // A plain block: an if whose condition always holds.
      ++parser.pos;
      FC_TRY(body, parse(parser, {"end"}));
      FC_CHECK(parser.expect_keyword("end"));
      stmt::If node;
      // The same node that the word "true" yields in primary.
      node.branches.emplace_back(make_expr(expr::Number{1}, line), std::move(body));
      result.node = std::move(node);
      return result;
    }
  }

  // "=" is no binary operator ("==" is the comparison), so the target expression stops in front of
  // it. Whether the target can be assigned to is not checked here: 1 = 2 parses as an Assign. In x
  // = y = 3 the second "=" is left over and fails as the start of the next statement.
  FC_TRY(target, statement_expression(parser));
  if (is_symbol(parser.current(), "=")) {
    ++parser.pos;
    FC_TRY(value, statement_expression(parser));
    result.node = stmt::Assign{std::move(target), std::move(value)};
  } else {
    result.node = stmt::Expression{std::move(target)};
  }
  return result;
}

std::optional<BinaryOp> or_operator(const Token& token) {
  if (is_symbol(token, "|") || is_word(token, "or")) return BinaryOp::Or;
  return std::nullopt;
}

std::optional<BinaryOp> and_operator(const Token& token) {
  if (is_symbol(token, "&") || is_word(token, "and")) return BinaryOp::And;
  return std::nullopt;
}

// Equality and ordering share one level, so a < b == c groups as (a < b) == c. The order of the
// table does not matter, because tokens are compared whole.
std::optional<BinaryOp> comparison_operator(const Token& token) {
  struct Spelling {
    std::string_view symbol;
    std::string_view word;
    BinaryOp op;
  };
  static constexpr std::array<Spelling, 6> kSpellings = {{
      {"==", "eq", BinaryOp::Eq},
      {"<>", "ne", BinaryOp::Ne},
      {"<", "lt", BinaryOp::Lt},
      {"<=", "le", BinaryOp::Le},
      {">", "gt", BinaryOp::Gt},
      {">=", "ge", BinaryOp::Ge},
  }};
  if (token.kind != Token::Kind::Symbol && token.kind != Token::Kind::Name) return std::nullopt;
  for (const Spelling& s : kSpellings) {
    if (is_symbol(token, s.symbol) || is_word(token, s.word)) return s.op;
  }
  return std::nullopt;
}

std::optional<BinaryOp> additive_operator(const Token& token) {
  if (is_symbol(token, "+")) return BinaryOp::Add;
  if (is_symbol(token, "-")) return BinaryOp::Sub;
  return std::nullopt;
}

std::optional<BinaryOp> multiplicative_operator(const Token& token) {
  if (is_symbol(token, "*")) return BinaryOp::Mul;
  if (is_symbol(token, "/")) return BinaryOp::Div;
  return std::nullopt;
}

}  // namespace

std::string_view op_symbol(BinaryOp op) {
  // Indexed by the enum's value, so the order must match BinaryOp: Add is 8 and finds "+". A new
  // enumerator needs its entry here, or the lookup runs past the array.
  static constexpr std::array<std::string_view, 12> kSymbols = {
      "|", "&", "==", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/"};
  return kSymbols[static_cast<std::size_t>(op)];
}

const Token& Parser::current() const { return pos < tokens.size() ? tokens[pos] : kPastTheEnd; }

// Moves on only when the word matches, so callers can try several keywords in turn.
bool Parser::eat_keyword(std::string_view word) {
  if (!is_word(current(), word)) return false;
  ++pos;
  return true;
}

Result<void> Parser::expect_keyword(std::string_view word) {
  if (eat_keyword(word)) return {};
  return fail(kExpected, current().line, word);
}

Result<void> Parser::expect_close() { return expect_symbol(*this, ")"); }

// Each nested body holds one depth level while it is parsed. The terminator stays current so that
// the caller can see which word ended the block.
Result<Block> parse(Parser& parser, std::initializer_list<std::string_view> terminators) {
  DepthGuard guard(parser);
  if (!guard.entered()) return too_deep();
  Block statements;
  while (true) {
    skip_line_ends(parser);
    const Token& token = parser.current();
    // Ends the block even when terminators were given; the caller's expect_keyword then reports
    // the missing word.
    if (token.kind == Token::Kind::EndOfScript) break;
    bool stop = false;
    for (const std::string_view word : terminators) stop = stop || is_word(token, word);
    if (stop) break;
    // A statement that succeeds has consumed at least one token, so the loop always advances. No
    // line end is demanded afterwards, so two statements may share a line.
    FC_TRY(next, statement(parser));
    statements.push_back(std::move(next));
  }
  return statements;
}

// The loosest level and the entry for nested expressions. From here each level calls the next
// tighter one: or, and, comparison, additive, multiplicative, unary.
Result<ExprPtr> parse_expression(Parser& parser) {
  DepthGuard guard(parser);
  if (!guard.entered()) return too_deep();
  return binary_level(parser, parse_and, or_operator);
}

Result<ExprPtr> parse_and(Parser& parser) { return binary_level(parser, parse_comparison, and_operator); }

Result<ExprPtr> parse_comparison(Parser& parser) {
  return binary_level(parser, parse_additive, comparison_operator);
}

// In 1 + 2 * 3 the right operand comes from parse_multiplicative, which takes 2 * 3 whole before
// the addition is built.
Result<ExprPtr> parse_additive(Parser& parser) {
  return binary_level(parser, parse_multiplicative, additive_operator);
}

Result<ExprPtr> parse_multiplicative(Parser& parser) {
  return binary_level(parser, parse_unary, multiplicative_operator);
}

// Guarded because prefix operators recurse: a long run of minus signs would otherwise nest without
// limit. The operand is another unary, so "not a == b" is (not a) == b, while postfix parts bind
// tighter, and -a.b negates a.b.
Result<ExprPtr> parse_unary(Parser& parser) {
  DepthGuard guard(parser);
  if (!guard.entered()) return too_deep();
  const Token& token = parser.current();
  const std::size_t line = token.line;
  if (is_word(token, "not") || is_word(token, "!")) {
    ++parser.pos;
    FC_TRY(operand, parse_unary(parser));
    return make_expr(expr::Not{std::move(operand)}, line);
  }
  if (is_symbol(token, "-")) {
    ++parser.pos;
    FC_TRY(operand, parse_unary(parser));
    return make_expr(expr::Negate{std::move(operand)}, line);
  }
  if (is_symbol(token, "+")) {
    ++parser.pos;
    // A prefix plus leaves no node in the tree.
    return parse_unary(parser);
  }

  FC_TRY(result, primary(parser));
  // Postfix parts are gathered by a loop, each wrapping the tree so far: a.b[1](x) becomes a Call
  // of an Index of a Member. They use no depth levels, so count_operator has to bound them.
  while (true) {
    const Token& postfix = parser.current();
    // A line end stops the chain, so a "(" or "[" on the next line does not attach to this
    // operand.
    if (postfix.kind != Token::Kind::Symbol) break;
    const std::string_view symbol = postfix.text;
    if (symbol != "." && symbol != ".." && symbol != "[" && symbol != "(") break;
    FC_CHECK(count_operator(parser, postfix.line));
    ++parser.pos;
    // Taken before `result` is moved into its new parent, which begins at the same place.
    const std::size_t base_line = result->line;
    if (symbol == "." || symbol == "..") {
      const bool member = symbol == ".";
      FC_TRY(name, member_name(parser, member ? kNameAfterDot : kNameAfterDots));
      if (member) {
        result = make_expr(expr::Member{std::move(result), std::move(name)}, base_line);
      } else {
        result = make_expr(expr::Descendant{std::move(result), std::move(name)}, base_line);
      }
    } else if (symbol == "[") {
      FC_TRY(index, index_contents(parser));
      FC_CHECK(expect_symbol(parser, "]"));
      result = make_expr(expr::Index{std::move(result), std::move(index)}, base_line);
    } else {
      FC_TRY(args, call_arguments(parser));
      result = make_expr(expr::Call{std::move(result), std::move(args)}, base_line);
    }
  }
  return result;
}

#undef FC_TRY
#undef FC_CHECK

}  // namespace vexa::js::formcalc
