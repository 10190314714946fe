// The styled text request: equality (numbers by value, lists item by item)
// and the check of its style ranges against the replacement text.
#include "edit/text/text_request.hpp"
#include "edit_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vexa::edit {
namespace {

// Sets the two byte offsets alone; the optional style fields stay absent, so a test adds just the
// field it is about.
StyleRange range(std::uint64_t start, std::uint64_t end) {
  StyleRange r;
  r.start = start;
  r.end = end;
  return r;
}

TEST(TextEditRequest, EqualityComparesEveryFieldByValue) {
  TextEditRequest coloured;
  coloured.ranges.push_back(range(0, 3));
  coloured.ranges.back().color = std::array<double, 3>{1, 0, 0};
  TextEditRequest other_colour = coloured;
  other_colour.ranges.back().color = std::array<double, 3>{0, 0, 1};
  EXPECT_EQ(coloured, TextEditRequest(coloured));  // a copy is equal
  // Both requests have one range with the same offsets and differ in its colour alone, so
  // comparing the number of ranges or their offsets would not tell them apart.
  EXPECT_NE(coloured, other_colour);

  TextEditRequest nan_a;
  nan_a.size = kNaN;
  TextEditRequest nan_b;
  nan_b.size = kNaN;
  EXPECT_NE(nan_a, nan_b);
  EXPECT_NE(nan_a, nan_a);  // NOLINT(misc-redundant-expression): a NaN never equals
  // A NaN size is still a size that was given: the request must not pass for one that asks for
  // nothing.
  EXPECT_FALSE(nan_a.empty());

  TextEditRequest nan_in_range;
  nan_in_range.ranges.push_back(range(0, 1));
  nan_in_range.ranges.back().scale = kNaN;
  // The NaN sits inside a list item here, so even a plain copy is unequal, as it is for a NaN in
  // the request itself.
  EXPECT_NE(nan_in_range, TextEditRequest(nan_in_range));

  // An absent field differs from a present one, also when it holds the
  // default value of its type.
  TextEditRequest not_bold;
  not_bold.bold = false;
  EXPECT_NE(not_bold, TextEditRequest{});
  TextEditRequest left;
  left.align = TextAlign::Left;
  EXPECT_FALSE(left.empty());
  TextEditRequest inherit;
  inherit.aligns = {kInheritAlign};
  EXPECT_FALSE(inherit.empty());

  TextEditRequest font_a;
  font_a.font = FontStyle{true, FontFamily::Times, false};
  TextEditRequest font_b = font_a;
  font_b.font->italic = true;
  EXPECT_NE(font_a, font_b);
}

// Unlike the optional fields, a list has no absent state: assigning an empty one is the same as
// never touching it.
TEST(TextEditRequest, EmptyListsMakeTheEmptyRequest) {
  TextEditRequest request;
  request.ranges = {};
  request.aligns = {};
  EXPECT_TRUE(request.empty());
  EXPECT_EQ(request, TextEditRequest{});
}

// Offsets are bytes and the end is exclusive, so 0 to 3 and 3 to 7 share no byte. The literal is
// split before the b because b is a hex digit and would otherwise be read as part of the escape
// \xAC.
TEST(TextEditRequest, ChecksStyleRanges) {
  // "aé€b": a (1 byte), é (2 bytes at 1), € (3 bytes at 3), b at 6; 7 bytes.
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";
  auto sized = [](std::uint64_t s, std::uint64_t e, double size) {
    StyleRange r = range(s, e);
    r.size = size;
    return r;
  };
  // The tested value goes into the middle component, with valid zeros around it, so a check of the
  // first or last component alone would miss it.
  auto coloured = [](std::uint64_t s, std::uint64_t e, double c) {
    StyleRange r = range(s, e);
    r.color = std::array<double, 3>{0, c, 0};
    return r;
  };
  // Sets both values on a valid range, and each failing case pairs one bad value with a finite
  // one, so the bad one alone decides.
  auto spaced = [](double spacing, double scale) {
    StyleRange r = range(0, 1);
    r.char_spacing = spacing;
    r.scale = scale;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<StyleRange> ranges;
    bool valid;
  };
  // Offsets 2, 4 and 5 fall inside a character: 2 is the second byte of é, 4 and 5 are the second
  // and third of €. Negative zero passes as a colour because it compares equal to 0.
  const std::vector<Case> cases = {
      {"no ranges", {}, true},
      {"whole text", {range(0, 7)}, true},
      {"touching", {range(0, 3), range(3, 7)}, true},
      {"touching out of order", {range(3, 7), range(0, 3)}, true},
      {"overlapping", {range(0, 3), range(2, 7)}, false},
      {"overlapping out of order", {range(2, 7), range(0, 3)}, false},
      {"same range twice", {range(1, 3), range(1, 3)}, false},
      {"empty", {range(3, 3)}, false},
      {"reversed", {range(3, 1)}, false},
      {"past the end", {range(6, 8)}, false},
      {"ends inside a two-byte character", {range(0, 2)}, false},
      {"starts inside a three-byte character", {range(4, 7)}, false},
      {"ends inside a three-byte character", {range(3, 5)}, false},
      {"on character boundaries", {range(1, 3), range(3, 6)}, true},
      {"size at the largest", {sized(0, 1, 14'400)}, true},
      {"size past the largest", {sized(0, 1, 14'400.5)}, false},
      {"size 0", {sized(0, 1, 0)}, false},
      {"size negative", {sized(0, 1, -1)}, false},
      {"size NaN", {sized(0, 1, kNaN)}, false},
      {"colour 1", {coloured(0, 1, 1.0)}, true},
      {"colour negative zero", {coloured(0, 1, -0.0)}, true},
      {"colour above 1", {coloured(0, 1, 1.01)}, false},
      {"colour below 0", {coloured(0, 1, -0.01)}, false},
      {"colour NaN", {coloured(0, 1, kNaN)}, false},
      {"finite spacing and scale", {spaced(-3, 250)}, true},
      {"infinite spacing", {spaced(kInf, 100)}, false},
      {"NaN scale", {spaced(0, kNaN)}, false},
  };
  for (const Case& c : cases) {
    const auto checked = check_style_ranges(text, c.ranges);
    // EXPECT rather than ASSERT lets the loop go on, so one run names each case that differs.
    EXPECT_EQ(checked.has_value(), c.valid) << c.name;
    if (!checked) {
      // The same message is expected whichever rule a range breaks.
      EXPECT_EQ(checked.error(), Error::message(std::string(msg::kStyleRangesInvalid))) << c.name;
    }
  }
}

TEST(TextEditRequest, AllowsAtMost1024Ranges) {
  // One byte more than the ranges allowed, so that the range added last still lies within the text
  // and its refusal can come from the count alone.
  const std::string text(1025, 'x');
  std::vector<StyleRange> ranges;
  // One-byte ranges that touch, 0 to 1, 1 to 2 and so on, so neither overlap nor an empty range
  // can be what is refused.
  for (std::uint64_t k = 0; k < kMaxStyleRanges; ++k) ranges.push_back(range(k, k + 1));
  EXPECT_TRUE(check_style_ranges(text, ranges).has_value());
  ranges.push_back(range(1024, 1025));
  EXPECT_FALSE(check_style_ranges(text, ranges).has_value());
}

}  // namespace
}  // namespace vexa::edit
