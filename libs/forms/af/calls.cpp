/*
 * Reads AF calls out of script text into records and writes records back as calls. Reading goes
 * through one cursor, set just past the opening parenthesis and moved forward by the list and item
 * parsers, which call each other for nested arrays. The record readers then see only the list of
 * values and pick arguments by position, so the writers must put each argument at the position
 * where its reader looks. Failure is an empty optional all the way up, and the cursor is not put
 * back then.
 */
#include "forms/af/calls.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "cos/utf8.hpp"
#include "forms/af/js_tokens.hpp"
#include "forms/af/notation.hpp"
#include "forms/af/numbers.hpp"
#include "forms/fields/text_lists.hpp"

namespace vexa::forms::af {
namespace {

// Other white space, such as a vertical tab or a no-break space, makes an argument list
// unreadable.
bool is_arg_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

void skip_space(ScriptCursor& cursor) {
  while (!cursor.at_end() && is_arg_space(cursor.peek())) ++cursor.pos;
}

// Only gathers a candidate: "1-2" is one run, and read_float decides whether it is a number.
bool is_number_run_char(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A letter or digit in the Unicode sense, or "_": what may not stand just
// before the name of a call.
bool joins_name(char32_t c) {
  if (c == '_') return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  // Decimal digits and numbers such as superscripts are not alphabetic to ICU, so their categories
  // are tested apart.
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The character that ends just before byte `end` of a UTF-8 text.
std::optional<char32_t> char_before(std::string_view text, std::size_t end) {
  if (end == 0) return std::nullopt;
  // Steps back over UTF-8 continuation bytes (10xxxxxx), looking at four bytes at most, the
  // longest a character can be.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  char32_t cp;
  bool valid;
  const std::size_t length = cos::decode_utf8(text, start, cp, valid);
  if (!valid || start + length != end) return std::nullopt;  // not a whole character: no letter
  return cp;
}

// A nested list, "[" or "new Array(" already stepped over.
std::optional<ScriptValue> parse_nested(ScriptCursor& cursor, char close) {
  // The call's own list is not counted, so 64 arrays may nest inside it and a 65th fails the call.
  // The limit bounds the recursion between parse_args and parse_one. The depth is lowered again
  // before the result is looked at, so it counts open arrays only.
  if (cursor.depth >= kMaxArgumentDepth) return std::nullopt;
  ++cursor.depth;
  auto items = parse_args(cursor, close);
  --cursor.depth;
  if (!items) return std::nullopt;
  return ScriptValue::of_array(std::move(*items));
}

// Reads one literal at the cursor. The cursor must not be at the end, since the first character is
// read unchecked; parse_args tests that before each call.
std::optional<ScriptValue> parse_one(ScriptCursor& cursor) {
  const std::string_view rest = cursor.rest();
  const char c = rest[0];
  if (c == '"' || c == '\'') {
    auto text = parse_value(cursor);
    if (!text) return std::nullopt;
    return ScriptValue::of_string(std::move(*text));
  }
  if (c == '[') {
    ++cursor.pos;
    return parse_nested(cursor, ']');
  }
  // Exactly one space is accepted between the words, while any argument space may stand before the
  // parenthesis.
  if (rest.starts_with("new Array")) {
    cursor.pos += 9;
    skip_space(cursor);
    if (cursor.at_end() || cursor.peek() != '(') return std::nullopt;
    ++cursor.pos;
    return parse_nested(cursor, ')');
  }
  // What follows the word is not looked at here: "trueish" gives true and leaves "ish", on which
  // parse_args fails because it wants a comma or the closing character.
  if (rest.starts_with("true")) {
    cursor.pos += 4;
    return ScriptValue::of_bool(true);
  }
  if (rest.starts_with("false")) {
    cursor.pos += 5;
    return ScriptValue::of_bool(false);
  }
  std::size_t n = 0;
  while (n < rest.size() && is_number_run_char(rest[n])) ++n;
  if (n == 0) return std::nullopt;
  auto number = read_float(rest.substr(0, n));
  if (!number) return std::nullopt;
  cursor.pos += n;
  return ScriptValue::of_number(*number);
}

// The conversions of argument values that the readers share.
bool value_truth(const ScriptValue& value) {
  switch (value.kind) {
    case ScriptValue::Kind::Number:
      return value.number != 0;
    case ScriptValue::Kind::String:
      return !value.text.empty();
    case ScriptValue::Kind::Bool:
      return value.boolean;
    case ScriptValue::Kind::Array:
      return !value.items.empty();
  }
  return false;
}

// The number of an argument clamped to 0..255, the fraction dropped; 0
// for a missing argument and one that has no number.
std::uint8_t value_byte(const std::vector<ScriptValue>& args, std::size_t index) {
  if (index >= args.size()) return 0;
  auto number = value_to_number(args[index]);
  // NaN has to go first: it passes neither range test below, and converting it to an integer is
  // undefined. After the tests the cast is in range: 2.9 gives 2, -1 gives 0 and 300 gives 255.
  if (!number || std::isnan(*number)) return 0;
  if (*number <= 0) return 0;
  if (*number >= 255) return 255;
  return static_cast<std::uint8_t>(*number);
}

// None for a missing argument and also for a boolean or an array; a number is accepted as its
// text.
std::optional<std::string> value_text(const std::vector<ScriptValue>& args, std::size_t index) {
  if (index >= args.size()) return std::nullopt;
  return value_to_string(args[index]);
}

// Scripts refer to these pictures by position, counted from 0, so the order is fixed:
// AFDate_Format(2) means "mm/dd/yy".
constexpr std::array<std::string_view, 14> kDatePictures = {
    "m/d",      "m/d/yy", "mm/dd/yy", "mm/yy",       "d-mmm",        "d-mmm-yy",       "dd-mmm-yy",
    "yy-mm-dd", "mmm-yy", "mmmm-yy",  "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};
constexpr std::array<std::string_view, 4> kTimePictures = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};

// The operations that parse_simple_calculate recognises; one left out here could be written but
// not read back.
constexpr std::array<CalcOp, 5> kCalcOps = {CalcOp::Sum, CalcOp::Product, CalcOp::Average, CalcOp::Min,
                                            CalcOp::Max};

std::optional<Calculation> notation_in_comments(std::string_view script) {
  const JsTokens tokens = tokenize_js(script);
  auto span = calc_notation_span(script, tokens.comments);
  if (!span) return std::nullopt;
  const std::string_view notation = script.substr(span->start, span->end - span->start);
  const auto arith = tokenize_arith(notation);
  // Blank text between the markers still counts as a notation, an empty one, so the caller does
  // not go on to look for an AFSimple_Calculate call.
  if (arith.empty()) return calc::Notation{};
  // Cuts from the start of the first token to the end of the last, so the spacing between tokens
  // stays as it was typed.
  return calc::Notation{
      std::string(notation.substr(arith.front().start, arith.back().end - arith.front().start))};
}

}  // namespace

std::optional<std::vector<ScriptValue>> parse_args(ScriptCursor& cursor, char close) {
  std::vector<ScriptValue> items;
  skip_space(cursor);
  if (cursor.at_end()) return std::nullopt;
  // An empty list is a result with no items, distinct from none, which means unreadable.
  if (cursor.peek() == close) {
    ++cursor.pos;
    return items;
  }
  while (true) {
    auto value = parse_one(cursor);
    if (!value) return std::nullopt;
    items.push_back(std::move(*value));
    skip_space(cursor);
    if (cursor.at_end()) return std::nullopt;
    if (cursor.peek() == close) {
      ++cursor.pos;
      return items;
    }
    // A comma needs a value before it: "(1,)" gives one item, while "(,1)" and "(1,,2)" give none.
    if (cursor.peek() != ',') return std::nullopt;
    ++cursor.pos;
    if (cursor.at_end()) return std::nullopt;
    skip_space(cursor);
    if (cursor.at_end()) return std::nullopt;
    if (cursor.peek() == close) {  // a trailing comma
      ++cursor.pos;
      return items;
    }
  }
}

std::optional<std::vector<ScriptValue>> parse_call(std::string_view script, std::string_view function) {
  std::string needle(function);
  // With the parenthesis in the needle, a search for AFDate_Format does not stop at
  // AFDate_FormatEx.
  needle += '(';
  const std::size_t at = script.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  if (auto before = char_before(script, at); before && joins_name(*before)) return std::nullopt;
  // Reading starts after the parenthesis and ends at its partner, so the rest of the script has no
  // influence.
  ScriptCursor cursor{script, at + needle.size(), 0};
  return parse_args(cursor, ')');
}

std::optional<FormatSpec> parse_format(std::string_view script) {
  // A call that is absent or unreadable passes the script on to the next name. Once a call has
  // been read its branch decides, even if the answer is none.
  if (auto args = parse_call(script, "AFNumber_Format")) {
    format::Number spec;
    spec.decimals = value_byte(*args, 0);
    spec.sep_style = value_byte(*args, 1);
    spec.neg_style = value_byte(*args, 2);
    // Argument 3, the currency style, is not kept in the record; format_scripts writes 0 in its
    // place.
    spec.currency = value_text(*args, 4).value_or("");
    // Leaving out the last argument means true, unlike the numeric arguments, which fall back to
    // 0.
    spec.prepend = args->size() > 5 ? value_truth((*args)[5]) : true;
    return spec;
  }
  if (auto args = parse_call(script, "AFPercent_Format")) {
    return format::Percent{value_byte(*args, 0), value_byte(*args, 1)};
  }
  if (auto args = parse_call(script, "AFDate_FormatEx")) {
    auto picture = value_text(*args, 0);
    if (!picture) return std::nullopt;
    return format::Date{std::move(*picture)};
  }
  if (auto args = parse_call(script, "AFDate_Format")) {
    // A missing or negative index becomes 0 and so selects "m/d"; 14 and above gives no format.
    const std::uint8_t index = value_byte(*args, 0);
    if (index >= kDatePictures.size()) return std::nullopt;
    return format::Date{std::string(kDatePictures[index])};
  }
  if (auto args = parse_call(script, "AFTime_FormatEx")) {
    auto picture = value_text(*args, 0);
    if (!picture) return std::nullopt;
    return format::Time{std::move(*picture)};
  }
  if (auto args = parse_call(script, "AFTime_Format")) {
    const std::uint8_t index = value_byte(*args, 0);
    if (index >= kTimePictures.size()) return std::nullopt;
    return format::Time{std::string(kTimePictures[index])};
  }
  if (auto args = parse_call(script, "AFSpecial_Format")) {
    // An index that is too high is lowered to 3 here, where the date and time tables refuse it.
    return format::Special{std::min<std::uint8_t>(value_byte(*args, 0), 3)};
  }
  if (auto args = parse_call(script, "AFSpecial_KeystrokeEx")) {
    auto mask = value_text(*args, 0);
    if (!mask) return std::nullopt;
    return format::Mask{std::move(*mask)};
  }
  return std::nullopt;
}

std::optional<Range> parse_range(std::string_view script) {
  auto args = parse_call(script, "AFRange_Validate");
  if (!args) return std::nullopt;
  Range range;
  // Each bound is a pair of flag and value, tested by itself, so a call cut short after two
  // arguments still gives its minimum. (true, 1, false, 9) gives a minimum of 1 and no maximum; a
  // bound that is no number stays unset.
  if (args->size() >= 2 && value_truth((*args)[0])) range.min = value_to_number((*args)[1]);
  if (args->size() >= 4 && value_truth((*args)[2])) range.max = value_to_number((*args)[3]);
  return range;
}

std::optional<Calculation> parse_simple_calculate(std::string_view script) {
  // The plain search spares tokenizing a script without the marker. A notation wins over an
  // AFSimple_Calculate call in the same script, which is tried only when no notation is found in a
  // comment.
  if (script.find("BVCALC") != std::string_view::npos) {
    if (auto notation = notation_in_comments(script)) return notation;
  }
  auto args = parse_call(script, "AFSimple_Calculate");
  if (!args || args->size() < 2) return std::nullopt;
  auto op_text = value_to_string((*args)[0]);
  if (!op_text) return std::nullopt;
  calc::Simple simple;
  bool known = false;
  for (CalcOp op : kCalcOps) {
    // The spelling must match exactly; "sum" is not known and fails the whole call.
    if (calc_op_name(op) == *op_text) {
      simple.op = op;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  const ScriptValue& names = (*args)[1];
  if (names.kind == ScriptValue::Kind::String) {
    std::string_view rest = names.text;
    while (auto piece = str_split_next_owned(rest, ',')) simple.fields.push_back(std::move(*piece));
  } else if (names.kind == ScriptValue::Kind::Array) {
    for (const ScriptValue& item : names.items) {
      if (item.kind == ScriptValue::Kind::String) simple.fields.push_back(item.text);
      // A bare number in the array is taken as a field name by its text. Booleans and nested
      // arrays are passed over without failing the call.
      if (item.kind == ScriptValue::Kind::Number) simple.fields.push_back(number_text(item.number));
    }
  } else {
    return std::nullopt;
  }
  return simple;
}

std::string_view calc_op_name(CalcOp op) {
  switch (op) {
    case CalcOp::Sum:
      return "SUM";
    case CalcOp::Product:
      return "PRD";
    case CalcOp::Average:
      return "AVG";
    case CalcOp::Min:
      return "MIN";
    case CalcOp::Max:
      return "MAX";
  }
  return "SUM";
}

std::optional<std::string> range_script(const std::optional<Range>& range) {
  if (!range) return std::nullopt;
  auto bound = [](const std::optional<double>& value) {
    // An infinity or NaN would be written as a word that parse_one cannot read back as an
    // argument.
    const bool set = value && std::isfinite(*value);
    return fmt::format("{}, {}", set ? "true" : "false", set ? number_text(*value) : "0");
  };
  // Both pairs are written even when unset, because parse_range finds the maximum at positions 2
  // and 3. A minimum of 1 alone gives "AFRange_Validate(true, 1, false, 0);".
  return fmt::format("AFRange_Validate({}, {});", bound(range->min), bound(range->max));
}

std::optional<std::string> calculate_script(const Calculation& calculation) {
  if (const auto* simple = std::get_if<calc::Simple>(&calculation)) {
    std::string names;
    // The names go into an array and not into one comma-separated string, so that a field name
    // holding a comma reads back as one name.
    for (const std::string& field : simple->fields) {
      if (!names.empty()) names += ", ";
      names += js_quote(field);
    }
    return fmt::format("AFSimple_Calculate({}, new Array({}));", js_quote(calc_op_name(simple->op)), names);
  }
  if (const auto* notation = std::get_if<calc::Notation>(&calculation)) {
    // Reading back uses only the comment; the assignment after it is what a script engine runs.
    return fmt::format("/** BVCALC {} EVCALC **/ event.value = {};", notation->text,
                       notation_to_js(notation->text));
  }
  return std::nullopt;
}

bool notation_storable(std::string_view notation) {
  const auto tokens = tokenize_arith(notation);
  // A blank notation would read back as blank and compare equal, so it has to be refused before
  // the round trip.
  if (tokens.empty()) return false;
  const auto script = calculate_script(calc::Notation{std::string(notation)});
  const auto read = script ? parse_simple_calculate(*script) : std::nullopt;
  const auto* back = read ? std::get_if<calc::Notation>(&*read) : nullptr;
  if (!back) return false;
  const auto back_tokens = tokenize_arith(back->text);
  auto text_of = [](std::string_view text, const ArithToken& token) {
    return text.substr(token.start, token.end - token.start);
  };
  // Tokens are compared by their text and not by their offsets, because reading back trims the
  // notation: leading spaces shift each token without changing it. A different token count also
  // makes the lists unequal.
  return std::ranges::equal(tokens, back_tokens, [&](const ArithToken& a, const ArithToken& b) {
    return text_of(notation, a) == text_of(back->text, b);
  });
}

}  // namespace vexa::forms::af

namespace vexa::forms::author {

std::optional<af::FormatScripts> format_scripts(const af::FormatSpec& spec) {
  using namespace af::format;
  // Both calls with the same arguments.
  auto pair = [](std::string_view format, std::string_view keystroke, const std::string& args) {
    return af::FormatScripts{fmt::format("{}({});", format, args), fmt::format("{}({});", keystroke, args)};
  };
  if (const auto* number = std::get_if<Number>(&spec)) {
    // The order mirrors the positions parse_format reads: two decimals, styles 0 and 1, "$" and
    // prepend give AFNumber_Format(2, 0, 1, 0, "$", true);
    return pair("AFNumber_Format", "AFNumber_Keystroke",
                fmt::format("{}, {}, {}, 0, {}, {}", number->decimals, number->sep_style, number->neg_style,
                            js_quote(number->currency), number->prepend ? "true" : "false"));
  }
  if (const auto* percent = std::get_if<Percent>(&spec)) {
    return pair("AFPercent_Format", "AFPercent_Keystroke",
                fmt::format("{}, {}", percent->decimals, percent->sep_style));
  }
  if (const auto* date = std::get_if<Date>(&spec)) {
    // Dates are written by picture, so a format read from AFDate_Format(2) comes out as
    // AFDate_FormatEx("mm/dd/yy"). Times work the same way.
    return pair("AFDate_FormatEx", "AFDate_KeystrokeEx", js_quote(date->picture));
  }
  if (const auto* time = std::get_if<Time>(&spec)) {
    return pair("AFTime_FormatEx", "AFTime_KeystrokeEx", js_quote(time->picture));
  }
  if (const auto* special = std::get_if<Special>(&spec)) {
    return pair("AFSpecial_Format", "AFSpecial_Keystroke", fmt::format("{}", special->index));
  }
  if (const auto* mask = std::get_if<Mask>(&spec)) {
    // The mask lives in the keystroke script alone, so parse_format must be given that script to
    // get it back.
    return af::FormatScripts{{}, fmt::format("AFSpecial_KeystrokeEx({});", js_quote(mask->mask))};
  }
  return std::nullopt;
}

}  // namespace vexa::forms::author

namespace vexa::forms {

std::optional<std::string> value_to_string(const af::ScriptValue& value) {
  switch (value.kind) {
    case af::ScriptValue::Kind::Number:
      return af::number_text(value.number);
    case af::ScriptValue::Kind::String:
      return value.text;
    case af::ScriptValue::Kind::Bool:
    case af::ScriptValue::Kind::Array:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> value_to_number(const af::ScriptValue& value) {
  switch (value.kind) {
    case af::ScriptValue::Kind::Number:
      return value.number;
    case af::ScriptValue::Kind::Bool:
      return value.boolean ? 1.0 : 0.0;
    case af::ScriptValue::Kind::String:
      // Quoted numbers therefore work wherever a number is expected, in value_byte and in the
      // bounds of parse_range: "2" counts as 2.
      return af::read_float(cos::trim_white_space(value.text));
    case af::ScriptValue::Kind::Array:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vexa::forms
