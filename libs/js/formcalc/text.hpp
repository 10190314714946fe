// What FormCalc's built-in families share (how a number becomes a count)
// and the text family: its pure operations on UTF-8 texts, and the entry
// that reads the arguments of each text function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "js/formcalc/eval.hpp"

namespace vexa::js::formcalc {

// A number used as a count (position, length, width, index): clamped to
// [lo, hi], NaN taken as `if_nan`, the fraction cut toward zero; a value past
// the largest count becomes that count.
std::size_t to_count(double x, double lo, double hi, double if_nan);

enum class TextFunction : std::uint8_t {
  At,
  Concat,
  Decode,
  Encode,
  Format,
  Left,
  Len,
  Lower,
  Ltrim,
  Parse,
  Replace,
  Right,
  Rtrim,
  Space,
  Str,
  Stuff,
  Substr,
  Upper,
};

// Reads the arguments the function needs, in its order, and computes it.
Result<Value> call_text_function(Context& context, TextFunction function, Args args);

namespace text {

// The most characters Space writes, the widest Str field, Str's most
// decimals and the most digits a number picture writes on either side.
inline constexpr std::size_t kMaxSpaceChars = 1'048'576;
inline constexpr std::size_t kMaxStrWidth = 1'000;
inline constexpr std::size_t kDefaultStrWidth = 10;
inline constexpr int kMaxDecimals = 20;
inline constexpr std::size_t kMaxPictureDigits = 20;
// A number that Format takes for a day number stays below this magnitude.
inline constexpr double kMaxDayNumber = 100'000'000;

// Positions and lengths count characters; positions start at 1.
std::size_t find_position(std::string_view s, std::string_view t);
std::string_view left_chars(std::string_view s, std::size_t n);
std::string_view right_chars(std::string_view s, std::size_t n);
std::string_view sub_chars(std::string_view s, std::size_t start, std::size_t count);
Result<std::string> stuff_chars(std::string_view s, std::size_t start, std::size_t count,
                                std::string_view ins);
Result<std::string> replace_all(std::string_view s, std::string_view find, std::string_view rep);
std::string upper_text(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim_right(std::string_view s);

// x with `decimals` decimals, right-aligned in `width` characters, or
// `width` asterisks when it does not fit.
std::string fixed_field(double x, std::size_t width, int decimals);

// Entity coding of '&', '<', '>' and '"'; URL coding of UTF-8 bytes.
std::string entity_encode(std::string_view s);
std::string entity_decode(std::string_view s);
std::string url_encode(std::string_view s);
std::string url_decode(std::string_view s);

// The number picture rules of Format: digits from '9', 'Z' and 'z',
// grouping from ',', a currency sign from '$', a sign for negatives.
std::string format_number(std::string_view picture, double x);
// Whether a picture (its ASCII letters taken as upper case) holds `code`.
bool picture_has(std::string_view picture, std::string_view code);

}  // namespace text

}  // namespace vexa::js::formcalc
