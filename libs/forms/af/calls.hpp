// Reading and writing the AF calls of field scripts: the argument list of
// one call, and a field's format or keystroke, validate and calculate
// script read into the records of records.hpp and written from them. Text
// before and after a call does not matter; arguments must be literals
// (strings, numbers, true, false, arrays). A written script reads back as
// the record it was written from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/af/literals.hpp"
#include "forms/af/records.hpp"

namespace vexa::forms::af {

// Arrays in call arguments nest at most this deep.
inline constexpr std::uint32_t kMaxArgumentDepth = 64;

// The arguments of the first call of `function` ("AFNumber_Format",
// "this.resetForm", ...) in the script: the first place where the name is
// followed directly by "(". None when there is none, when a letter, a digit
// (in the Unicode sense) or "_" stands just before it (later places are not
// tried), or when its argument list is not made of literals.
std::optional<std::vector<ScriptValue>> parse_call(std::string_view script, std::string_view function);

// Reads an argument list from the cursor up to `close` (")" or "]"), which
// it steps past. Items are separated by commas, a trailing comma allowed;
// tab, line feed, form feed, carriage return and space are skipped.
std::optional<std::vector<ScriptValue>> parse_args(ScriptCursor& cursor, char close);

// The display format of an AFNumber_Format, AFPercent_Format,
// AFDate_FormatEx, AFDate_Format, AFTime_FormatEx, AFTime_Format,
// AFSpecial_Format or AFSpecial_KeystrokeEx call, tried in that order;
// never format::None.
std::optional<FormatSpec> parse_format(std::string_view script);

// The range of an AFRange_Validate(has min, min, has max, max) call; a
// readable call always gives a range, maybe with neither bound.
std::optional<Range> parse_range(std::string_view script);

// The notation between BVCALC and EVCALC inside a comment, trimmed to its
// tokens; otherwise the operation and field names of an AFSimple_Calculate
// call. Never calc::None.
std::optional<Calculation> parse_simple_calculate(std::string_view script);

// "SUM", "PRD", "AVG", "MIN", "MAX", as scripts spell the operations.
std::string_view calc_op_name(CalcOp op);

// The format and keystroke scripts of a field's format. An empty format
// script means that the field needs no format action.
struct FormatScripts {
  std::string format;
  std::string keystroke;
  friend bool operator==(const FormatScripts&, const FormatScripts&) = default;
};

// "AFRange_Validate(true, 0, false, 0);" and the like; none without a
// range. A bound that is no finite number is written as not set.
std::optional<std::string> range_script(const std::optional<Range>& range);

// "AFSimple_Calculate("SUM", new Array("a", "b"));", or the notation
// between the markers in a comment followed by the JavaScript it stands
// for; none for calc::None.
std::optional<std::string> calculate_script(const Calculation& calculation);

// Whether a notation reads back token for token from the calculate script
// written for it: not when it is blank, holds "EVCALC" or "*/", or ends in
// a lone backslash.
bool notation_storable(std::string_view notation);

}  // namespace vexa::forms::af

namespace vexa::forms {

// A number as its shortest text (af::number_text), a text as it is; none
// for a boolean or an array.
std::optional<std::string> value_to_string(const af::ScriptValue& value);

// A number as it is, a boolean as 1 or 0, a text trimmed of Unicode white
// space and read as a decimal number (or inf, infinity, nan); none for an
// array or a text that is no number.
std::optional<double> value_to_number(const af::ScriptValue& value);

}  // namespace vexa::forms

namespace vexa::forms::author {

// The AFNumber, AFPercent, AFDate, AFTime and AFSpecial format and
// keystroke calls of a format (the currency style argument always 0); a
// mask has only a keystroke script. None for format::None.
std::optional<af::FormatScripts> format_scripts(const af::FormatSpec& spec);

}  // namespace vexa::forms::author
