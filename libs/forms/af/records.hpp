// The records into which the AF calls of field scripts are read: a field's
// native display format, its validate range and its calculation, and the
// value of one AF call argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexa::forms::af {

// One argument of an AF call.
struct ScriptValue {
  enum class Kind : std::uint8_t { Number, String, Bool, Array };
  Kind kind = Kind::Number;
  double number = 0;
  std::string text;
  bool boolean = false;
  std::vector<ScriptValue> items;

  static ScriptValue of_number(double v) { return {Kind::Number, v, {}, false, {}}; }
  static ScriptValue of_string(std::string v) { return {Kind::String, 0, std::move(v), false, {}}; }
  static ScriptValue of_bool(bool v) { return {Kind::Bool, 0, {}, v, {}}; }
  static ScriptValue of_array(std::vector<ScriptValue> v) { return {Kind::Array, 0, {}, false, std::move(v)}; }
  friend bool operator==(const ScriptValue&, const ScriptValue&) = default;
};

// The display formats understood without a script engine. The variant's
// first alternative means "no native format".
namespace format {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Number {  // AFNumber_Format
  std::string currency;
  bool prepend = false;
  std::uint8_t decimals = 0;
  std::uint8_t sep_style = 0;
  std::uint8_t neg_style = 0;
  friend bool operator==(const Number&, const Number&) = default;
};
struct Percent {  // AFPercent_Format
  std::uint8_t decimals = 0;
  std::uint8_t sep_style = 0;
  friend bool operator==(const Percent&, const Percent&) = default;
};
struct Date {  // AFDate_FormatEx, AFDate_Format
  std::string picture;
  friend bool operator==(const Date&, const Date&) = default;
};
struct Time {  // AFTime_FormatEx, AFTime_Format
  std::string picture;
  friend bool operator==(const Time&, const Time&) = default;
};
struct Special {  // AFSpecial_Format: 0 zip, 1 zip+4, 2 phone, 3 social security number
  std::uint8_t index = 0;
  friend bool operator==(const Special&, const Special&) = default;
};
struct Mask {  // AFSpecial_KeystrokeEx
  std::string mask;
  friend bool operator==(const Mask&, const Mask&) = default;
};
}  // namespace format

using FormatSpec = std::variant<format::None, format::Number, format::Percent, format::Date, format::Time,
                                format::Special, format::Mask>;

// An AFRange_Validate range. No range differs from a range with neither bound.
struct Range {
  std::optional<double> min;
  std::optional<double> max;
  friend bool operator==(const Range&, const Range&) = default;
};

enum class CalcOp : std::uint8_t { Sum = 0, Product = 1, Average = 2, Min = 3, Max = 4 };

// A calculate script understood natively.
namespace calc {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Simple {  // AFSimple_Calculate: the fields in script order, duplicates kept
  CalcOp op = CalcOp::Sum;
  std::vector<std::string> fields;
  friend bool operator==(const Simple&, const Simple&) = default;
};
struct Notation {  // simplified field notation, the text between BVCALC and EVCALC
  std::string text;
  friend bool operator==(const Notation&, const Notation&) = default;
};
}  // namespace calc

using Calculation = std::variant<calc::None, calc::Simple, calc::Notation>;

}  // namespace vexa::forms::af
