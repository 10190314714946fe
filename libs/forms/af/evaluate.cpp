/*
 * Computes a field's new value by one of two routes and turns the number into its stored text. A
 * simple calculation gathers the numbers of its fields and reduces them with one operator. A
 * notation is split into tokens, its names are replaced by numbers from the lookup, and the
 * resulting items are evaluated as an expression. The routes differ on failure: the simple one
 * falls back to 0, while the notation gives no value.
 */
#include "forms/af/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "cos/utf8.hpp"
#include "forms/af/notation.hpp"
#include "forms/af/numbers.hpp"

namespace vexa::forms::af {
namespace {

// The number a field text stands for in a calculation: a text that does
// not read as a number, the blank one among them, counts as 0.
double text_number(std::string_view text) { return parse_number(text).value_or(0.0); }

double simple_result(const calc::Simple& simple, const ValueLookup& lookup) {
  std::vector<double> numbers;
  for (const std::string& name : simple.fields) {
    // One name may yield several texts, and each counts as its own number, so a blank text still
    // enlarges the divisor of an average: "4", "" and "5" average 3.
    for (const std::string& text : lookup(name)) numbers.push_back(text_number(text));
  }
  switch (simple.op) {
    case CalcOp::Sum: {
      // Negative zero is the neutral start of a sum: adding -0.0 to it keeps the sign, which a
      // start of 0.0 would lose.
      double sum = -0.0;
      for (double x : numbers) sum += x;
      return sum;
    }
    case CalcOp::Product: {
      double product = 1;
      for (double x : numbers) product *= x;
      return product;
    }
    case CalcOp::Average: {
      if (numbers.empty()) return 0.0;
      double sum = -0.0;
      for (double x : numbers) sum += x;
      return sum / static_cast<double>(numbers.size());
    }
    case CalcOp::Min:
      // With no numbers, min_element returns the end iterator, which must not be dereferenced.
      if (numbers.empty()) return 0.0;
      return *std::ranges::min_element(numbers);
    case CalcOp::Max:
      if (numbers.empty()) return 0.0;
      return *std::ranges::max_element(numbers);
  }
  return 0.0;
}

std::optional<double> notation_result(const calc::Notation& notation, const ValueLookup& lookup) {
  const std::vector<ArithToken> tokens = tokenize_arith(notation.text);
  std::vector<CalcItem> items;
  items.reserve(tokens.size());
  for (const ArithToken& token : tokens) {
    switch (token.kind) {
      case ArithToken::Kind::Number: {
        const std::string_view text =
            std::string_view(notation.text).substr(token.start, token.end - token.start);
        const std::optional<double> number = read_float(text);
        if (!number) return std::nullopt;
        items.push_back(CalcItem::of_number(*number));
        break;
      }
      case ArithToken::Kind::Operator:
        items.push_back(CalcItem::of_operator(token.op));
        break;
      case ArithToken::Kind::Name: {
        const std::vector<std::string> texts = lookup(token.name);
        // Unlike a simple calculation, a notation uses only the first text of a name.
        items.push_back(CalcItem::of_number(texts.empty() ? 0.0 : text_number(texts.front())));
        break;
      }
    }
  }
  std::size_t pos = 0;
  const std::optional<double> value = eval_expression(items, pos, 0);
  // Evaluation may stop before the last item; leftovers, as from two operands in a row, make the
  // whole notation fail.
  if (!value || pos != items.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> evaluate_calculation(const Calculation& calculation, const ValueLookup& lookup) {
  std::optional<double> result;
  if (const auto* simple = std::get_if<calc::Simple>(&calculation)) {
    // A simple calculation always gives a value: one past the range of
    // numbers (an overflow) is written 0.
    const double value = simple_result(*simple, lookup);
    return stored_number_text(std::isfinite(value) ? value : 0.0);
  }
  if (const auto* notation = std::get_if<calc::Notation>(&calculation)) {
    result = notation_result(*notation, lookup);
  }
  // Also reached with no result when the calculation is neither of the two kinds handled above.
  if (!result || !std::isfinite(*result)) return std::nullopt;
  return stored_number_text(*result);
}

}  // namespace vexa::forms::af
