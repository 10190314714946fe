// The simplified field notation of calculate scripts ("Price * Qty"): its
// tokens, where it stands in a script, and the evaluation of its arithmetic
// once its field names have become numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/af/js_tokens.hpp"

namespace vexa::forms::af {

// One token of a notation, with the byte range of its text (a name's
// escapes included).
struct ArithToken {
  enum class Kind : std::uint8_t {
    Number,    // a run of ASCII digits and "."; its text is read when evaluated
    Operator,  // one of + - * / ( ), in `op`
    Name,      // a field name, escapes resolved, in `name`
  };
  std::size_t start = 0;
  std::size_t end = 0;
  Kind kind = Kind::Number;
  char op = 0;
  std::string name;
};

// Splits a notation: Unicode white space between tokens is skipped; a name
// runs to white space, an operator character or the end, a backslash in it
// taking the next character literally (a final backslash stays in the
// name). "1e5" is the number 1 and the name e5; a name that begins with a
// digit is written with a backslash first ("\2nd").
std::vector<ArithToken> tokenize_arith(std::string_view notation);

// The JavaScript a notation stands for: the notation as written, each
// name replaced by "AFMakeNumber(this.getField(<quoted name>).value)".
std::string notation_to_js(std::string_view notation);

// The notation of a calculate script: the bytes strictly between the first
// "BVCALC" of the first range that holds one with an "EVCALC" after it, and
// that "EVCALC". The readers pass the script's comment ranges.
std::optional<ByteRange> calc_notation_span(std::string_view text, std::span<const ByteRange> ranges);

// One item of a notation ready for evaluation: a number, or an operator.
struct CalcItem {
  enum class Kind : std::uint8_t { Number, Operator };
  Kind kind = Kind::Number;
  char op = 0;
  double number = 0;

  static CalcItem of_number(double v) { return {Kind::Number, 0, v}; }
  static CalcItem of_operator(char c) { return {Kind::Operator, c, 0}; }
};

// Parentheses and negations nest at most this deep.
inline constexpr std::uint32_t kMaxNotationDepth = 64;

// Sums and differences of terms, a term being products and quotients of
// factors, left to right, in double precision (a division by zero gives an
// infinity or not-a-number). Stops, successfully, at the first item that
// does not continue the expression; `pos` is left past what was read. The
// caller starts at 0 with depth 0 and accepts the number only when every
// item was read and the number is finite.
std::optional<double> eval_expression(std::span<const CalcItem> items, std::size_t& pos, std::uint32_t depth);

// A number, an expression in parentheses, or "-" and a factor; fails above
// kMaxNotationDepth, at the end of the items and at any other operator.
std::optional<double> eval_factor(std::span<const CalcItem> items, std::size_t& pos, std::uint32_t depth);

}  // namespace vexa::forms::af
