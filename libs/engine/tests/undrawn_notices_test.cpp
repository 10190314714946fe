// Notices for fields whose value holds a character their font cannot draw,
// and how the notices quote the character.
#include "engine/review/undrawn_notices.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cos/document.hpp"
#include "script_form_fixture.hpp"

namespace vexa::engine::forms {
namespace {

cos::Document open_form(const std::string& text) {
  auto document = cos::Document::open(vexa::testing::shared(text));
  EXPECT_TRUE(document) << (document ? "" : document.error().fmt());
  return std::move(*document);
}

TEST(UndrawnNotices, OneNoticePerMarkedFieldInFormOrder) {
  // The mark is a UTF-16 text string on the widget.
  const std::string text = test::script_form({
      test::text_field("A", "/V (x) /SVUndrawn <FEFF20AC>", 0),
      test::text_field("plain", "/V (fine)", 1),
      test::text_field("B", "/SVUndrawn <FEFF00A0>", 2),
      test::text_field("C", "/SVUndrawn <FEFF00E90041>", 3),
  });
  const cos::Document model = open_form(text);
  EXPECT_EQ(undrawn_notices(model),
            (std::vector<std::string>{
                "form field A holds \"\u20ac\" (U+20AC), which its font can't draw: it shows ? in its place",
                "form field B holds \"\\u{a0}\" (U+00A0), which its font can't draw: it shows ? in its place",
                "form field C holds \"\u00e9\" (U+00E9), which its font can't draw: it shows ? in its place",
            }));

  EXPECT_EQ(undrawn_notices(open_form(test::script_form({test::text_field("plain", "/V (fine)")}))),
            std::vector<std::string>{});
}

TEST(UndrawnNotices, QuoteACharacterTheWayADebugViewShowsIt) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'\0', "\\0"},
      {U'\t', "\\t"},
      {U'\n', "\\n"},
      {U'\r', "\\r"},
      {U'"', "\\\""},
      {U'\'', "\\'"},
      {U'\\', "\\\\"},
      {U' ', " "},
      {U'A', "A"},
      {U'\u20ac', "\u20ac"},
      {U'\u0416', "\u0416"},
      {0x01, "\\u{1}"},
      {0x7F, "\\u{7f}"},
      {0x9F, "\\u{9f}"},
      {0xA0, "\\u{a0}"},      // white space other than the space
      {0x2028, "\\u{2028}"},  // line separator
      {0x0301, "\\u{301}"},   // combining acute accent
      {0x0BBE, "\\u{bbe}"},   // a spacing mark that extends a grapheme
      {0x200D, "\\u{200d}"},  // zero width joiner
      {0xE000, "\\u{e000}"},  // private use
      {0x10FFFF, "\\u{10ffff}"},
  };
  for (const auto& [c, shown] : cases)
    EXPECT_EQ(escaped_character(c), shown) << static_cast<std::uint32_t>(c);
}

}  // namespace
}  // namespace vexa::engine::forms
