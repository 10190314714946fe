// FormCalc tokens and syntax trees, the lexer and the recursive-descent
// parser. Errors are texts, "line {}: ..." for those with a place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexa::js::formcalc {

template <class T>
using Result = std::expected<T, std::string>;

inline constexpr std::size_t kMaxStringBytes = 1'048'576;
inline constexpr std::size_t kMaxParseDepth = 64;
inline constexpr std::size_t kMaxExpressionOps = 1'000;

struct Token {
  enum class Kind : std::uint8_t { Number, String, Name, Symbol, EndOfLine, EndOfScript };
  Kind kind = Kind::EndOfScript;
  double number = 0;  // Number
  std::string text;   // String, Name, Symbol
  std::size_t line = 0;
  friend bool operator==(const Token&, const Token&) = default;
};

// The tokens of a source, ending in EndOfLine and EndOfScript.
Result<std::vector<Token>> tokenize(std::string_view source);
// "number 3", "string abc", the name or symbol, "end of line", "end of script".
std::string token_text(const Token& token);

enum class BinaryOp : std::uint8_t { Or, And, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div };
// "|", "&", "==", "<>", "<", "<=", ">", ">=", "+", "-", "*", "/".
std::string_view op_symbol(BinaryOp op);

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using Block = std::vector<Stmt>;

// The contents of brackets.
struct IndexAll {};
struct IndexRelative {
  std::int64_t offset = 0;
};
struct IndexExpr {
  ExprPtr expr;
};
using IndexKind = std::variant<IndexAll, IndexRelative, IndexExpr>;

namespace expr {
struct Number {
  double value = 0;
};
struct String {
  std::string text;
};
struct Null {};
struct Name {
  std::string name;
};
struct Member {
  ExprPtr base;
  std::string name;
};
struct Index {
  ExprPtr base;
  IndexKind index;
};
struct Descendant {
  ExprPtr base;
  std::string name;
};
struct Call {
  ExprPtr callee;
  std::vector<ExprPtr> args;
};
struct Negate {
  ExprPtr operand;
};
struct Not {
  ExprPtr operand;
};
struct Binary {
  BinaryOp op = BinaryOp::Add;
  ExprPtr left;
  ExprPtr right;
};
}  // namespace expr

struct Expr {
  std::variant<expr::Number, expr::String, expr::Null, expr::Name, expr::Member, expr::Index,
               expr::Descendant, expr::Call, expr::Negate, expr::Not, expr::Binary>
      node;
  std::size_t line = 0;  // where it begins
};

// A declared function: shared by the tree and the function table.
struct FuncDef {
  std::vector<std::string> params;
  Block body;
};

namespace stmt {
struct Var {
  std::string name;
  ExprPtr init;  // null: none
};
struct Assign {
  ExprPtr target;
  ExprPtr value;
};
struct Expression {
  ExprPtr expr;
};
struct If {
  std::vector<std::pair<ExprPtr, Block>> branches;
  std::optional<Block> else_body;
};
struct While {
  ExprPtr condition;
  Block body;
};
struct For {
  std::string name;
  ExprPtr start;
  ExprPtr end;
  ExprPtr step;  // null: none
  bool upward = true;
  Block body;
};
struct Foreach {
  std::string name;
  std::vector<ExprPtr> items;
  Block body;
};
struct Func {
  std::string name;
  std::shared_ptr<const FuncDef> def;
};
struct Return {
  ExprPtr value;  // null: none
};
struct Break {};
struct Continue {};
struct Exit {};
struct Throw {
  ExprPtr value;
};
}  // namespace stmt

struct Stmt {
  std::variant<stmt::Var, stmt::Assign, stmt::Expression, stmt::If, stmt::While, stmt::For, stmt::Foreach,
               stmt::Func, stmt::Return, stmt::Break, stmt::Continue, stmt::Exit, stmt::Throw>
      node;
  std::size_t line = 0;
};

struct Parser {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  std::size_t depth = 0;
  std::size_t ops = 0;

  // The current token; past the end an EndOfScript with line 0.
  const Token& current() const;
  bool eat_keyword(std::string_view word);
  Result<void> expect_keyword(std::string_view word);
  Result<void> expect_close();
};

// Tokenises and parses a whole source into its statements.
Result<Block> lex(std::string_view source);

// Statements until EndOfScript or one of the terminator words (not
// consumed).
Result<Block> parse(Parser& parser, std::initializer_list<std::string_view> terminators = {});
Result<ExprPtr> parse_expression(Parser& parser);
Result<ExprPtr> parse_and(Parser& parser);
Result<ExprPtr> parse_comparison(Parser& parser);
Result<ExprPtr> parse_additive(Parser& parser);
Result<ExprPtr> parse_multiplicative(Parser& parser);
Result<ExprPtr> parse_unary(Parser& parser);

}  // namespace vexa::js::formcalc
