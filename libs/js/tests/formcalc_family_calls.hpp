// Calls of one family of FormCalc built-ins with literal arguments, for the
// date and financial tests: the family's entry is called directly, each
// argument an expression the evaluator reads when the built-in asks for it.
// Whole scripts run through the lexer and the evaluator for the paths that
// need declared functions or the dispatch by name.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "js/formcalc/builtins.hpp"
#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/formcalc/value.hpp"
#include "js/xfa/node_store.hpp"

namespace vexa::js::formcalc::testing {

// A literal argument, or a call of an undeclared function whose evaluation
// fails with an error naming `failing`.
struct Arg {
  std::variant<double, std::string, std::nullptr_t> literal;
  std::string failing;

  Arg(double n) : literal(n) {}                    // NOLINT(google-explicit-constructor)
  Arg(int n) : literal(double(n)) {}               // NOLINT(google-explicit-constructor)
  Arg(const char* s) : literal(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  Arg(std::nullptr_t) : literal(nullptr) {}        // NOLINT(google-explicit-constructor)
  static Arg fails(std::string name) {
    Arg arg(nullptr);
    arg.failing = std::move(name);
    return arg;
  }
};

inline ExprPtr expression(const Arg& arg) {
  auto e = std::make_unique<Expr>();
  e->line = 1;
  if (!arg.failing.empty()) {
    auto callee = std::make_unique<Expr>();
    callee->node = expr::Name{arg.failing};
    callee->line = 1;
    expr::Call call;
    call.callee = std::move(callee);
    e->node = std::move(call);
  } else if (const auto* n = std::get_if<double>(&arg.literal)) {
    e->node = expr::Number{*n};
  } else if (const auto* s = std::get_if<std::string>(&arg.literal)) {
    e->node = expr::String{*s};
  } else {
    e->node = expr::Null{};
  }
  return e;
}

using Family = std::optional<Result<Value>> (*)(Context&, std::string_view, Args);

class FamilyCalls : public ::testing::Test {
 protected:
  // The family's answer; a name not of the family fails the test.
  Result<Value> call(Family family, std::string_view lower, const std::vector<Arg>& args) {
    std::vector<ExprPtr> expressions;
    for (const Arg& arg : args) expressions.push_back(expression(arg));
    auto answer = family(context_, lower, Args(expressions));
    EXPECT_TRUE(answer.has_value()) << lower << " is not answered";
    if (!answer) return std::unexpected(std::string("not answered"));
    return std::move(*answer);
  }

  // The final value of a whole script.
  Result<Value> run(std::string_view source) {
    auto statements = lex(source);
    if (!statements) return std::unexpected(statements.error());
    return run_script(context_, *statements);
  }

  // The error the evaluator gives for a failing argument.
  std::string failure_of(const std::string& name) {
    auto result = eval_expr(context_, *expression(Arg::fails(name)));
    EXPECT_FALSE(result.has_value());
    return result ? std::string() : result.error();
  }

  xfa::NodeStore store_;
  Context context_{store_};
};

inline Value num(double n) { return Value::of_number(n); }
inline Value text(std::string s) { return Value::of_string(std::move(s)); }

// Equal values, numbers within a few units in the last place.
inline ::testing::AssertionResult same_value(const Value& expected, const Result<Value>& actual) {
  if (!actual) return ::testing::AssertionFailure() << "error: " << actual.error();
  if (expected.is(Value::Kind::Number) && actual->is(Value::Kind::Number)) {
    const double a = expected.number;
    const double b = actual->number;
    if (std::isnan(a) && std::isnan(b)) return ::testing::AssertionSuccess();
    if (a == b && std::signbit(a) == std::signbit(b)) return ::testing::AssertionSuccess();
    if (a != 0 && std::fabs(a - b) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(a)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "expected " << a << ", got " << b;
  }
  if (expected == *actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected kind " << int(expected.kind) << " '" << expected.text << "', got kind "
         << int(actual->kind) << " '" << actual->text << "' " << actual->number;
}

}  // namespace vexa::js::formcalc::testing
