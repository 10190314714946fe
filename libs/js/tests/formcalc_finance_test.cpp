// FormCalc's financial built-ins: their results against the identities of
// loans and annuities, their checks, and how they read their arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formcalc_family_calls.hpp"
#include "js/formcalc/builtins.hpp"

namespace vexa::js::formcalc {
namespace {

using testing::Arg;
using testing::num;

// Besides serving as an argument, this is what number() returns after a failed call. NaN is within
// no tolerance and equal to nothing, so the comparison that follows fails too and cannot pass by
// accident.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ties the shared fixture to the financial built-ins. GoogleTest builds a new object for each
// TEST_F, so context_ starts fresh in each test, but the calls inside one test share it and its
// step count.
class FormcalcFinance : public testing::FamilyCalls {
 protected:
  // This overload hides the three-argument one of the base class, which is why the body has to
  // qualify the name. The name must be in lower case, as the family compares it unchanged.
  Result<Value> call(std::string_view lower, const std::vector<Arg>& args) {
    return FamilyCalls::call(&call_finance_builtin, lower, args);
  }
  // The number a call gives; a failed call fails the test.
  double number(std::string_view lower, const std::vector<Arg>& args) {
    const auto result = call(lower, args);
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function returns
    // a double. The early return below therefore does its work and keeps a failed result from
    // being dereferenced.
    EXPECT_TRUE(result.has_value()) << lower << ": " << (result ? "" : result.error());
    if (!result) return kNaN;
    EXPECT_TRUE(result->is(Value::Kind::Number)) << lower;
    return result->number;
  }
};

// One loan that is repaid in equal payments, each at the end of its period. The rate is a
// fraction, so 0.01 means 1 %.
struct Loan {
  double amount;
  double rate;  // per period
  int periods;
};
// Amounts, rates and terms must all stay above 0, because Rate, CTerm and Term refuse anything
// else and the tests feed these values to them. The set ranges from one period to 360 and down to
// a rate of 0.0001, where 1 + rate loses digits.
const std::vector<Loan> kLoans = {
    {1000, 0.01, 12}, {250'000, 0.045 / 12, 360}, {5000, 0.2, 3}, {1, 0.5, 1}, {80'000, 0.0001, 120},
};

TEST_F(FormcalcFinance, PaymentsRepayTheLoanAndPresentValueUndoesThem) {
  for (const auto& loan : kLoans) {
    const double pay = number("pmt", {loan.amount, loan.rate, loan.periods});
    // Amortising with that payment leaves nothing owed.
    double balance = loan.amount;
    // Each step adds the period's interest and then takes off the payment. For 5000 at 0.2 over 3
    // periods the payment is about 2373.63, and the balance runs 3626.37, 1978.02, 0.
    for (int k = 0; k < loan.periods; ++k) balance = balance * (1 + loan.rate) - pay;
    // The walk piles up rounding over as many as 360 steps, so it gets a wider tolerance than the
    // direct calls below.
    EXPECT_NEAR(balance, 0, loan.amount * 1e-9) << loan.amount;
    EXPECT_NEAR(number("pv", {pay, loan.rate, loan.periods}), loan.amount, loan.amount * 1e-12);
    // The future value of the payments is the sum of their compounded values.
    double compounded = 0;
    // The last payment earns nothing (k = 0) and the first earns for all periods but one. For the
    // 5000 loan this is 2373.63 * (1 + 1.2 + 1.44), about 8640, which is also 5000 * 1.2^3.
    for (int k = 0; k < loan.periods; ++k) compounded += pay * std::pow(1 + loan.rate, k);
    EXPECT_NEAR(number("fv", {pay, loan.rate, loan.periods}), compounded, compounded * 1e-12);
  }
  // A fixed figure, to half a cent: 10 / (1 - 1.01^-12) is about 88.849.
  EXPECT_NEAR(number("pmt", {1000, 0.01, 12}), 88.85, 0.005);
}

TEST_F(FormcalcFinance, InterestAndPrincipalSplitThePayments) {
  for (const auto& loan : kLoans) {
    const double pay = number("pmt", {loan.amount, loan.rate, loan.periods});
    // The arguments are amount, rate, payment, first period and number of periods, so 1 and
    // loan.periods cover the whole term.
    const double all_interest = number("ipmt", {loan.amount, loan.rate, pay, 1, loan.periods});
    const double all_principal = number("ppmt", {loan.amount, loan.rate, pay, 1, loan.periods});
    EXPECT_NEAR(all_principal, loan.amount, loan.amount * 1e-9);
    EXPECT_NEAR(all_interest + all_principal, pay * loan.periods, pay * loan.periods * 1e-9);
    // Period by period, the parts add up to the totals and to the payment.
    double interest = 0;
    double principal = 0;
    for (int k = 1; k <= loan.periods; ++k) {
      const double i = number("ipmt", {loan.amount, loan.rate, pay, k, 1});
      const double p = number("ppmt", {loan.amount, loan.rate, pay, k, 1});
      // The last period is left out because its principal is cut to what is still owed. That rest
      // carries the rounding of all earlier periods and can differ slightly from a full payment.
      if (k < loan.periods) {
        EXPECT_NEAR(i + p, pay, pay * 1e-9) << k;
      }
      interest += i;
      principal += p;
    }
    EXPECT_NEAR(interest, all_interest, all_interest * 1e-9 + 1e-12);
    EXPECT_NEAR(principal, all_principal, all_principal * 1e-9);
  }
}

TEST_F(FormcalcFinance, RatesAndTermsRecoverWhatMadeTheAmounts) {
  for (const auto& loan : kLoans) {
    // The three functions take their arguments in different orders: Rate wants future, present,
    // periods; CTerm wants rate, future, present; Term wants payment, rate, future. For 5000 at
    // 0.2 over 3 periods grown is 8640, from which Rate gives back 0.2 and CTerm 3.
    const double grown = loan.amount * std::pow(1 + loan.rate, loan.periods);
    EXPECT_NEAR(number("rate", {grown, loan.amount, loan.periods}), loan.rate, loan.rate * 1e-9);
    EXPECT_NEAR(number("cterm", {loan.rate, grown, loan.amount}), loan.periods, loan.periods * 1e-9);
    const double saved = number("fv", {100, loan.rate, loan.periods});
    EXPECT_NEAR(number("term", {100, loan.rate, saved}), loan.periods, loan.periods * 1e-9);
    // Apr answers the yearly rate of monthly periods.
    const double pay = number("pmt", {loan.amount, loan.rate, loan.periods});
    // Every loan in kLoans passes this condition. One above 100 % per period would get 12 from
    // Apr, as a row of GiveTheirResults shows, and not its own rate times 12.
    if (loan.rate < 1) {
      EXPECT_NEAR(number("apr", {loan.amount, pay, loan.periods}), loan.rate * 12, 1e-9);
    }
  }
}

TEST_F(FormcalcFinance, GiveTheirResults) {
  // A tolerance of 0 asks for the exact value, and an expected NaN ignores the tolerance.
  struct Case {
    const char* name;
    std::vector<Arg> args;
    double result;
    double tolerance;
  };
  // Some rows worked out: 110 / 1.1 + 121 / 1.21 + 133.1 / 1.331 is 300, with the text read as a
  // number. A dropped Null takes up no period, so 150 is divided by 1.5 and gives 100; were the
  // period counted, it would give 66.67. Period 1 of the 1000 loan at 0.01 splits 100 into 10
  // interest and 90 principal, which leaves 910 for the periods from 2 on.
  const std::vector<Case> cases = {
      {"pmt", {1000, 0, 10}, 100, 0},
      {"pmt", {1000, -0.0, 4}, 250, 0},
      {"pmt", {1000, 0.01, kNaN}, kNaN, 0},  // NaN passes the check
      {"fv", {100, 0, 12}, 1200, 0},
      {"fv", {100, 0.1, 0}, 0, 0},
      {"pv", {100, 0, 12}, 1200, 0},
      {"pv", {100, -1, 2}, std::numeric_limits<double>::infinity(), 0},
      {"rate", {2, 1, 1}, 1, 0},
      {"cterm", {0.1, 2, 1}, std::log(2) / std::log(1.1), 1e-12},
      {"term", {100, 0.01, 1000}, std::log(1.1) / std::log(1.01), 1e-12},
      {"apr", {1000, 110, 10}, 0.2126, 5e-5},
      {"apr", {1000, 100, 10}, 0, 1e-7},    // payment a / n
      {"apr", {1000, 2000, 10}, 12, 1e-9},  // more than a monthly rate of 100 %
      {"npv", {0.5, 150}, 100, 0},
      {"npv", {0.5, nullptr, 150}, 100, 0},  // a Null is dropped
      {"npv", {0.1, 110, 121, "133.1"}, 300, 1e-12},
      {"npv", {0, 1, 2, 3}, 6, 0},
      {"ipmt", {1000, 0.01, 100, 1, 1}, 10, 1e-12},
      {"ppmt", {1000, 0.01, 100, 1, 1}, 90, 1e-12},
      {"ipmt", {1000, 0.01, 100, 0, 0}, 10, 1e-12},        // periods below 1 count as 1
      {"ipmt", {1000, 0.01, 100, kNaN, kNaN}, 10, 1e-12},  // so does NaN
      {"ipmt", {1000, 0.01, 100, 20'000, 1}, 0, 0},        // repaid long before
      {"ppmt", {1000, 0.01, 100, 2, 1e9}, 910, 1e-9},      // repaid: the rest of the principal
      // Never repaid: the payment only covers the interest, for 10,000 periods.
      {"ipmt", {1000, 0.1, 100, 1, 20'000}, 1e6, 0},
      {"ppmt", {1000, 0.1, 100, 1, 20'000}, 0, 0},
  };
  for (const auto& c : cases) {
    const double got = number(c.name, c.args);
    // The row number comes from the element's address, so the loop must bind c by reference; a
    // copy would lie outside the array.
    const std::string label = std::string(c.name) + " case " + std::to_string(&c - cases.data());
    // NaN equals nothing, itself included, so it needs its own branch ahead of the comparisons.
    if (std::isnan(c.result)) {
      EXPECT_TRUE(std::isnan(got)) << label;
    } else if (c.tolerance == 0) {
      EXPECT_EQ(got, c.result) << label;
    } else {
      EXPECT_NEAR(got, c.result, c.tolerance) << label;
    }
  }
}

TEST_F(FormcalcFinance, NpvOfNothingIsNegativeZero) {
  // The equality below holds for both zeros, so only the sign bit tells them apart. A lone Null
  // gives the same result as no amounts, since it is dropped.
  const double none = number("npv", {0.1});
  EXPECT_EQ(none, 0);
  EXPECT_TRUE(std::signbit(none));
  EXPECT_TRUE(std::signbit(number("npv", {0.1, nullptr})));
}

TEST_F(FormcalcFinance, ChecksItsArgumentsAfterReadingThemAll) {
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char* error;
  };
  // Zero counts as not positive, and so does -0.0, which compares equal to it.
  const std::vector<Case> cases = {
      {"apr", {0, 110, 10}, "Apr needs positive arguments"},
      {"apr", {1000, -1, 10}, "Apr needs positive arguments"},
      {"apr", {1000, 110, 0}, "Apr needs positive arguments"},
      {"cterm", {0, 2, 1}, "CTerm needs positive arguments"},
      {"cterm", {0.1, -2, 1}, "CTerm needs positive arguments"},
      {"cterm", {0.1, 2, -0.0}, "CTerm needs positive arguments"},
      {"pmt", {1000, 0.01, 0}, "Pmt needs a positive number of periods"},
      {"pmt", {1000, 0.01, -12}, "Pmt needs a positive number of periods"},
      {"rate", {0, 1, 1}, "Rate needs positive arguments"},
      {"rate", {2, 0, 1}, "Rate needs positive arguments"},
      {"rate", {2, 1, -1}, "Rate needs positive arguments"},
      {"term", {0, 0.01, 1000}, "Term needs positive arguments"},
      {"term", {100, 0, 1000}, "Term needs positive arguments"},
      {"term", {100, 0.01, -5}, "Term needs positive arguments"},
  };
  for (const auto& c : cases) {
    const auto result = call(c.name, c.args);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  // A bad first argument is reported only after the last one was read.
  for (const char* name : {"apr", "cterm", "rate", "term"}) {
    // The first argument would fail the check and the third fails to evaluate; the third's error
    // must win. Pmt could not show this order, because the number of periods it checks is its last
    // argument.
    const auto result = call(name, {-1, 1, Arg::fails("third")});
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), failure_of("third")) << name;
  }
  // Missing arguments read as 0.
  EXPECT_EQ(call("pmt", {1000}).error(), "Pmt needs a positive number of periods");
}

TEST_F(FormcalcFinance, ReadArgumentsInOrderAndNoFurther) {
  // The number is how many arguments the function reads. For npv it covers just the rate, so the
  // inner loop below does not run for it and its amounts are tested after the loop.
  const std::vector<std::pair<const char*, std::size_t>> functions = {
      {"apr", 3},  {"cterm", 3}, {"fv", 3},   {"ipmt", 5}, {"pmt", 3},
      {"ppmt", 5}, {"pv", 3},    {"rate", 3}, {"term", 3}, {"npv", 1},
  };
  for (const auto& [name, count] : functions) {
    // Every argument fails: the first one's error ends the call.
    std::vector<Arg> failing;
    for (std::size_t i = 0; i <= count; ++i) failing.push_back(Arg::fails("arg" + std::to_string(i)));
    auto result = call(name, failing);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error(), failure_of("arg0")) << name;
    // With the earlier ones good, each later one is reached in turn.
    for (std::size_t bad = 1; bad < count; ++bad) {
      // Ones satisfy the checks of every function listed, so only the failing argument can end the
      // call. With bad = 3, ipmt gets 1, 1, 1, late.
      std::vector<Arg> args(bad, Arg(1));
      args.push_back(Arg::fails("late"));
      result = call(name, args);
      ASSERT_FALSE(result.has_value()) << name << " " << bad;
      EXPECT_EQ(result.error(), failure_of("late")) << name << " " << bad;
    }
    // A surplus argument is never evaluated (NPV gathers them all).
    if (std::string_view(name) != "npv") {
      std::vector<Arg> args(count, Arg(1));
      args.push_back(Arg::fails("surplus"));
      EXPECT_TRUE(call(name, args).has_value()) << name;
    }
  }
  const auto npv = call("npv", {0.1, 1, Arg::fails("gathered")});
  ASSERT_FALSE(npv.has_value());
  EXPECT_EQ(npv.error(), failure_of("gathered"));
}

TEST_F(FormcalcFinance, LoanWalksAreChargedAndBounded) {
  // A payment that never covers the interest walks the cap of 10,000
  // periods, one step each.
  const auto before = context_.steps;
  // Interest on 1000 at 0.1 is 100 and the payment is 50, so the debt keeps growing and only the
  // cap ends the walk. The bounds below leave fewer than 100 steps for everything besides the
  // walk, such as reading the arguments.
  EXPECT_TRUE(call("ipmt", {1000, 0.1, 50, 1, 1e9}).has_value());
  EXPECT_GE(context_.steps - before, 10'000u);
  EXPECT_LT(context_.steps - before, 10'100u);

  // Leaves 5,000 steps for a walk that needs 10,000, so the budget runs out midway and the call
  // must fail.
  context_.steps = kMaxSteps - 5'000;
  const auto result = call("ppmt", {1000, 0.1, 50, 1, 1e9});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kRanTooLong);
}

TEST_F(FormcalcFinance, ScriptsReadTheArgumentsLeftToRight) {
  // `mark` records the order in which the arguments are evaluated.
  const std::string prelude = "var s = \"\"\nfunc mark(x) do s = Concat(s, x, \";\")\nx endfunc\n";
  struct Case {
    const char* source;
    const char* marks;
  };
  const std::vector<Case> cases = {
      {"PMT(mark(1000), mark(0.01), mark(12), mark(99))", "1000;0.01;12;"},
      {"IPmt(mark(1000), mark(0.01), mark(100), mark(1), mark(2), mark(9))", "1000;0.01;100;1;2;"},
      {"npv(mark(0.1), mark(1), mark(2))", "0.1;1;2;"},
      {"Apr(mark(1000), mark(110), mark(10), mark(1))", "1000;110;10;"},
  };
  for (const auto& c : cases) {
    // The closing line makes s the value of the script, so the run gives the recorded marks and
    // not the built-in's result. A surplus argument that was evaluated would show up as an extra
    // mark.
    const auto result = run(prelude + c.source + "\ns");
    ASSERT_TRUE(result.has_value()) << c.source << ": " << result.error();
    EXPECT_EQ(result->text, c.marks) << c.source;
  }
  // The built-in's error leaves the script unchanged, with no line number put in front.
  const auto refused = run("Rate(1, -1, 1)");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Rate needs positive arguments");
}

TEST_F(FormcalcFinance, OtherNamesAreNotTheirs) {
  // The family is called directly because the fixture's call() fails the test on an empty answer,
  // which is what is wanted here. "Pmt" is refused because only the lower-case spelling matches.
  for (const char* name : {"sum", "date", "wordnum", "", "pmt2", "Pmt"}) {
    EXPECT_FALSE(call_finance_builtin(context_, name, {}).has_value()) << name;
  }
}

}  // namespace
}  // namespace vexa::js::formcalc
