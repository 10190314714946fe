// FormCalc's built-in functions: the table of names, matched without regard
// to ASCII case, and the arithmetic, aggregate, logical, reference, script
// and network functions. The text functions are in text.cpp; dates, units
// and number words, and the financial functions answer through their
// family hooks. Every built-in reads its arguments itself, only those it
// needs, in its own order.
#include "js/formcalc/builtins.hpp"

#include <fmt/format.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "js/formcalc/access.hpp"
#include "js/formcalc/interpreter.hpp"
#include "js/formcalc/text.hpp"

namespace vexa::js::formcalc {

namespace {

std::string unknown_function(std::string_view name) { return fmt::format("unknown function {}", name); }
std::string network_refused(std::string_view name) {
  return fmt::format("{}: network access is not available to form scripts", name);
}
constexpr std::string_view kDivisionByZero = "division by zero";

// Round keeps at most this many decimals.
constexpr std::size_t kMaxRoundDigits = 12;
// Eval charges one step per this many bytes of its source before compiling.
constexpr std::size_t kEvalBytesPerStep = 16;

// Own and Text entries carry a code that call_builtin casts back to its enum. Dates and Finance
// entries carry none, as their hooks compare the lower-case name again.
enum class Family : std::uint8_t { Own, Text, Dates, Finance };

// Several names may share one value: get, post and put are all Network, which is why call_own also
// takes the name.
enum class Own : std::uint8_t {
  Abs,
  Ceil,
  Floor,
  Mod,
  Round,
  Avg,
  Count,
  Max,
  Min,
  Sum,
  Choose,
  Eval,
  Exists,
  HasValue,
  Oneof,
  Ref,
  Within,
  Uuid,
  Network,
};

// The code means something only together with the family: the same number stands for one function
// under Own and another under Text.
struct Entry {
  std::string_view name;  // lower case
  Family family = Family::Own;
  std::uint8_t code = 0;  // an Own or a TextFunction
};

constexpr Entry own(std::string_view name, Own code) {
  return {name, Family::Own, static_cast<std::uint8_t>(code)};
}
constexpr Entry text_fn(std::string_view name, TextFunction code) {
  return {name, Family::Text, static_cast<std::uint8_t>(code)};
}
// The code is a filler here. A name added to either family also needs a branch in that family's
// hook, or the call ends as an unknown function.
constexpr Entry dates_fn(std::string_view name) { return {name, Family::Dates, 0}; }
constexpr Entry finance_fn(std::string_view name) { return {name, Family::Finance, 0}; }

// By length first, then byte by byte.
constexpr bool entry_before(const Entry& a, const Entry& b) {
  // Length decides before spelling, so "put" sorts before "ceil". The table's sort, its uniqueness
  // check and find_entry must share this one order.
  return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

constexpr auto kTable = [] {
  // The entries may stand in any order, since they are sorted below at compile time. The size must
  // follow their number: an extra entry does not compile, while a missing one leaves an entry with
  // an empty name.
  std::array<Entry, 65> table{
      own("abs", Own::Abs),
      own("ceil", Own::Ceil),
      own("floor", Own::Floor),
      own("mod", Own::Mod),
      own("round", Own::Round),
      own("avg", Own::Avg),
      own("count", Own::Count),
      own("max", Own::Max),
      own("min", Own::Min),
      own("sum", Own::Sum),
      own("choose", Own::Choose),
      own("eval", Own::Eval),
      own("exists", Own::Exists),
      own("hasvalue", Own::HasValue),
      own("oneof", Own::Oneof),
      own("ref", Own::Ref),
      own("within", Own::Within),
      text_fn("at", TextFunction::At),
      text_fn("concat", TextFunction::Concat),
      text_fn("decode", TextFunction::Decode),
      text_fn("encode", TextFunction::Encode),
      text_fn("format", TextFunction::Format),
      text_fn("left", TextFunction::Left),
      text_fn("len", TextFunction::Len),
      text_fn("lower", TextFunction::Lower),
      text_fn("ltrim", TextFunction::Ltrim),
      text_fn("parse", TextFunction::Parse),
      text_fn("replace", TextFunction::Replace),
      text_fn("right", TextFunction::Right),
      text_fn("rtrim", TextFunction::Rtrim),
      text_fn("space", TextFunction::Space),
      text_fn("str", TextFunction::Str),
      text_fn("stuff", TextFunction::Stuff),
      text_fn("substr", TextFunction::Substr),
      text_fn("upper", TextFunction::Upper),
      own("uuid", Own::Uuid),
      own("get", Own::Network),
      own("post", Own::Network),
      own("put", Own::Network),
      finance_fn("apr"),
      finance_fn("cterm"),
      finance_fn("fv"),
      finance_fn("ipmt"),
      finance_fn("npv"),
      finance_fn("pmt"),
      finance_fn("ppmt"),
      finance_fn("pv"),
      finance_fn("rate"),
      finance_fn("term"),
      dates_fn("date"),
      dates_fn("date2num"),
      dates_fn("datefmt"),
      dates_fn("isodate2num"),
      dates_fn("isotime2num"),
      dates_fn("localdatefmt"),
      dates_fn("localtimefmt"),
      dates_fn("num2date"),
      dates_fn("num2gmtime"),
      dates_fn("num2time"),
      dates_fn("time"),
      dates_fn("time2num"),
      dates_fn("timefmt"),
      dates_fn("unittype"),
      dates_fn("unitvalue"),
      dates_fn("wordnum"),
  };
  std::ranges::sort(table, entry_before);
  return table;
}();

// Taken from the table, so a longer new name widens both the length check and the buffer in
// call_builtin.
constexpr std::size_t kLongestName =
    std::ranges::max(kTable, {}, [](const Entry& e) { return e.name.size(); }).name.size();

// After sorting, a neighbour that does not come strictly before the next one has the same name.
// With such a pair the binary search would find one entry and the other could not be reached.
static_assert(std::ranges::adjacent_find(kTable, [](const Entry& a,
                                                    const Entry& b) { return !entry_before(a, b); }) ==
                  kTable.end(),
              "every name is in the table once");

// Expects a name already in lower case. The key's family and code are defaults, which the order
// ignores; the result points into the static table, or is null when the name is not there.
const Entry* find_entry(std::string_view lower) {
  const Entry key{lower};
  const auto* it = std::lower_bound(kTable.begin(), kTable.end(), key, entry_before);
  return it != kTable.end() && it->name == lower ? it : nullptr;
}

Value number(double x) { return Value::of_number(x); }
Value truth(bool b) { return Value::of_number(b ? 1 : 0); }

// 10 to the power n by binary exponentiation: exact for n up to 22.
double power_of_ten(std::size_t n) {
  double result = 1;
  double base = 10;
  // Each set bit of n multiplies in one square. For n = 12, binary 1100, the result is 10^4 times
  // 10^8.
  for (; n != 0; n >>= 1) {
    if ((n & 1) != 0) result *= base;
    base *= base;
  }
  return result;
}

Result<Value> round_value(Context& context, Args args) {
  VEXA_FC_TRY(x, arg_number(context, args, 0));
  std::size_t digits = 0;
  if (args.size() >= 2) {
    VEXA_FC_TRY(d, arg_number(context, args, 1));
    digits = to_count(d, 0, kMaxRoundDigits, 0);
  }
  const double factor = power_of_ten(digits);
  const double scaled = x * factor;
  // A product that overflows (or a NaN) leaves x as it is.
  if (!std::isfinite(scaled)) return number(x);
  // std::round takes halves away from zero: 1.25 with one digit scales to 12.5, rounds to 13 and
  // gives 1.3, and -1.25 gives -1.3.
  return number(std::round(scaled) / factor);
}

Result<Value> mod_value(Context& context, Args args) {
  VEXA_FC_TRY(a, arg_number(context, args, 0));
  VEXA_FC_TRY(b, arg_number(context, args, 1));
  // Negative zero equals 0 and is refused as well; a NaN divisor passes and makes the result NaN.
  if (b == 0) return detail::fail(kDivisionByZero);
  // Truncating the quotient gives the remainder the sign of the dividend: for -7 and 3 the
  // quotient is cut to -2, so the result is -1, while 7 and -3 give 1.
  return number(a - std::trunc(a / b) * b);
}

Result<Value> aggregate(Context& context, Own function, Args args) {
  VEXA_FC_TRY(values, collect(context, args, false));
  if (values.empty()) return Value::null();
  // Negative zero is the start that changes no sum: adding -0.0 to it keeps -0.0, where a start of
  // +0.0 would lose the sign.
  double sum = -0.0;
  double best = std::numeric_limits<double>::quiet_NaN();
  for (const Value& value : values) {
    const double x = Value::to_number(context.store, value);
    // The sum takes in a NaN before the check below skips it, so one NaN makes Sum and Avg NaN,
    // while Max and Min pass over it.
    sum += x;
    if (std::isnan(x)) continue;
    // A NaN in best means no number has been seen yet, so the first number is taken whatever it
    // is. If no value is a number, Max and Min answer NaN.
    if (std::isnan(best) || (function == Own::Max ? x > best : x < best)) best = x;
  }
  switch (function) {
    case Own::Sum:
      return number(sum);
    case Own::Avg:
      return number(sum / static_cast<double>(values.size()));
    default:
      return number(best);
  }
}

// Nodes count when they exist and, for fields and exclusion groups, hold a
// value; nested lists when they hold something; every other value always.
Result<Value> count_values(Context& context, Args args) {
  VEXA_FC_TRY(values, collect(context, args, true));
  std::size_t counted = 0;
  for (const Value& value : values) {
    switch (value.kind) {
      case Value::Kind::Null:
        break;
      case Value::Kind::Node: {
        // The check must come before the node is looked up by its index below; a node that is no
        // longer live adds nothing.
        if (!context.store.live(value.node)) break;
        const xfa::Node& node = context.store.nodes[value.node];
        const bool holds_value =
            node.node_class == xfa::NodeClass::Field || node.node_class == xfa::NodeClass::ExclGroup;
        if (!holds_value || !node.value.empty()) ++counted;
        break;
      }
      case Value::Kind::List:
        if (!value.list.empty()) ++counted;
        break;
      default:
        ++counted;
    }
  }
  // Nothing to count gives 0, unlike aggregate, which answers null for an empty list.
  return number(static_cast<double>(counted));
}

Result<Value> choose_value(Context& context, Args args) {
  VEXA_FC_TRY(n, arg_number(context, args, 0));
  if (!std::isfinite(n) || n < 1) return Value::null();
  const double chosen = std::trunc(n);
  // Argument 0 is the selector, so the choices run from 1 to size - 1. With three choices the size
  // is 4: a selector of 2.9 is cut to 2 and takes the second, and 4 gives null. Comparing as
  // doubles keeps a huge selector from reaching the cast, which would be undefined for it.
  if (chosen >= static_cast<double>(args.size())) return Value::null();
  // Just the chosen argument is evaluated, so errors and effects of the other choices do not
  // occur.
  return arg_value(context, args, static_cast<std::size_t>(chosen));
}

Result<Value> exists_value(Context& context, Args args) {
  if (args.empty()) return truth(false);
  // The argument is handed over as an unevaluated path, because the question is which nodes it
  // names, not what they hold.
  auto nodes = path_nodes(context, *args[0]);
  if (!nodes) {
    // A path that names nothing answers 0; only the run's limits go on.
    if (is_limit_message(nodes.error())) return std::unexpected(std::move(nodes.error()));
    return truth(false);
  }
  return truth(!nodes->empty());
}

Result<Value> has_value(Context& context, Args args) {
  VEXA_FC_TRY(value, arg_value(context, args, 0));
  if (is_null(context.store, value)) return truth(false);
  if (value.is(Value::Kind::String) && trim_space(value.text).empty()) return truth(false);
  return truth(true);
}

// A comparison that fails counts as one that does not hold, so its error does not reach the script
// through one_of or within.
bool holds(Context& context, Result<Value> comparison) {
  return comparison && Value::to_bool(context.store, *comparison);
}

Result<Value> one_of(Context& context, Args args) {
  VEXA_FC_TRY(value, arg_value(context, args, 0));
  if (args.size() < 2) return truth(false);
  VEXA_FC_TRY(candidates, collect(context, args.subspan(1), false));
  const std::uint64_t value_weight = weight(context.store, value);
  for (Value& candidate : candidates) {
    // Charged before each comparison, so long texts pay for their length and the limit stops the
    // loop before the work is done. A value of weight 5 against a candidate of weight 3 costs 9
    // steps.
    VEXA_FC_CHECK(context.charge(value_weight + weight(context.store, candidate) + 1));
    if (holds(context, binary(context, BinaryOp::Eq, value, std::move(candidate)))) return truth(true);
  }
  return truth(false);
}

// All three arguments are evaluated before the first comparison, so an error in the upper bound
// ends the call even when the value lies below the lower one. Both bounds are inclusive.
Result<Value> within(Context& context, Args args) {
  VEXA_FC_TRY(value, arg_value(context, args, 0));
  VEXA_FC_TRY(lo, arg_value(context, args, 1));
  VEXA_FC_TRY(hi, arg_value(context, args, 2));
  if (!holds(context, binary(context, BinaryOp::Ge, value, std::move(lo)))) return truth(false);
  return truth(holds(context, binary(context, BinaryOp::Le, std::move(value), std::move(hi))));
}

// The nested script shares the caller's context: its variables, node store
// and every budget (steps, deadline, loops, nesting) are the caller's.
Result<Value> eval_text(Context& context, Args args) {
  VEXA_FC_TRY(source, arg_text(context, args, 0));
  // The charge comes before lexing, so an oversized source is stopped first. 160 bytes cost 10
  // steps; fewer than 16 cost none here.
  VEXA_FC_CHECK(context.charge(source.size() / kEvalBytesPerStep));
  VEXA_FC_TRY(statements, lex(source));
  VEXA_FC_TRY(done, eval(context, statements));
  return std::move(done.value);
}

// A generator for the rare system whose kernel refuses random bytes, seeded
// once per thread from the library's random device and the clock.
std::uint64_t fallback_random() {
  // One generator per thread needs no lock, and the seeding runs on the thread's first call only.
  thread_local std::mt19937_64 generator = [] {
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      // Two 32-bit draws fill the 64-bit seed and are mixed into the clock value. If a draw
      // throws, the assignment has not happened and the clock value stands.
      seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // No device either: the clock alone seeds the generator.
    }
    return std::mt19937_64(seed);
  }();
  return generator();
}

// A random version-4 identifier: 32 lower-case hexadecimal digits.
std::string random_uuid() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The kernel may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is already filled; any other failure leaves it.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (filled < bytes.size()) {
    // Replaces all 16 bytes in two words, including those the kernel did deliver.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t word = fallback_random();
      std::memcpy(bytes.data() + i, &word, 8);
    }
  }
  // The fixed bits must be set after either source has filled the bytes. 0xAB becomes 0x4B here,
  // and 0xFF becomes 0xBF in byte 8, so the 13th digit is 4 and the 17th is 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char byte : bytes) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

// Arguments arrive unevaluated and each case reads its own. Uuid and Network read none, so a
// network call is refused before its arguments can have any effect.
Result<Value> call_own(Context& context, Own function, std::string_view name, Args args) {
  switch (function) {
    case Own::Abs:
    case Own::Ceil:
    case Own::Floor: {
      VEXA_FC_TRY(x, arg_number(context, args, 0));
      if (function == Own::Abs) return number(std::fabs(x));
      return number(function == Own::Ceil ? std::ceil(x) : std::floor(x));
    }
    case Own::Mod:
      return mod_value(context, args);
    case Own::Round:
      return round_value(context, args);
    case Own::Avg:
    case Own::Max:
    case Own::Min:
    case Own::Sum:
      return aggregate(context, function, args);
    case Own::Count:
      return count_values(context, args);
    case Own::Choose:
      return choose_value(context, args);
    case Own::Eval:
      return eval_text(context, args);
    case Own::Exists:
      return exists_value(context, args);
    case Own::HasValue:
      return has_value(context, args);
    case Own::Oneof:
      return one_of(context, args);
    case Own::Ref:
      if (args.empty()) return Value::null();
      return eval_expr(context, *args[0]);
    case Own::Within:
      return within(context, args);
    case Own::Uuid:
      return Value::of_string(random_uuid());
    case Own::Network:
      return std::unexpected(network_refused(name));
  }
  return Value::null();
}

}  // namespace

Result<Value> call_builtin(Context& context, std::string_view name, Args args) {
  // No name of the table is longer, so a longer one is unknown before any
  // copy is made.
  if (name.empty() || name.size() > kLongestName) return std::unexpected(unknown_function(name));
  // The length check above guarantees that the lower-cased copy fits. The view made from it is
  // valid only during this call.
  std::array<char, kLongestName> buffer{};
  std::ranges::transform(name, buffer.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const std::string_view lower(buffer.data(), name.size());
  const Entry* entry = find_entry(lower);
  if (entry == nullptr) return std::unexpected(unknown_function(name));
  switch (entry->family) {
    case Family::Own:
      return call_own(context, static_cast<Own>(entry->code), name, args);
    case Family::Text:
      return call_text_function(context, static_cast<TextFunction>(entry->code), args);
    case Family::Dates:
      // An empty optional means the hook does not know the name, which leads to the error at the
      // end. A failed call is still an answer, so its own error is returned.
      if (auto result = call_date_builtin(context, lower, args)) return std::move(*result);
      break;
    case Family::Finance:
      if (auto result = call_finance_builtin(context, lower, args)) return std::move(*result);
      break;
  }
  return std::unexpected(unknown_function(name));
}

}  // namespace vexa::js::formcalc
