/*
 * Reads the JSON that describes a form field into typed values for its format, range check,
 * calculation, appearance and options, and works out column patterns and a free name for field
 * tables. The functions share no state and can be called in any order; each JSON reader gives a
 * whole value or the error for the first problem it meets. They differ in strictness: the format
 * reader replaces unusable numbers with defaults, while the range, calculation and appearance
 * readers refuse keys they do not know.
 */
#include "automation/forms/field_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_set>

#include "automation/comments/comment_args.hpp"
#include "automation/forms/form_words.hpp"
#include "forms/af/calls.hpp"

namespace vexa::automation::forms {

using nlohmann::json;
namespace fm = vexa::forms;
namespace af = vexa::forms::af;
namespace author = vexa::forms::author;

namespace {

// The bare std::unexpected converts to the result type of each reader here, whatever value that
// reader would return.
std::unexpected<ToolError> refuse(std::string_view message) {
  return std::unexpected(ToolError::invalid(message));
}

// The match is exact: "None" or an empty string is not taken for "none".
bool is_none(const json& value) { return value.is_string() && value.get_ref<const std::string&>() == "none"; }

// The member, or nullptr when it is absent.
const json* find(const json& object, std::string_view key) {
  // The result points into `object`, so it is usable only while that object lives and is not
  // changed. A null member is returned as a value; `given` is the variant that treats null as
  // absent.
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The member when it is present and not null.
const json* given(const json& object, std::string_view key) {
  const json* value = find(object, key);
  return value && !value->is_null() ? value : nullptr;
}

// A non-negative JSON integer capped at `max`, else `fallback`.
std::uint8_t small_count(const json& object, std::string_view key, std::uint8_t max, std::uint8_t fallback) {
  // With a maximum of 4, 3 stays 3 and 9 becomes 4, while -1, 2.5 and "3" give the fallback. The
  // cap is applied before the narrowing cast, since 256 cast straight to eight bits would become
  // 0.
  const json* value = find(object, key);
  if (!value) return fallback;
  // The unsigned case goes first because is_number_integer also holds for unsigned values, and one
  // above the signed 64-bit range would turn negative if read as signed.
  if (value->is_number_unsigned())
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), max));
  if (value->is_number_integer()) {
    const std::int64_t n = value->get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint8_t>(std::min<std::int64_t>(n, max));
  }
  return fallback;
}

std::optional<std::string> string_member(const json& object, std::string_view key) {
  // A member of another type counts as absent, so callers fall back to their default instead of
  // reporting a type error.
  const json* value = find(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The first key of the object (in byte order) outside `allowed`.
std::optional<std::string> unknown_key(const json& object, std::span<const std::string_view> allowed) {
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(allowed, key) == allowed.end()) return key;
  }
  return std::nullopt;
}

constexpr std::string_view kNotStorable =
    "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\";

}  // namespace

// Inside an object, only an unknown type or a mask without its text is refused. Other members that
// are missing or of the wrong type take defaults, and keys the chosen type does not use are
// ignored. A missing `type` becomes an empty word and ends in the unknown-type refusal.
args::Read<af::FormatSpec> field_format(const json& value) {
  if (!value.is_object()) {
    if (is_none(value)) return af::format::None{};
    return refuse("format must be an object such as {\"type\": \"number\", \"decimals\": 2}, or \"none\"");
  }
  const std::string type = string_member(value, "type").value_or("");
  if (type == "none") return af::format::None{};
  if (type == "number") {
    af::format::Number number;
    number.decimals = small_count(value, "decimals", 255, 2);
    number.sep_style = small_count(value, "separator", 4, 0);
    number.neg_style = small_count(value, "negative", 3, 0);
    number.currency = string_member(value, "currency").value_or("");
    const json* after = find(value, "currency_after");
    // The JSON flag is the reverse of the stored one: `currency_after` true gives prepend false,
    // and an absent or non-boolean flag gives true.
    number.prepend = after && after->is_boolean() ? !after->get<bool>() : true;
    return number;
  }
  if (type == "percent") {
    return af::format::Percent{small_count(value, "decimals", 255, 2), small_count(value, "separator", 4, 0)};
  }
  if (type == "date") {
    return af::format::Date{string_member(value, "pattern").value_or(std::string(kDefaultDatePattern))};
  }
  if (type == "time") {
    return af::format::Time{string_member(value, "pattern").value_or(std::string(kDefaultTimePattern))};
  }
  // The position in this array is the stored number, so "phone" becomes Special{2}. Reordering the
  // words or inserting one before the end changes what the existing ones produce.
  static constexpr std::array<std::string_view, 4> kSpecial{"zip", "zip4", "phone", "ssn"};
  for (std::size_t i = 0; i < kSpecial.size(); ++i) {
    if (type == kSpecial[i]) return af::format::Special{static_cast<std::uint8_t>(i)};
  }
  if (type == "mask") {
    std::optional<std::string> mask = string_member(value, "mask");
    if (!mask) return refuse("mask needs \"mask\"");
    return af::format::Mask{std::move(*mask)};
  }
  return refuse(fmt::format(
      "unknown format type {} (none, number, percent, date, time, zip, zip4, phone, ssn, mask)", type));
}

args::Read<std::optional<af::Range>> field_validate(const json& value) {
  if (!value.is_object()) {
    // An empty optional is a success meaning no range, distinct from the error a bad value gives.
    if (is_none(value)) return std::optional<af::Range>();
    return refuse("validate must be {\"min\": …, \"max\": …} or \"none\"");
  }
  static constexpr std::array<std::string_view, 2> kKeys{"min", "max"};
  if (const auto key = unknown_key(value, kKeys)) {
    return refuse(fmt::format("unknown key {} in validate (min, max)", cut_for_message(*key)));
  }
  af::Range range;
  for (std::string_view key : kKeys) {
    // A null bound is skipped like an absent one, so {"min": null, "max": 5} sets only the
    // maximum.
    const json* bound = given(value, key);
    if (!bound) continue;
    // A bound that is not a finite number could not be written into a script.
    if (!bound->is_number() || !std::isfinite(bound->get<double>())) {
      return refuse(fmt::format("validate {} must be a number", key));
    }
    (key == "min" ? range.min : range.max) = bound->get<double>();
  }
  // This tests presence, not value: {"min": 0} passes, while {} and {"min": null} are refused.
  if (!range.min && !range.max) return refuse("validate needs min, max or both");
  return std::optional<af::Range>(range);
}

args::Read<af::Calculation> field_calculate(const json& value) {
  if (!value.is_object()) {
    if (is_none(value)) return af::calc::None{};
    return refuse("calculate must be {\"op\": …, \"fields\": […]}, {\"notation\": …} or \"none\"");
  }
  // Checked before the key list, which would otherwise report `script` as merely unknown and not
  // name the tool that takes it.
  if (find(value, "script"))
    return refuse("a custom calculate script is set with form_set_script (event: calculate)");
  static constexpr std::array<std::string_view, 3> kKeys{"op", "fields", "notation"};
  if (const auto key = unknown_key(value, kKeys)) {
    return refuse(
        fmt::format("unknown key {} in calculate (op and fields, or notation)", cut_for_message(*key)));
  }
  // Null counts as absent for these keys, so {"notation": null, "op": "sum", "fields": ["A"]} is
  // read as a sum and does not clash with the notation form.
  const json* op = given(value, "op");
  const json* fields = given(value, "fields");
  if (const json* notation = given(value, "notation")) {
    if (op || fields) return refuse("calculate takes a notation, or op and fields, not both");
    if (!notation->is_string()) return refuse("notation must be a string such as \"Price * Qty\"");
    const std::string& text = notation->get_ref<const std::string&>();
    if (!af::notation_storable(text)) return refuse(kNotStorable);
    return af::calc::Notation{text};
  }
  if (!op) return refuse("calculate needs op and fields, or a notation");
  if (!op->is_string()) return refuse("op must be one of sum, product, average, min, max");
  const std::string& word = op->get_ref<const std::string&>();
  // The long words "minimum" and "maximum" are accepted here as synonyms; every other word is left
  // to calc_op_of.
  std::optional<af::CalcOp> kind = word == "minimum"   ? std::optional(af::CalcOp::Min)
                                   : word == "maximum" ? std::optional(af::CalcOp::Max)
                                                       : calc_op_of(word);
  if (!kind)
    return refuse(fmt::format("unknown op {} (sum, product, average, min, max)", cut_for_message(word)));
  const json* list = find(value, "fields");
  if (!list || !list->is_array()) return refuse("calculate fields must be a list of field names");
  auto names = args::collect_list(*list, calculate_field_names);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return refuse("calculate needs fields");
  // The names are copied into strings, so the result does not depend on the lifetime of the JSON.
  return af::calc::Simple{*kind, std::vector<std::string>(names->begin(), names->end())};
}

// A property absent from the object leaves its member of the patch as constructed. Null is not
// absence here: {"width": null} is refused, as is null for a colour, style or font.
args::Read<author::AppearancePatch> field_appearance(const json& value) {
  if (!value.is_object()) return refuse("appearance must be an object");
  static constexpr std::array<std::string_view, 6> kKeys{"border", "fill",  "text_color",
                                                         "width",  "style", "font"};
  if (const auto key = unknown_key(value, kKeys))
    return refuse(fmt::format("unknown appearance property {}", cut_for_message(*key)));

  author::AppearancePatch patch;
  for (std::string_view key : {"border", "fill", "text_color"}) {
    const json* colour = find(value, key);
    if (!colour) continue;
    if (!colour->is_string()) return refuse(fmt::format("{} must be a colour or \"none\"", key));
    // Starting from None means that "none" never reaches the colour parser.
    author::ColourChange change = author::colour::None{};
    if (!is_none(*colour)) {
      auto parsed = args::color(colour->get_ref<const std::string&>());
      if (!parsed) return std::unexpected(parsed.error());
      change = author::Rgb{parsed->red, parsed->green, parsed->blue};
    }
    if (key == "border") {
      patch.border = change;
    } else if (key == "fill") {
      patch.fill = change;
    } else {
      const auto* rgb = std::get_if<author::Rgb>(&change);
      // The text colour has no empty state to store, so "none" becomes black.
      patch.text_color = rgb ? *rgb : author::Rgb{0, 0, 0};
    }
  }
  if (const json* width = find(value, "width")) {
    // Written so that NaN is refused as well; -0 counts as 0.
    const bool fits = width->is_number() && width->get<double>() >= 0 && width->get<double>() <= 12;
    // Both ends are allowed, and a width outside them is refused rather than capped: 12 passes,
    // 12.5 does not.
    if (!fits) return refuse("appearance.width must be between 0 and 12 points");
    patch.width = width->get<double>() == 0 ? 0.0 : width->get<double>();
  }
  if (const json* style = find(value, "style")) {
    if (!style->is_string()) return refuse("appearance.style must be a string");
    const std::optional<std::uint8_t> at = border_style_of(style->get_ref<const std::string&>());
    if (!at)
      return refuse(fmt::format("unknown style {}", cut_for_message(style->get_ref<const std::string&>())));
    // The looked-up number is cast straight to the enumerator, so border_style_of and BorderStyle
    // must keep the same numbering. The same holds for font_of and FieldFont below.
    patch.style = static_cast<author::BorderStyle>(*at);
  }
  if (const json* font = find(value, "font")) {
    if (!font->is_string()) return refuse("appearance.font must be a string");
    const std::optional<std::uint8_t> at = font_of(font->get_ref<const std::string&>());
    if (!at) {
      return refuse(fmt::format("unknown font {} (helvetica, times, courier)",
                                cut_for_message(font->get_ref<const std::string&>())));
    }
    patch.font = static_cast<author::FieldFont>(*at);
  }
  return patch;
}

// Missing names and widths are filled in, and surplus ones are ignored. With count 3, names
// {"Item_N"}, widths {2} and base "Table1", the patterns are Item_N, Table1_c2_N and Table1_c3_N,
// and the widths 2, 1 and 1.
std::vector<author::FieldTableColumn> table_columns(std::uint64_t count, std::span<const std::string> names,
                                                    std::span<const double> widths, std::string_view base) {
  std::vector<author::FieldTableColumn> columns;
  columns.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    author::FieldTableColumn column;
    if (i < names.size()) {
      column.pattern = names[i];
    } else if (i == 0) {
      // The first column carries no column number; numbering starts at c2 with the second.
      column.pattern = fmt::format("{}_N", base);
    } else {
      column.pattern = fmt::format("{}_c{}_N", base, i + 1);
    }
    column.width = i < widths.size() ? widths[i] : 1.0;
    columns.push_back(std::move(column));
  }
  return columns;
}

// Finds the lowest unused number from 1 up. Given Table1, Table2_c2_N, Table04 and Table4, the
// used numbers are 1, 2 and 4, so the answer is Table3. Text after the digits does not matter, so
// a column's field name blocks its table's number too.
std::string first_free_table_name(std::span<const std::string_view> names) {
  constexpr std::string_view kPrefix = "Table";
  // A name blocks the number its digits write without a leading zero; a
  // run of more digits than a 64-bit count holds blocks nothing.
  constexpr std::size_t kMaxDigits = 19;
  std::unordered_set<std::uint64_t> used;
  for (const std::string_view name : names) {
    if (!name.starts_with(kPrefix)) continue;
    const std::string_view rest = name.substr(kPrefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // The zero-digit test must precede rest[0], because `rest` is empty for a name that is just
    // "Table".
    if (digits == 0 || digits > kMaxDigits || rest[0] == '0') continue;
    std::uint64_t k = 0;
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits, so this
    // sum cannot overflow.
    for (std::size_t i = 0; i < digits; ++i) k = k * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    used.insert(k);
  }
  std::uint64_t k = 1;
  while (used.contains(k)) ++k;
  return fmt::format("{}{}", kPrefix, k);
}

args::Read<std::vector<std::string>> add_field_options(const nlohmann::json& args) {
  // Absent options are valid and give an empty list; once the key is there, its value must pass as
  // a list of strings.
  if (!args::member(args, "options")) return std::vector<std::string>{};
  auto list = args::require_str_list(args, "options");
  if (!list) return std::unexpected(list.error());
  return std::vector<std::string>(list->begin(), list->end());
}

}  // namespace vexa::automation::forms
