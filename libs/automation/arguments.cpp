/*
 * Turns the JSON arguments of a tool call into typed values, or into an error that names the
 * argument. The named readers look their value up through member(), which treats null as absent
 * and notes the name in the thread's ReadLog when one is active. An opt_ reader answers an empty
 * optional for an absent value, the require_ readers turn that into an error, and the range
 * readers add a bound on top. Text is answered as views into the JSON, so the arguments must
 * outlive what is read from them. The list helpers differ in how they treat a wrong element: some
 * refuse the list, some skip the element, some keep an empty slot for it.
 */
#include "automation/arguments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexa::automation::args {

using Json = nlohmann::json;

// Works on bytes and ignores the locale; bytes outside A to Z, UTF-8 sequences included, stay as
// they are, and so does the length.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ToolError type_error(std::string_view name, std::string_view expected) {
  return ToolError::invalid(fmt::format("{} must be {}", name, expected));
}

ToolError missing(std::string_view name) {
  return ToolError::invalid(fmt::format("missing argument {}", name));
}

namespace {

// The log that member() writes to on this thread, if any.
thread_local ReadLog* current_log = nullptr;

}  // namespace

// `outer_` picks up the log active so far before the body replaces it, so logs nest and the
// innermost one receives the names. The log keeps its own arguments, which member() compares by
// value.
ReadLog::ReadLog(Json arguments) : arguments_(std::move(arguments)), outer_(current_log) {
  current_log = this;
}

// Restores the enclosing log. Logs must therefore end in the reverse of the order they began, on
// the thread that created them.
ReadLog::~ReadLog() { current_log = outer_; }

// The name is noted before the lookup, so arguments that were asked for but not given are logged
// too. The pointer answered leads into `args` and is null when `args` is not an object or the
// member is absent or null.
const Json* member(const Json& args, std::string_view name) {
  // Only the lookups of the logged arguments object itself (the handlers get
  // a copy of it) are names of arguments; nested objects are left out.
  if (current_log && args.is_object() && args == current_log->arguments_) {
    current_log->names_.emplace(name);
  }
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// A number written with a fraction, such as 3.0, is a float in JSON and is refused, not rounded.
std::optional<std::int64_t> as_integer(const Json& value) {
  // Tested first because is_number_integer() is true for unsigned values as well. Read as signed,
  // 18446744073709551615 would come out as -1; here a value above 9223372036854775807 gives
  // nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

namespace {

// The unsigned case comes first for the same reason as in as_integer. Integers beyond 2^53 may
// lose their last digits in the conversion.
std::optional<double> as_number(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  if (value.is_number_float()) return value.get<double>();
  return std::nullopt;
}

// An array of integers, or nothing when the value is not one.
std::optional<std::vector<std::int64_t>> integer_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto n = as_integer(element);
    // One wrong element refuses the list; dropping it would shift the positions of those after it.
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// A fixed-size array of finite numbers, or nothing.
template <std::size_t N>
std::optional<std::array<double, N>> fixed_numbers(const Json& value) {
  // The size must match exactly; missing numbers are not filled in and extra ones are not cut off.
  if (!value.is_array() || value.size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto n = as_number(value[i]);
    // Infinity and NaN are refused here, so code that computes with a point or a rectangle need
    // not test for them.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

// Keeps two cases apart: an absent value is a success holding nullopt, while a present value of
// the wrong shape is an error with the caller's message.
template <std::size_t N>
Read<std::optional<std::array<double, N>>> read_fixed(const Json& args, std::string_view name,
                                                      std::string_view message) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  auto numbers = fixed_numbers<N>(*value);
  if (!numbers) return std::unexpected(ToolError::invalid(message));
  return numbers;
}

}  // namespace

Read<std::int64_t> require_int(const Json& args, std::string_view name) {
  auto value = opt_int(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  // One star reaches the optional and two reach the number, so a given 0 is not mistaken for a
  // missing argument.
  if (!*value) return std::unexpected(missing(name));
  return **value;
}

// Three outcomes: nullopt when absent or null, the number, or a type error. The integer readers
// built on this one inherit all three.
Read<std::optional<std::int64_t>> opt_int(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  auto n = as_integer(*value);
  if (!n) return std::unexpected(type_error(name, AN_INTEGER));
  return n;
}

Read<std::optional<std::int64_t>> opt_int_from(const Json& args, std::string_view name, std::int64_t least) {
  auto value = opt_int(args, name);
  if (!value) return value;
  // An absent value skips the bound and stays absent; applying a default is left to the caller.
  // The bound itself is allowed: with `least` 1, 1 passes and 0 fails.
  if (*value && **value < least) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be {} or more", name, least)));
  }
  return value;
}

// Integers are accepted too and converted to double.
Read<std::optional<double>> opt_number(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  auto n = as_number(*value);
  if (!n) return std::unexpected(type_error(name, A_NUMBER));
  return n;
}

// Both ends are allowed: with bounds 1 and 10, the values 1 and 10 pass while 0 and 11 are
// refused.
Read<std::optional<std::int64_t>> opt_int_in(const Json& args, std::string_view name, std::int64_t least,
                                             std::int64_t most) {
  auto value = opt_int(args, name);
  if (!value) return value;
  if (*value && (**value < least || **value > most)) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be between {} and {}", name, least, most)));
  }
  return value;
}

Read<std::optional<double>> opt_number_in(const Json& args, std::string_view name, double least, double most) {
  auto value = opt_number(args, name);
  if (!value) return value;
  // Written so that a value that is not a number is refused as well.
  if (*value && !(**value >= least && **value <= most)) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be between {} and {}", name, least, most)));
  }
  return value;
}

// The floor itself is refused: with floor 0, 0 fails and 0.5 passes. Use opt_number_from where the
// bound should be allowed. The negated test makes NaN fail as well, which `<=` would let through.
Read<std::optional<double>> opt_number_above(const Json& args, std::string_view name, double floor) {
  auto value = opt_number(args, name);
  if (!value) return value;
  if (*value && !(**value > floor)) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be more than {}", name, floor)));
  }
  return value;
}

// The inclusive counterpart of opt_number_above: with `least` 0, 0 passes.
Read<std::optional<double>> opt_number_from(const Json& args, std::string_view name, double least) {
  auto value = opt_number(args, name);
  if (!value) return value;
  if (*value && !(**value >= least)) {
    return std::unexpected(ToolError::invalid(fmt::format("{} must be {} or more", name, least)));
  }
  return value;
}

Read<std::optional<float>> opt_points(const Json& args, std::string_view name) {
  auto value = opt_number(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::nullopt;
  const double n = **value;
  // Written so that a value that is not a number is refused as well.
  if (!(std::fabs(n) <= static_cast<double>(MAX_POINTS))) {
    return std::unexpected(ToolError::invalid(
        fmt::format("{} must be between -{} and {} points", name, MAX_POINTS, MAX_POINTS)));
  }
  // Narrowed only after the range check on the double, so the magnitude is known to fit and the
  // cast can at most round.
  return static_cast<float>(n);
}

// The view points into `args`; copy the text if it has to outlive them. An empty string counts as
// given.
Read<std::string_view> require_str(const Json& args, std::string_view name) {
  auto value = opt_str(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(missing(name));
  return **value;
}

Read<std::optional<std::string_view>> opt_str(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(type_error(name, A_STRING));
  return std::string_view(value->get_ref<const std::string&>());
}

Read<std::optional<bool>> opt_bool(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(type_error(name, TRUE_OR_FALSE));
  return value->get<bool>();
}

// An empty array is accepted and gives an empty list; only an absent or null one is missing. The
// elements are views into `args`.
Read<std::vector<std::string_view>> require_str_list(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::unexpected(missing(name));
  if (!value->is_array()) return std::unexpected(type_error(name, AN_ARRAY_OF_STRINGS));
  std::vector<std::string_view> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return std::unexpected(type_error(name, AN_ARRAY_OF_STRINGS));
    out.emplace_back(element.get_ref<const std::string&>());
  }
  return out;
}

Read<std::optional<std::vector<std::int64_t>>> opt_int_list(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  auto list = integer_list(*value);
  if (!list) return std::unexpected(type_error(name, AN_ARRAY_OF_INTEGERS));
  return list;
}

// Callers count from 1, the result from 0: [1, 4] becomes {0, 3}. A number below 1 refuses the
// whole list, which also keeps the unsigned subtraction from wrapping.
Read<std::optional<std::vector<std::uint64_t>>> opt_positions(const Json& args, std::string_view name) {
  auto list = opt_int_list(args, name);
  if (!list) return std::unexpected(std::move(list.error()));
  if (!*list) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve((*list)->size());
  for (std::int64_t n : **list) {
    if (n < 1) return std::unexpected(type_error(name, ONE_BASED_POSITIONS));
    out.push_back(static_cast<std::uint64_t>(n) - 1);
  }
  return out;
}

// Wrong type, absence and an empty array each get an error of their own. On success the path holds
// at least one position, counted from 0, so callers may read its first element.
Read<std::vector<std::uint64_t>> bookmark_path(const Json& args) {
  auto path = opt_positions(args, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  if (!*path) return std::unexpected(missing("path"));
  if ((*path)->empty()) return std::unexpected(ToolError::invalid("path must not be empty"));
  return std::move(**path);
}

// Applies the shift of opt_positions to numbers already read, and its message quotes the offending
// number. Order and duplicates are kept: {3, 1, 3} becomes {2, 0, 2}.
Read<std::vector<std::uint64_t>> page_number(std::span<const std::int64_t> numbers) {
  std::vector<std::uint64_t> out;
  out.reserve(numbers.size());
  for (std::int64_t n : numbers) {
    if (n < 1) return std::unexpected(ToolError::invalid(fmt::format("page numbers start at 1 (got {})", n)));
    out.push_back(static_cast<std::uint64_t>(n) - 1);
  }
  return out;
}

Read<std::optional<std::array<double, 2>>> point(const Json& args, std::string_view name) {
  return read_fixed<2>(args, name, fmt::format("{} must be an array of 2 numbers", name));
}

// `what` names the thing that needs the point, so the message for an absent one explains why it is
// wanted. A malformed point keeps the error of point().
Read<std::array<double, 2>> require_point(const Json& args, std::string_view name, std::string_view what) {
  auto value = point(args, name);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(ToolError::invalid(fmt::format("{} needs `{}`", what, name)));
  return **value;
}

Read<std::optional<std::array<double, 4>>> rect(const Json& args) {
  return read_fixed<4>(args, "rect", "rect must be an array of 4 numbers");
}

Read<std::array<double, 4>> require_rect(const Json& args, std::string_view what) {
  auto value = rect(args);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(ToolError::invalid(fmt::format("{} needs `rect`", what)));
  return **value;
}

Read<std::optional<std::array<double, 8>>> corners(const Json& args) {
  return read_fixed<8>(args, "corners", "corners must be an array of 8 numbers");
}

// Takes the member's name from the caller, where rect() reads the fixed member `rect`.
Read<std::optional<std::array<double, 4>>> rect4(const Json& args, std::string_view name) {
  const Json* value = member(args, name);
  if (value == nullptr) return std::nullopt;
  if (value->is_array()) {
    auto found = numbers(*value);
    if (found.size() == 4) return std::array<double, 4>{found[0], found[1], found[2], found[3]};
  }
  return std::unexpected(ToolError::invalid(fmt::format("{} must be 4 numbers", name)));
}

// Null stands for no range given and answers nullopt, so a list can leave single files without
// one. `position` serves only the message and appears there as passed.
Read<std::optional<std::string_view>> page_ranges_per_file(const Json& element, std::size_t position) {
  if (element.is_null()) return std::nullopt;
  if (element.is_string()) return std::string_view(element.get_ref<const std::string&>());
  return std::unexpected(
      ToolError::invalid(fmt::format("pages[{}] must be a range string or null", position)));
}

// Checks only that the element is text; whether the path may be read is for resolve_path to decide
// under the policy.
Read<std::filesystem::path> directory(const PathPolicy& policy, const Json& element) {
  if (!element.is_string()) return std::unexpected(ToolError::invalid("directory must be a path"));
  return access::resolve_path(policy, element.get_ref<const std::string&>(), PathAccess::Read, false);
}

Read<std::vector<std::string_view>> discard_categories(const Json& list) {
  // The offending value is quoted as JSON. The replace handler matters: by default dump() throws
  // on invalid UTF-8, and an error message must not fail on the very input it reports. The text is
  // also cut, since the value may be large.
  const auto unknown = [](const Json& value) {
    return ToolError::invalid(
        fmt::format("unknown discard category {}",
                    cut_for_message(value.dump(-1, ' ', false, Json::error_handler_t::replace))));
  };
  if (!list.is_array()) return std::unexpected(unknown(list));
  std::vector<std::string_view> out;
  for (const auto& element : list) {
    // An element that is not text takes the same path as an unknown name: it gets the end iterator
    // and is refused below.
    const std::string* text = element.is_string() ? &element.get_ref<const std::string&>() : nullptr;
    auto known = text == nullptr ? std::end(DISCARD_CATEGORIES)
                                 : std::ranges::find(DISCARD_CATEGORIES, std::string_view(*text));
    if (known == std::end(DISCARD_CATEGORIES)) return std::unexpected(unknown(element));
    // Stores the table's entry and not the caller's text, so these results don't depend on `list`
    // staying alive. Duplicates are kept.
    out.push_back(*known);
  }
  return out;
}

// Strict: a single element that isn't a number gives nothing for the whole list. An empty array
// gives an empty vector, so it can be told from a refusal.
std::optional<std::vector<double>> f64_list(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<double> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    auto n = as_number(element);
    if (!n) return std::nullopt;
    out.push_back(*n);
  }
  return out;
}

// Lenient where f64_list is strict: elements that aren't numbers are skipped, and a value that is
// no array gives an empty list. The result can be shorter than the input, so its indexes need not
// match: [1, "x", 2] gives {1, 2}.
std::vector<double> numbers(const Json& list) {
  std::vector<double> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (auto n = as_number(element)) out.push_back(*n);
  }
  return out;
}

// Counts through member(), so null doesn't count as given and the names land in the active log.
// With names a and b, {"a": 1, "b": null} gives 1.
std::size_t count_given(const Json& args, std::span<const std::string_view> names) {
  return static_cast<std::size_t>(
      std::ranges::count_if(names, [&](std::string_view name) { return member(args, name) != nullptr; }));
}

// Keeps one slot per element so that positions still match the input: ["x", 3, null] gives "x" and
// two empty slots. A value that is no array gives an empty list, not an error.
std::vector<std::optional<std::string_view>> optional_strings(const Json& list) {
  std::vector<std::optional<std::string_view>> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    if (element.is_string()) {
      out.emplace_back(element.get_ref<const std::string&>());
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

std::vector<std::optional<std::uint64_t>> optional_integers(const Json& list) {
  std::vector<std::optional<std::uint64_t>> out;
  if (!list.is_array()) return out;
  for (const auto& element : list) {
    std::optional<std::uint64_t> count;
    if (element.is_number_unsigned()) {
      count = element.get<std::uint64_t>();
    } else if (element.is_number_integer() && element.get<std::int64_t>() >= 0) {
      count = static_cast<std::uint64_t>(element.get<std::int64_t>());
    }
    out.push_back(count);
  }
  return out;
}

}  // namespace vexa::automation::args

namespace vexa::automation::forms {

// Checks one element, not the list; null is refused like other values that aren't strings. The
// view points into `element`.
args::Read<std::string_view> calculate_field_names(const nlohmann::json& element) {
  if (!element.is_string())
    return std::unexpected(ToolError::invalid("calculate fields must be field names (strings)"));
  return std::string_view(element.get_ref<const std::string&>());
}

// The field's name leads the message, so when several fields are filled in one call the caller can
// tell which list was wrong.
args::Read<std::string_view> list_values(const nlohmann::json& element, std::string_view field_name) {
  if (!element.is_string()) {
    return std::unexpected(ToolError::invalid(fmt::format("{}: list values must be strings", field_name)));
  }
  return std::string_view(element.get_ref<const std::string&>());
}

}  // namespace vexa::automation::forms
