// The financial built-ins of FormCalc: loans, annuities and growth, in
// 64-bit floating point. Rates are per period, except that Apr answers an
// annual rate for monthly periods.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "js/formcalc/builtins.hpp"
#include "js/formcalc/eval.hpp"
#include "js/formcalc/interpreter.hpp"
#include "js/formcalc/value.hpp"

namespace vexa::js::formcalc {
namespace {

constexpr std::string_view kAprNeedsPositive = "Apr needs positive arguments";
constexpr std::string_view kCTermNeedsPositive = "CTerm needs positive arguments";
constexpr std::string_view kPmtNeedsPeriods = "Pmt needs a positive number of periods";
constexpr std::string_view kRateNeedsPositive = "Rate needs positive arguments";
constexpr std::string_view kTermNeedsPositive = "Term needs positive arguments";

// Apr halves its interval of monthly rates exactly this many times.
constexpr int kAprBisections = 200;
constexpr double kMonthsPerYear = 12;
// IPmt and PPmt walk at most this many periods of a loan.
constexpr double kMaxLoanPeriods = 10'000;
constexpr double kMaxPeriodIndex = 4'294'967'295.0;

// Not rejected: positive numbers and NaN, which flows into the result.
bool positive(double x) { return !(x <= 0); }

// b to a whole power by binary exponentiation.
double whole_power(double b, std::uint64_t k) {
  double result = (k & 1) != 0 ? b : 1;
  for (k >>= 1; k != 0; k >>= 1) {
    b *= b;
    if ((k & 1) != 0) result *= b;
  }
  return result;
}

// The payment that repays `principal` over `periods` at `rate` per period.
double payment(double principal, double rate, double periods) {
  if (rate == 0) return principal / periods;
  return principal * rate / (1 - std::pow(1 + rate, -periods));
}

double annual_rate(double principal, double pay, double periods) {
  double lo = 0;
  double hi = 1;
  for (int i = 0; i < kAprBisections; ++i) {
    const double mid = (lo + hi) * 0.5;
    if (payment(principal, mid, periods) > pay) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return (lo + hi) * 0.5 * kMonthsPerYear;
}

// A period number: at least 1 (NaN gives 1).
double at_least_one(double x) { return x > 1 ? x : 1; }

// A period bound clamped to the counter's range and cut to a whole number.
std::uint64_t period_index(double x) {
  return static_cast<std::uint64_t>(std::trunc(std::clamp(x, 0.0, kMaxPeriodIndex)));
}

struct LoanTotals {
  double interest = 0;
  double principal = 0;
};

// The interest and principal paid in periods first..first+count-1 of a
// loan, walking it period by period (one step each) until it is repaid.
Result<LoanTotals> walk_loan(Context& context, double amount, double rate, double pay, double first,
                             double count) {
  const double start = at_least_one(first);
  const double span = at_least_one(count);
  const std::uint64_t last = period_index(std::min(start + span - 1, kMaxLoanPeriods));
  const std::uint64_t counted_from = period_index(start);

  LoanTotals totals;
  double balance = amount;
  for (std::uint64_t k = 1; k <= last; ++k) {
    VEXA_FC_CHECK(context.charge(1));
    const double interest = rate * balance;
    const double owed = pay - interest;
    // std::fmin passes over a NaN on either side.
    const double principal = std::fmin(owed, balance);
    if (k >= counted_from) {
      totals.interest += interest;
      totals.principal += principal;
    }
    balance -= principal;
    if (balance <= 0) break;
  }
  return totals;
}

Result<Value> net_present_value(Context& context, Args args) {
  VEXA_FC_TRY(rate, arg_number(context, args, 0));
  VEXA_FC_TRY(values, collect(context, args.size() > 1 ? args.subspan(1) : Args{}, false));
  double sum = -0.0;
  const double factor = 1 + rate;
  std::uint64_t i = 0;
  for (const Value& value : values) {
    ++i;
    sum += Value::to_number(context.store, value) / whole_power(factor, i);
  }
  return Value::of_number(sum);
}

}  // namespace

std::optional<Result<Value>> call_finance_builtin(Context& context, std::string_view lower, Args args) {
  if (lower == "apr") {
    VEXA_FC_TRY(principal, arg_number(context, args, 0));
    VEXA_FC_TRY(pay, arg_number(context, args, 1));
    VEXA_FC_TRY(periods, arg_number(context, args, 2));
    if (!positive(principal) || !positive(pay) || !positive(periods)) return detail::fail(kAprNeedsPositive);
    return Value::of_number(annual_rate(principal, pay, periods));
  }
  if (lower == "cterm") {
    VEXA_FC_TRY(rate, arg_number(context, args, 0));
    VEXA_FC_TRY(future, arg_number(context, args, 1));
    VEXA_FC_TRY(present, arg_number(context, args, 2));
    if (!positive(rate) || !positive(future) || !positive(present)) return detail::fail(kCTermNeedsPositive);
    return Value::of_number(std::log(future / present) / std::log(1 + rate));
  }
  if (lower == "fv") {
    VEXA_FC_TRY(pay, arg_number(context, args, 0));
    VEXA_FC_TRY(rate, arg_number(context, args, 1));
    VEXA_FC_TRY(periods, arg_number(context, args, 2));
    if (rate == 0) return Value::of_number(pay * periods);
    return Value::of_number(pay * (std::pow(1 + rate, periods) - 1) / rate);
  }
  if (lower == "ipmt" || lower == "ppmt") {
    VEXA_FC_TRY(amount, arg_number(context, args, 0));
    VEXA_FC_TRY(rate, arg_number(context, args, 1));
    VEXA_FC_TRY(pay, arg_number(context, args, 2));
    VEXA_FC_TRY(first, arg_number(context, args, 3));
    VEXA_FC_TRY(count, arg_number(context, args, 4));
    VEXA_FC_TRY(totals, walk_loan(context, amount, rate, pay, first, count));
    return Value::of_number(lower == "ipmt" ? totals.interest : totals.principal);
  }
  if (lower == "npv") return net_present_value(context, args);
  if (lower == "pmt") {
    VEXA_FC_TRY(principal, arg_number(context, args, 0));
    VEXA_FC_TRY(rate, arg_number(context, args, 1));
    VEXA_FC_TRY(periods, arg_number(context, args, 2));
    if (!positive(periods)) return detail::fail(kPmtNeedsPeriods);
    return Value::of_number(payment(principal, rate, periods));
  }
  if (lower == "pv") {
    VEXA_FC_TRY(pay, arg_number(context, args, 0));
    VEXA_FC_TRY(rate, arg_number(context, args, 1));
    VEXA_FC_TRY(periods, arg_number(context, args, 2));
    if (rate == 0) return Value::of_number(pay * periods);
    return Value::of_number(pay * (1 - std::pow(1 + rate, -periods)) / rate);
  }
  if (lower == "rate") {
    VEXA_FC_TRY(future, arg_number(context, args, 0));
    VEXA_FC_TRY(present, arg_number(context, args, 1));
    VEXA_FC_TRY(periods, arg_number(context, args, 2));
    if (!positive(future) || !positive(present) || !positive(periods))
      return detail::fail(kRateNeedsPositive);
    return Value::of_number(std::pow(future / present, 1 / periods) - 1);
  }
  if (lower == "term") {
    VEXA_FC_TRY(pay, arg_number(context, args, 0));
    VEXA_FC_TRY(rate, arg_number(context, args, 1));
    VEXA_FC_TRY(future, arg_number(context, args, 2));
    if (!positive(pay) || !positive(rate) || !positive(future)) return detail::fail(kTermNeedsPositive);
    return Value::of_number(std::log(1 + future * rate / pay) / std::log(1 + rate));
  }
  return std::nullopt;
}

}  // namespace vexa::js::formcalc
