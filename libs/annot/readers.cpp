/*
 * Turns raw annotation entries into plain values, with a fixed fallback for each kind of bad
 * input. The default-appearance readers share one path: da_tokens splits the string, a scan finds
 * each operator with its operands just before it, parse_decimal converts them, and the result is
 * clamped at the end. The other readers each check the kind and shape of one entry before using
 * it. Nothing is kept between calls.
 */
#include "annot/readers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "annot/numbers.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot {
namespace {

// A finite number written as decimal text: an optional sign, digits with an
// optional point, an optional exponent. Anything else, and text that reads
// as an infinity or not-a-number, gives none.
std::optional<double> parse_decimal(std::string_view token) {
  // std::from_chars takes a leading minus but not a plus, so "+.5" has to lose its sign to be read
  // as 0.5.
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  // std::from_chars would also read "inf" and "nan"; looking at the first character after a minus
  // stops "-inf" here. A lone "-" is its own first character and fails as well.
  const char first = token.front() == '-' && token.size() > 1 ? token[1] : token.front();
  if (!(first >= '0' && first <= '9') && first != '.') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // The end check refuses trailing text such as "12pt", and the error code catches values out of
  // range such as "1e999".
  if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double clamp_unit(double v) { return std::clamp(v, 0.0, 1.0); }

Rgb clamp_rgb(const Rgb& rgb) { return {clamp_unit(rgb[0]), clamp_unit(rgb[1]), clamp_unit(rgb[2])}; }

// The tokens of the DA string split at Unicode white space; none when DA is
// missing or not a string. The bytes are read as UTF-8, invalid sequences
// replaced.
std::optional<std::vector<std::string>> da_tokens(const cos::Dictionary& dict) {
  const cos::Object* da = dict.get("DA");
  const cos::StringValue* string = da ? da->as_string() : nullptr;
  if (!string) return std::nullopt;
  std::vector<std::string> tokens;
  std::string current;
  cos::for_each_code_point(cos::utf8_lossy(string->bytes), [&](char32_t c) {
    if (cos::is_white_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next token is
      // collected.
      current.clear();
    } else {
      cos::append_utf8(current, c);
    }
  });
  // The last token has no white space after it. In "0 g /Helv 12 Tf" that is the Tf operator, and
  // without this line the font size would be lost.
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

// The three numbers of tokens[i - 2 .. i], when i >= 2 and all parse.
std::optional<Rgb> rgb_before(const std::vector<std::string>& tokens, std::size_t i) {
  // Also keeps the unsigned i - 2 from wrapping. In "1 0 0 rg" the last operand has i = 2, so
  // tokens 0 to 2 are read.
  if (i < 2) return std::nullopt;
  auto r = parse_decimal(tokens[i - 2]);
  auto g = parse_decimal(tokens[i - 1]);
  auto b = parse_decimal(tokens[i]);
  if (!r || !g || !b) return std::nullopt;
  return Rgb{*r, *g, *b};
}

// For {1, 0, 0.5} and "RG" this gives "1 0 0.5 RG" and a newline.
std::string colour_op(const Rgb& rgb, std::string_view op) {
  return fmt::format("{} {} {} {}\n", fmt_number(rgb[0]), fmt_number(rgb[1]), fmt_number(rgb[2]), op);
}

bool is_typewriter_contents(const cos::Document& document, const cos::Dictionary& dict,
                            std::string_view key) {
  if (key != "Contents") return false;
  const cos::Object* subtype = dict.get("Subtype");
  const cos::Object* intent = dict.get("IT");
  if (!subtype || !intent) return false;
  return document.resolve(*subtype)->is_name("FreeText") &&
         document.resolve(*intent)->is_name("FreeTextTypeWriter");
}

}  // namespace

namespace appearance {

ColourEntry read_colour(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  // A null entry is the same as no entry.
  if (!value || value->is_null()) return ColourEntry::absent();
  const cos::Array* array = value->as_array();
  if (!array) return ColourEntry::invalid();
  std::vector<double> c;
  c.reserve(array->size());
  for (const cos::Object& element : *array) {
    auto number = element.as_number();
    // A component too large to be a finite number is as unreadable as one
    // of the wrong kind: nothing sound can be drawn from it.
    if (!number || !std::isfinite(*number)) return ColourEntry::invalid();
    c.push_back(*number);
  }
  switch (c.size()) {
    case 0:
      return ColourEntry::absent();
    case 1:
      return ColourEntry::colour({c[0], c[0], c[0]});
    case 3:
      return ColourEntry::colour({c[0], c[1], c[2]});
    case 4:
      // Each component is (1 - ink) * (1 - black): [0 1 1 0.5] becomes (0.5, 0, 0).
      return ColourEntry::colour({(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])});
    default:
      return ColourEntry::invalid();
  }
}

// Later operators override earlier ones, and an operand that does not parse leaves the value
// reached so far. "0 0 1 rg /Helv 9 Tf" sets blue at i = 2 and size 9 at i = 5.
TextStyle da_text_style(const cos::Dictionary& dict) {
  TextStyle style;
  auto tokens = da_tokens(dict);
  if (!tokens) return style;
  // Written as i + 1 < size because size() - 1 would wrap for a DA string without tokens.
  for (std::size_t i = 0; i + 1 < tokens->size(); ++i) {
    const std::string& op = (*tokens)[i + 1];
    if (op == "g") {
      if (auto gray = parse_decimal((*tokens)[i])) style.colour = {*gray, *gray, *gray};
    } else if (op == "rg") {
      if (auto rgb = rgb_before(*tokens, i)) style.colour = *rgb;
    } else if (op == "Tf") {
      // A size of zero or below is passed over, so the earlier size or the default of 12 stands.
      if (auto size = parse_decimal((*tokens)[i]); size && *size > 0) style.size = *size;
    }
  }
  // Operands are stored unchecked during the scan, so "2 g" comes out as white only through this
  // clamp.
  style.colour = clamp_rgb(style.colour);
  style.size = std::min(style.size, 400.0);
  return style;
}

// Looks only at the upper-case stroke operators: "1 0 0 RG 0 g" gives red here and black in
// da_text_style. No match gives none rather than black, so a caller can tell the two apart.
std::optional<Rgb> da_border_colour(const cos::Dictionary& dict) {
  auto tokens = da_tokens(dict);
  if (!tokens) return std::nullopt;
  std::optional<Rgb> colour;
  for (std::size_t i = 0; i + 1 < tokens->size(); ++i) {
    const std::string& op = (*tokens)[i + 1];
    if (op == "G") {
      if (auto gray = parse_decimal((*tokens)[i])) colour = Rgb{*gray, *gray, *gray};
    } else if (op == "RG") {
      if (auto rgb = rgb_before(*tokens, i)) colour = *rgb;
    }
  }
  if (!colour) return std::nullopt;
  return clamp_rgb(*colour);
}

}  // namespace appearance

std::optional<std::array<double, 4>> rect_inset(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("RD");
  const cos::Array* array = value ? value->as_array() : nullptr;
  if (!array || array->size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = (*array)[i].as_number();
    // Tiny negative values are tolerated and raised to zero: [0 -0.0005 2 2] gives 0, 0, 2, 2,
    // while a single -0.01 discards the whole entry.
    if (!number || !std::isfinite(*number) || !(*number > -0.001)) return std::nullopt;
    out[i] = std::max(*number, 0.0);
  }
  return out;
}

std::string stroke_colour_op(const Rgb& rgb) { return colour_op(rgb, "RG"); }
std::string fill_colour_op(const Rgb& rgb) { return colour_op(rgb, "rg"); }

std::optional<std::string> read_text(const cos::Document& document, const cos::Dictionary& dict,
                                     std::string_view key) {
  const cos::Object* stored = dict.get(key);
  if (!stored) return std::nullopt;
  const cos::ObjectPtr value = document.resolve(*stored);
  std::string text;
  if (const cos::StringValue* string = value->as_string()) {
    text = cos::decode_text_string(string->bytes);
  } else if (auto name = value->as_name()) {
    text = cos::utf8_lossy(*name);
  } else {
    return std::nullopt;
  }
  // No such position means the text is empty or holds nothing but U+0000. Otherwise a last
  // position exists too, and the length below cannot go wrong: for two letters between two zeros,
  // first is 1, last is 2 and the length is 2.
  const std::size_t first = text.find_first_not_of('\0');
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of('\0') - first + 1);
  // This is a view into `text`, so it has to be copied into a new string before the function
  // returns.
  const std::string_view trimmed = cos::trim_white_space(text);
  // Tested before the typewriter exception, so typewriter text of spaces alone also gives none.
  if (trimmed.empty()) return std::nullopt;
  // Typewriter text keeps its spaces: they place the words on the line.
  if (is_typewriter_contents(document, dict, key)) return text;
  return std::string(trimmed);
}

// An empty result means the entry is unreadable or does not apply, which differs from
// LineEnding::None, a readable answer that also stands in for a missing LE.
std::optional<std::vector<LineEnding>> line_endings(const cos::Dictionary& dict) {
  auto subtype = dict.get_name("Subtype");
  if (!subtype) return std::nullopt;
  const cos::Object* le = dict.get("LE");
  if (*subtype == "Line" || *subtype == "PolyLine") {
    if (!le) return std::vector<LineEnding>{LineEnding::None, LineEnding::None};
    const cos::Array* array = le->as_array();
    if (!array || array->size() != 2) return std::nullopt;
    return parse_line_ending_array(*array);
  }
  // Only the presence of CL is checked here, not its value.
  if (*subtype == "FreeText" && dict.contains("CL")) {
    if (!le) return std::vector<LineEnding>{LineEnding::None};
    auto name = le->as_name();
    if (!name || !cos::is_valid_utf8(*name)) return std::nullopt;
    auto ending = parse_line_ending(*name);
    if (!ending) return std::nullopt;
    return std::vector<LineEnding>{*ending};
  }
  return std::nullopt;
}

std::uint32_t flags(const cos::Document& document, cos::ObjectId id) {
  const cos::ObjectPtr object = document.get_object(id.number, id.generation);
  const cos::Dictionary* dict = object->as_dictionary();
  if (const cos::Stream* stream = object->as_stream()) dict = &stream->dict;
  if (!dict) return 0;
  auto value = dict->get_integer("F");
  // The range is checked before the cast, which would otherwise wrap: -1 would become 0xFFFFFFFF
  // and set every flag, Locked included.
  if (!value || *value < 0 || *value > 0xFFFFFFFF) return 0;
  return static_cast<std::uint32_t>(*value);
}

// The list names the exceptions, so an unknown subtype counts as a comment until it is added here.
bool is_comment_subtype(std::string_view subtype) {
  static constexpr std::string_view kNotComments[] = {
      "3D", "Link", "Popup", "Movie", "Widget", "Screen", "TrapNet", "RichMedia", "Watermark", "PrinterMark",
  };
  return std::find(std::begin(kNotComments), std::end(kNotComments), subtype) == std::end(kNotComments);
}

}  // namespace vexa::annot
