/*
 * Pins down how the JSON arguments for form fields become typed settings: formats, value ranges,
 * calculations, appearance and table columns. Apart from the table columns, each reader is driven
 * by a table of JSON texts paired with the expected value or the exact refusal, and a shared
 * helper folds both results into one variant so that a single comparison covers them. The readers
 * differ in strictness: formats replace many bad options by defaults, while ranges, calculations
 * and appearances refuse them. Where an input has several mistakes, the expected message also
 * fixes which check runs first.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "automation/forms/field_args.hpp"

namespace vexa::automation::forms {
namespace {

using nlohmann::json;
namespace af = vexa::forms::af;
namespace author = vexa::forms::author;

// A reader's value, or its refusal's message.
template <class T>
std::variant<T, std::string> outcome(const args::Read<T>& read) {
  // The kind of error is checked here once for all tables. EXPECT does not stop the helper, so the
  // message is still returned and compared. T can't be std::string, as the variant could not tell
  // a value from a refusal.
  if (read) return *read;
  EXPECT_EQ(read.error().kind(), ToolError::Kind::InvalidArgument);
  return read.error().message();
}

// The braces are a placeholder for the rejected name, filled in below. The list must match the
// reader's message exactly, including the order of the types.
constexpr std::string_view kUnknownFormat =
    "unknown format type {} (none, number, percent, date, time, zip, zip4, phone, ssn, mask)";

std::string unknown_format(std::string_view name) {
  std::string text(kUnknownFormat);
  // Swaps the two characters of the placeholder for the name: "Number" gives "unknown format type
  // Number (none, ...)".
  return text.replace(text.find("{}"), 2, name);
}

// Options that are missing or of the wrong kind fall back to defaults, and numbers that are too
// large are capped. Only the type itself and the text of a mask are required, and lead to a
// refusal.
TEST(FieldArgs, FormatsTakeDefaultsAndCaps) {
  using Outcome = std::variant<af::FormatSpec, std::string>;
  // The value is JSON text, parsed when its case runs, so the tables can hold malformed shapes as
  // easily as good ones.
  struct Case {
    std::string_view value;
    Outcome expected;
  };
  // Number holds the currency, whether it goes in front, decimals, separator and negative style,
  // so "currency_after": true turns the second member false. The caps are 255, 4 and 3: decimals
  // 300 becomes 255, and the largest 64-bit number does too instead of wrapping. Negative numbers
  // are not clamped to 0 but replaced by the default, so decimals -1 gives 2. An empty pattern or
  // mask is kept as given, and keys that don't belong to the type, such as a mask on ssn, are
  // ignored.
  const Case cases[] = {
      {R"("none")", af::format::None{}},
      {R"({"type": "none", "decimals": 4})", af::format::None{}},
      {R"({"type": "number"})", af::format::Number{"", true, 2, 0, 0}},
      {R"({"type": "number", "currency": "$", "currency_after": true})",
       af::format::Number{"$", false, 2, 0, 0}},
      {R"({"type": "number", "currency": "€", "currency_after": false, "decimals": 0})",
       af::format::Number{"€", true, 0, 0, 0}},
      // Values of the wrong kind are replaced by the defaults.
      {R"({"type": "number", "decimals": 2.0, "separator": "1", "currency": 5, "currency_after": "yes"})",
       af::format::Number{"", true, 2, 0, 0}},
      {R"({"type": "number", "decimals": 3.5})", af::format::Number{"", true, 2, 0, 0}},
      {R"({"type": "number", "decimals": -1, "negative": -3})", af::format::Number{"", true, 2, 0, 0}},
      {R"({"type": "number", "decimals": 300, "separator": 9, "negative": 7})",
       af::format::Number{"", true, 255, 4, 3}},
      {R"({"type": "number", "decimals": 18446744073709551615})", af::format::Number{"", true, 255, 0, 0}},
      {R"({"type": "number", "decimals": 1, "separator": 3, "negative": 2})",
       af::format::Number{"", true, 1, 3, 2}},
      {R"({"type": "percent"})", af::format::Percent{2, 0}},
      {R"({"type": "percent", "decimals": 0, "separator": 8})", af::format::Percent{0, 4}},
      {R"({"type": "date"})", af::format::Date{"mm/dd/yyyy"}},
      {R"({"type": "date", "pattern": ""})", af::format::Date{""}},
      {R"({"type": "date", "pattern": "d mmm yyyy"})", af::format::Date{"d mmm yyyy"}},
      {R"({"type": "time", "pattern": 5})", af::format::Time{"HH:MM"}},
      {R"({"type": "time", "pattern": "h:MM tt"})", af::format::Time{"h:MM tt"}},
      {R"({"type": "zip"})", af::format::Special{0}},
      {R"({"type": "zip4"})", af::format::Special{1}},
      {R"({"type": "phone"})", af::format::Special{2}},
      {R"({"type": "ssn", "mask": "x"})", af::format::Special{3}},
      {R"({"type": "mask", "mask": "AA-9999"})", af::format::Mask{"AA-9999"}},
      {R"({"type": "mask", "mask": ""})", af::format::Mask{""}},
      {R"({"type": "mask"})", std::string("mask needs \"mask\"")},
      {R"({"type": "mask", "mask": 12})", std::string("mask needs \"mask\"")},
      // Two blanks follow "type" when no type is given.
      {R"({})", unknown_format("")},
      {R"({"type": 3})", unknown_format("")},
      {R"({"type": "Number"})", unknown_format("Number")},
      {R"("None")",
       std::string("format must be an object such as {\"type\": \"number\", \"decimals\": 2}, or \"none\"")},
      {R"(null)",
       std::string("format must be an object such as {\"type\": \"number\", \"decimals\": 2}, or \"none\"")},
      {R"([])",
       std::string("format must be an object such as {\"type\": \"number\", \"decimals\": 2}, or \"none\"")},
  };
  // Parsing text stores whole numbers without a minus sign as unsigned, which is why signed ones
  // get a check of their own below.
  for (const Case& c : cases) EXPECT_EQ(outcome(field_format(json::parse(c.value))), c.expected) << c.value;
  // Checks the helper rather than the reader: with an empty name, the blanks on both sides of the
  // placeholder remain.
  EXPECT_EQ(unknown_format(""),
            "unknown format type  (none, number, percent, date, time, zip, zip4, phone, ssn, mask)");
  // Integers built in the program are signed: the same rules hold.
  EXPECT_EQ(outcome(field_format(json{{"type", "number"}, {"decimals", 3}, {"negative", -1}})),
            (std::variant<af::FormatSpec, std::string>(af::format::Number{"", true, 3, 0, 0})));
}

// A null bound counts as absent, but at least one real bound must be left. Refusals come in a
// fixed order: the shape, unknown keys, min, max, and last the lack of both.
TEST(FieldArgs, ValidateRangesNeedABound) {
  using Outcome = std::variant<std::optional<af::Range>, std::string>;
  // Shared by inputs that are neither an object nor the word "none", whatever their type.
  const std::string kShape = "validate must be {\"min\": …, \"max\": …} or \"none\"";
  struct Case {
    std::string_view value;
    Outcome expected;
  };
  // "none" succeeds with an empty optional, which is not the same as a refusal. In the case with
  // both zz and Max, Max is reported because upper case sorts before lower case in byte order, and
  // the bad min is not reached.
  const Case cases[] = {
      {R"("none")", std::optional<af::Range>()},
      {R"({"min": 0, "max": 100})", af::Range{0, 100}},
      {R"({"min": null, "max": 100})", af::Range{std::nullopt, 100}},
      {R"({"min": -2.5})", af::Range{-2.5, std::nullopt}},
      // No check that the minimum lies below the maximum.
      {R"({"min": 5, "max": 1})", af::Range{5, 1}},
      {R"({"min": null})", std::string("validate needs min, max or both")},
      {R"({})", std::string("validate needs min, max or both")},
      {R"({"min": "0"})", std::string("validate min must be a number")},
      {R"({"min": 1, "max": true})", std::string("validate max must be a number")},
      // The minimum is checked first.
      {R"({"min": [], "max": "x"})", std::string("validate min must be a number")},
      // Unknown keys come before the bounds, the first in byte order.
      {R"({"low": 1})", std::string("unknown key low in validate (min, max)")},
      {R"({"min": "x", "zz": 1, "Max": 2})", std::string("unknown key Max in validate (min, max)")},
      {R"("all")", kShape},
      {R"(5)", kShape},
  };
  // JSON text has no way to write infinity, so the check after this loop builds its value in the
  // program.
  for (const Case& c : cases) EXPECT_EQ(outcome(field_validate(json::parse(c.value))), c.expected) << c.value;
  // A bound that is not finite never reaches a script.
  EXPECT_EQ(outcome(field_validate(json{{"max", std::numeric_limits<double>::infinity()}})),
            Outcome(std::string("validate max must be a number")));
}

// The two forms exclude each other: a notation with either op or fields beside it is refused. A
// null op or notation counts as not given, so it does not clash with the other form.
TEST(FieldArgs, CalculationsAreAnOperationOrANotation) {
  using Outcome = std::variant<af::Calculation, std::string>;
  // One message covers all the reasons, so the cases that share it differ only in which of them
  // applies.
  const std::string kNotStorable =
      "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\";
  struct Case {
    std::string_view value;
    Outcome expected;
  };
  // Field names keep their order and their repeats, so a, b, a stays three entries, and a notation
  // keeps its outer blanks. The long names maximum and minimum give the same operations as max and
  // min, but upper case SUM is unknown. A missing list and an empty one get different messages.
  // For script, the key alone decides, so even a null value is refused.
  const Case cases[] = {
      {R"("none")", af::calc::None{}},
      {R"({"op": "sum", "fields": ["a", "b", "a"]})", af::calc::Simple{af::CalcOp::Sum, {"a", "b", "a"}}},
      {R"({"op": "maximum", "fields": ["a", "b"]})", af::calc::Simple{af::CalcOp::Max, {"a", "b"}}},
      {R"({"op": "minimum", "fields": ["a"]})", af::calc::Simple{af::CalcOp::Min, {"a"}}},
      {R"({"op": "average", "fields": ["x"], "notation": null})",
       af::calc::Simple{af::CalcOp::Average, {"x"}}},
      {R"({"op": "product", "fields": ["x"]})", af::calc::Simple{af::CalcOp::Product, {"x"}}},
      {R"({"notation": "a + b", "op": null})", af::calc::Notation{"a + b"}},
      {R"({"notation": " Price * Qty "})", af::calc::Notation{" Price * Qty "}},
      {R"({"notation": "a + b", "fields": ["a"]})",
       std::string("calculate takes a notation, or op and fields, not both")},
      {R"({"notation": "a", "op": "sum"})",
       std::string("calculate takes a notation, or op and fields, not both")},
      {R"({"notation": 3})", std::string("notation must be a string such as \"Price * Qty\"")},
      {R"({"notation": ""})", kNotStorable},
      {R"({"notation": "a */ b"})", kNotStorable},
      {R"({"notation": "a EVCALC"})", kNotStorable},
      {R"({"op": "sum", "fields": []})", std::string("calculate needs fields")},
      {R"({"op": "SUM", "fields": ["a"]})", std::string("unknown op SUM (sum, product, average, min, max)")},
      {R"({"op": 1, "fields": ["a"]})", std::string("op must be one of sum, product, average, min, max")},
      {R"({"fields": ["a"]})", std::string("calculate needs op and fields, or a notation")},
      {R"({"op": null, "notation": null})", std::string("calculate needs op and fields, or a notation")},
      {R"({"op": "sum"})", std::string("calculate fields must be a list of field names")},
      {R"({"op": "sum", "fields": "a"})", std::string("calculate fields must be a list of field names")},
      {R"({"op": "sum", "fields": ["a", 2]})", std::string("calculate fields must be field names (strings)")},
      // A custom script is refused before any key is judged.
      {R"({"script": "x", "other": 1})",
       std::string("a custom calculate script is set with form_set_script (event: calculate)")},
      {R"({"script": null})",
       std::string("a custom calculate script is set with form_set_script (event: calculate)")},
      {R"({"op": "sum", "fields": ["a"], "Fields": 1})",
       std::string("unknown key Fields in calculate (op and fields, or notation)")},
      {R"("sum")",
       std::string("calculate must be {\"op\": …, \"fields\": […]}, {\"notation\": …} or \"none\"")},
  };
  // The text of the case is printed on failure, since the loop gives every case the same source
  // line.
  for (const Case& c : cases)
    EXPECT_EQ(outcome(field_calculate(json::parse(c.value))), c.expected) << c.value;
}

// The result is a patch: a member that the JSON does not name stays unset, so applying it can
// leave that property alone.
TEST(FieldArgs, AppearanceChangesOnlyWhatItNames) {
  using Outcome = std::variant<author::AppearancePatch, std::string>;
  // Starts from an empty patch and sets only the members given. As whole patches are compared, a
  // reader that also filled in a property nobody named would fail the case.
  const auto patch = [](auto set) {
    author::AppearancePatch p;
    set(p);
    return Outcome(p);
  };
  // #E32222 is 227, 34, 34, scaled to the range 0 to 1. The .0 matters, since 227 / 255 in
  // integers would be 0. The name "red" stands for this same shade, not for full red.
  const author::Rgb red{227.0 / 255, 34.0 / 255, 34.0 / 255};
  struct Case {
    std::string_view value;
    Outcome expected;
  };
  // Width takes 0 to 12 with both ends included: 12 passes and 12.5 does not. Minus zero passes as
  // well, because it compares equal to 0. "none" means no colour for border and fill, but black
  // for text. Style and font names must match in case, and an unknown key is reported before any
  // bad value, as with colour ahead of the wrong border.
  const Case cases[] = {
      {R"({})", author::AppearancePatch{}},
      {R"({"border": "none", "fill": "#E32222"})", patch([&](author::AppearancePatch& p) {
         p.border = author::colour::None{};
         p.fill = red;
       })},
      {R"({"fill": "red", "text_color": "#000000"})", patch([&](author::AppearancePatch& p) {
         p.fill = red;
         p.text_color = author::Rgb{0, 0, 0};
       })},
      // Without a colour of its own, text is black.
      {R"({"text_color": "none"})", patch([](author::AppearancePatch& p) {
         p.text_color = author::Rgb{0, 0, 0};
       })},
      {R"({"width": 12, "style": "dashed", "font": "times"})", patch([](author::AppearancePatch& p) {
         p.width = 12;
         p.style = author::BorderStyle::Dashed;
         p.font = author::FieldFont::Times;
       })},
      {R"({"width": -0.0, "style": "underline", "font": "courier"})", patch([](author::AppearancePatch& p) {
         p.width = 0;
         p.style = author::BorderStyle::Underline;
         p.font = author::FieldFont::Courier;
       })},
      {R"({"width": 0.5, "style": "solid", "font": "helvetica"})", patch([](author::AppearancePatch& p) {
         p.width = 0.5;
         p.style = author::BorderStyle::Solid;
         p.font = author::FieldFont::Helvetica;
       })},
      // Null is not absence here.
      {R"({"border": null})", std::string("border must be a colour or \"none\"")},
      {R"({"text_color": 0})", std::string("text_color must be a colour or \"none\"")},
      {R"({"fill": "#GG0000"})", std::string("#GG0000 is not a colour (use #RRGGBB or a name)")},
      {R"({"width": null})", std::string("appearance.width must be between 0 and 12 points")},
      {R"({"width": 12.5})", std::string("appearance.width must be between 0 and 12 points")},
      {R"({"width": -1})", std::string("appearance.width must be between 0 and 12 points")},
      {R"({"width": "2"})", std::string("appearance.width must be between 0 and 12 points")},
      {R"({"style": "Dashed"})", std::string("unknown style Dashed")},
      {R"({"style": 1})", std::string("appearance.style must be a string")},
      {R"({"font": "arial"})", std::string("unknown font arial (helvetica, times, courier)")},
      {R"({"font": null})", std::string("appearance.font must be a string")},
      // The colours are read first, then width, style and font.
      {R"({"font": 1, "width": 99, "fill": 3})", std::string("fill must be a colour or \"none\"")},
      {R"({"font": 1, "width": 99})", std::string("appearance.width must be between 0 and 12 points")},
      {R"({"colour": "red", "border": 1})", std::string("unknown appearance property colour")},
      {R"("none")", std::string("appearance must be an object")},
  };
  // Not-a-number can't be written in JSON text either, so it is tried separately below. It
  // compares false with both limits, so a test for being too small or too large would let it
  // through.
  for (const Case& c : cases)
    EXPECT_EQ(outcome(field_appearance(json::parse(c.value))), c.expected) << c.value;
  // A width that is no number at all never reaches a border.
  EXPECT_EQ(outcome(field_appearance(json{{"width", std::numeric_limits<double>::quiet_NaN()}})),
            Outcome(std::string("appearance.width must be between 0 and 12 points")));
}

// Names and widths are matched to columns by position, and each list may be shorter or longer than
// the table.
TEST(FieldArgs, TableColumnsDefaultToTheBaseName) {
  using Columns = std::vector<author::FieldTableColumn>;
  // With both lists empty, the first column is the base name plus _N, later ones add their number
  // as in _c2, and each width is 1.
  EXPECT_EQ(table_columns(3, {}, {}, "Table1"),
            (Columns{{"Table1_N", 1}, {"Table1_c2_N", 1}, {"Table1_c3_N", 1}}));
  // Two names and one width for three columns: each list runs out at a different place and is
  // filled up on its own.
  const std::vector<std::string> names{"Item_N", "Qty{row}"};
  const std::vector<double> widths{3};
  // The second column keeps its given name, {row} included, and gets width 1. The third is named
  // _c3 after its place in the table, not _c1 as the first one without a name.
  EXPECT_EQ(table_columns(3, names, widths, "Table2"),
            (Columns{{"Item_N", 3}, {"Qty{row}", 1}, {"Table2_c3_N", 1}}));
  // Lists longer than the table are cut to it.
  EXPECT_EQ(table_columns(1, names, std::vector<double>{2, 5}, "T"), (Columns{{"Item_N", 2}}));
}

}  // namespace
}  // namespace vexa::automation::forms
