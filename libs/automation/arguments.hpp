// Typed readers of tool arguments. A tool's arguments are one JSON value;
// when it is not an object every argument is absent, and a member whose
// value is null counts as absent too. Every refusal is an InvalidArgument
// error naming the argument ("missing argument {}", "{} must be {}").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "automation/file_access.hpp"
#include "automation/tool_error.hpp"

namespace vexa::automation::args {

template <class T>
using Read = std::expected<T, ToolError>;

// Coordinates and lengths in points lie within this magnitude (inclusive).
inline constexpr std::int64_t MAX_POINTS = 1'000'000;

// The expected-kind words of type_error.
inline constexpr std::string_view A_NUMBER = "a number";
inline constexpr std::string_view AN_INTEGER = "an integer";
inline constexpr std::string_view A_STRING = "a string";
inline constexpr std::string_view TRUE_OR_FALSE = "true or false";
inline constexpr std::string_view AN_ARRAY_OF_STRINGS = "an array of strings";
inline constexpr std::string_view AN_ARRAY_OF_INTEGERS = "an array of integers";
inline constexpr std::string_view ONE_BASED_POSITIONS = "1-based positions";

// The text with its ASCII capitals made small (other bytes unchanged), as
// argument words are compared.
std::string ascii_lower(std::string_view text);

// "{name} must be {expected}".
ToolError type_error(std::string_view name, std::string_view expected);
// "missing argument {name}".
ToolError missing(std::string_view name);

// The member `name` of the arguments, or nullptr when it is absent or null
// (or the arguments are not an object). Every reader below finds arguments
// through it.
const nlohmann::json* member(const nlohmann::json& args, std::string_view name);

// While one lives on a thread, the names member() looks up there in an
// object equal to `arguments` are collected: what a handler reads of its
// arguments, which the catalogue's checks compare with the tool's schema.
class ReadLog {
 public:
  explicit ReadLog(nlohmann::json arguments);
  ~ReadLog();
  ReadLog(const ReadLog&) = delete;
  ReadLog& operator=(const ReadLog&) = delete;

  const std::set<std::string>& names() const { return names_; }

 private:
  friend const nlohmann::json* member(const nlohmann::json& args, std::string_view name);
  nlohmann::json arguments_;
  std::set<std::string> names_;
  ReadLog* outer_;
};

// An integer: a JSON number without fraction or exponent that fits a signed
// 64-bit integer.
std::optional<std::int64_t> as_integer(const nlohmann::json& value);

// ---- Single values ----

Read<std::int64_t> require_int(const nlohmann::json& args, std::string_view name);
Read<std::optional<std::int64_t>> opt_int(const nlohmann::json& args, std::string_view name);
// An optional integer of at least `least` (a schema's minimum): a smaller one
// is refused with "{name} must be {least} or more", never raised to it.
Read<std::optional<std::int64_t>> opt_int_from(const nlohmann::json& args, std::string_view name,
                                               std::int64_t least);
Read<std::optional<double>> opt_number(const nlohmann::json& args, std::string_view name);
// An optional integer or number within a schema's minimum and maximum: one
// outside is refused with "{name} must be between {least} and {most}",
// never moved into the range.
Read<std::optional<std::int64_t>> opt_int_in(const nlohmann::json& args, std::string_view name, std::int64_t least,
                                             std::int64_t most);
Read<std::optional<double>> opt_number_in(const nlohmann::json& args, std::string_view name, double least,
                                          double most);
// An optional number above a schema's exclusive minimum ("{name} must be
// more than {floor}"), and one of at least its minimum ("{name} must be
// {least} or more").
Read<std::optional<double>> opt_number_above(const nlohmann::json& args, std::string_view name, double floor);
Read<std::optional<double>> opt_number_from(const nlohmann::json& args, std::string_view name, double least);
// A coordinate or length within ±MAX_POINTS.
Read<std::optional<float>> opt_points(const nlohmann::json& args, std::string_view name);
// Strings are views of the text stored in the arguments.
Read<std::string_view> require_str(const nlohmann::json& args, std::string_view name);
Read<std::optional<std::string_view>> opt_str(const nlohmann::json& args, std::string_view name);
Read<std::optional<bool>> opt_bool(const nlohmann::json& args, std::string_view name);

// ---- Lists ----

Read<std::vector<std::string_view>> require_str_list(const nlohmann::json& args, std::string_view name);
Read<std::optional<std::vector<std::int64_t>>> opt_int_list(const nlohmann::json& args,
                                                            std::string_view name);
// 1-based positions, returned 0-based.
Read<std::optional<std::vector<std::uint64_t>>> opt_positions(const nlohmann::json& args,
                                                              std::string_view name);
// The argument "path": a bookmark's 1-based position at each level from the
// top, returned 0-based; required and not empty.
Read<std::vector<std::uint64_t>> bookmark_path(const nlohmann::json& args);

// 1-based page numbers to 0-based indexes, order and repetitions kept;
// "page numbers start at 1 (got {n})" for the first number below 1.
Read<std::vector<std::uint64_t>> page_number(std::span<const std::int64_t> numbers);

// ---- Fixed-size number arrays ----

// Absent, or exactly two numbers: "{name} must be an array of 2 numbers".
Read<std::optional<std::array<double, 2>>> point(const nlohmann::json& args, std::string_view name);
// As point, and absence fails with "{what} needs `{name}`".
Read<std::array<double, 2>> require_point(const nlohmann::json& args, std::string_view name,
                                          std::string_view what);
// `rect`: absent, or exactly four numbers: "rect must be an array of 4 numbers".
Read<std::optional<std::array<double, 4>>> rect(const nlohmann::json& args);
// As rect, and absence fails with "{what} needs `rect`".
Read<std::array<double, 4>> require_rect(const nlohmann::json& args, std::string_view what);
// `corners`: absent, or exactly eight numbers (four points):
// "corners must be an array of 8 numbers".
Read<std::optional<std::array<double, 8>>> corners(const nlohmann::json& args);

// A four-number argument (`rect`, `crop`): absent or null gives nothing; an
// array whose number elements (others skipped) are exactly four gives them;
// anything else "{name} must be 4 numbers".
Read<std::optional<std::array<double, 4>>> rect4(const nlohmann::json& args, std::string_view name);

// ---- Element readers and list helpers ----

// Reads every element of `list` with `read` (called with the element, or
// with the element and its 0-based position), stopping at the first refusal,
// whose error is the result. A value that is not an array reads as an empty
// list.
namespace detail {
// Calls an element reader with the element and, when it takes one, the
// element's position.
template <class Reader>
auto read_element(Reader& read, const nlohmann::json& element, std::size_t position) {
  if constexpr (std::is_invocable_v<Reader&, const nlohmann::json&, std::size_t>) {
    return read(element, position);
  } else {
    return read(element);
  }
}
}  // namespace detail

template <class Reader>
auto collect_list(const nlohmann::json& list, Reader&& read) {
  using Result = decltype(detail::read_element(read, list, 0));
  using Element = typename Result::value_type;
  Read<std::vector<Element>> out{std::in_place};
  if (!list.is_array()) return out;
  out->reserve(list.size());
  std::size_t position = 0;
  for (const auto& element : list) {
    Result one = detail::read_element(read, element, position);
    if (!one) return Read<std::vector<Element>>(std::unexpected(std::move(one.error())));
    out->push_back(std::move(*one));
    ++position;
  }
  return out;
}

// One element of a per-file `pages` list: a range text, or nothing (null,
// all pages); else "pages[{position}] must be a range string or null".
Read<std::optional<std::string_view>> page_ranges_per_file(const nlohmann::json& element,
                                                           std::size_t position);

// One element of a `directories` list: a string is resolved for reading
// through the path policy (whose refusals pass through); any other kind
// fails with "directory must be a path".
Read<std::filesystem::path> directory(const PathPolicy& policy, const nlohmann::json& element);

// The sanitising categories that `discard` may name.
inline constexpr std::string_view DISCARD_CATEGORIES[] = {
    "metadata",    "attachments",   "comments",  "form-fields",           "redaction-marks",
    "hidden-text", "hidden-layers", "bookmarks", "links-actions-scripts", "private-data",
};
// The category names of a `discard` array, in order; the first element that
// is not one of them fails with "unknown discard category {}", the element
// written as compact JSON. A value that is not an array fails the same way.
Read<std::vector<std::string_view>> discard_categories(const nlohmann::json& list);

// Every element as a double, or nothing when the value is not an array or
// one element is not a number (the caller words the refusal).
std::optional<std::vector<double>> f64_list(const nlohmann::json& list);

// The number elements of an array as doubles, in order; other elements (and
// a value that is not an array) are skipped.
std::vector<double> numbers(const nlohmann::json& list);

// How many of `names` are present with a value other than null.
std::size_t count_given(const nlohmann::json& args, std::span<const std::string_view> names);

// One optional text per element: strings are kept, anything else is none.
std::vector<std::optional<std::string_view>> optional_strings(const nlohmann::json& list);

// One optional count per element: non-negative integers are kept, anything
// else is none.
std::vector<std::optional<std::uint64_t>> optional_integers(const nlohmann::json& list);

}  // namespace vexa::automation::args

namespace vexa::automation::forms {

// One element of the `fields` list of a calculate property: a field name, or
// "calculate fields must be field names (strings)".
args::Read<std::string_view> calculate_field_names(const nlohmann::json& element);

// One element of a list field's value array: a text, or "{field}: list values
// must be strings" with the field's fully qualified name.
args::Read<std::string_view> list_values(const nlohmann::json& element, std::string_view field_name);

}  // namespace vexa::automation::forms
