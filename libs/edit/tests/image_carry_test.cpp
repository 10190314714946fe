// Reading an image's own state out of the span that moves with it, and what
// that span leaves behind.
#include "edit/images/image_carry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/content.hpp"

namespace vexa::edit::images {
namespace {

// Writes operations on one line so that they compare with a plain string. The encoder ends an
// operation with a newline, which becomes a space here, and the last one is removed. An empty list
// gives an empty string, and the check keeps pop_back off it.
std::string text_of(const OperationList& ops) {
  const cos::Bytes bytes = content::encode(ops);
  std::string text(bytes.begin(), bytes.end());
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (!text.empty()) text.pop_back();
  return text;
}

// The first Do marks the image to extract. Without one the result is the operation count, one past
// the last valid index.
std::size_t index_of_do(const content::Content& parsed) {
  for (std::size_t k = 0; k < parsed.operations.size(); ++k) {
    if (parsed.operations[k].op == "Do") return k;
  }
  return parsed.operations.size();
}

// The result has two levels: an error, which fails the test, and an empty optional when the state
// of the span cannot be carried, shown here as "unusable".
TEST(EditImageCarry, ExtractsTheSpansOwnState) {
  struct Case {
    std::string content;
    // "clips | state", or "unusable".
    std::string expected;
    // The matrix in force before the span. With a start scale of 2, a cm of 0.5 gives 2 * 0.5 = 1,
    // so a clip after it is in page space and can be kept.
    Matrix start = kIdentity;
  };
  // The cm that places the image lands in neither list. In the second case the clip comes before
  // the scale by 2, so it is kept as written, while rg and gs go to the state list in their order.
  // A path still open at the Do, a W without a path, or a W ended by a painting operator makes the
  // span unusable.
  const std::vector<Case> cases = {
      {"q 100 0 0 50 10 20 cm /Im0 Do", " | "},
      {"q 1 0 0 rg /GS0 gs 0 0 50 50 re W n 2 0 0 2 0 0 cm /Im0 Do", "0 0 50 50 re W n | 1 0 0 rg /GS0 gs"},
      // A nested group is passed over whole, its clip too.
      {"q q 0 0 5 5 re W n 1 g Q /Im0 Do", " | "},
      // Two clips at the same matrix; a painted path is dropped.
      {"0 0 5 5 re W n 0 0 9 9 re f 1 1 4 4 re W* n /Im0 Do", "0 0 5 5 re W n 1 1 4 4 re W* n | "},
      // A clip under a matrix other than the identity.
      {"q 2 0 0 2 0 0 cm 0 0 5 5 re W n /Im0 Do", "unusable"},
      {"q 0 0 5 5 re W n 2 0 0 2 0 0 cm 0 0 5 5 re W n /Im0 Do", "unusable"},
      // The page's matrix at the start counts: a clip there is not in page
      // space.
      {"q 0 0 5 5 re W n /Im0 Do", "unusable", {2, 0, 0, 2, 0, 0}},
      // A matrix undone before the clip is fine.
      {"q 0.5 0 0 0.5 0 0 cm 0 0 5 5 re W n /Im0 Do", "0 0 5 5 re W n | ", {2, 0, 0, 2, 0, 0}},
      {"q BT ET /Im0 Do", "unusable"},
      {"q Q /Im0 Do", "unusable"},
      {"q W n /Im0 Do", "unusable"},
      {"q 0 0 5 5 re W f /Im0 Do", "unusable"},
      {"q 0 0 5 5 re 2 0 0 2 0 0 cm f /Im0 Do", "unusable"},
      {"q 0 0 5 5 re /Im0 Do", "unusable"},
      {"q 0 0 5 5 re W /Im0 Do", "unusable"},
      {"q q /Im0 Do", "unusable"},
  };
  for (const Case& c : cases) {
    const content::Content parsed = content::parse(cos::as_bytes(c.content));
    const std::size_t target = index_of_do(parsed);
    auto scope = extract_image_scope(parsed.operations, 0, target, c.start);
    ASSERT_TRUE(scope) << c.content;
    const std::string got =
        *scope ? fmt::format("{} | {}", text_of((*scope)->clip_ops), text_of((*scope)->state_ops))
               : "unusable";
    EXPECT_EQ(got, c.expected) << c.content;
    if (*scope) { EXPECT_EQ((*scope)->image_op.op, "Do") << c.content; }
  }
}

TEST(EditImageCarry, RefusesTooManyNestedGroups) {
  std::string content;
  // The bound is inclusive, so this opens kMaxSavedGraphicsParams + 2 groups, and none is closed
  // before the Do.
  for (std::size_t k = 0; k <= kMaxSavedGraphicsParams + 1; ++k) content += "q ";
  const content::Content parsed = content::parse(cos::as_bytes(content + "/Im0 Do"));
  auto scope = extract_image_scope(parsed.operations, 0, parsed.operations.size() - 1, kIdentity);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().fmt(), "the image graphics state is too deeply nested");
}

TEST(EditImageCarry, LeavesBehindTheStateTheSpanSets) {
  struct Case {
    std::string content;
    std::string expected;
    bool sets_clip;
  };
  // A balanced q and Q leaves nothing behind. Marked content restores nothing, so colour, width,
  // font and matrix set inside it come back, without the BMC, EMC and Do. In the fifth case the Do
  // drops the open path, so the W n after it has nothing to clip.
  const std::vector<Case> cases = {
      {"q 1 g 2 0 0 2 0 0 cm /Im0 Do Q", "", false},
      {"/P BMC 1 g 2 w /F1 9 Tf 2 0 0 2 0 0 cm /Im0 Do EMC", "1 g 2 w /F1 9 Tf 2 0 0 2 0 0 cm", false},
      {"/P BMC 0 0 5 5 re W n /Im0 Do EMC", "0 0 5 5 re W n", true},
      // A marked-content operator inside a path keeps it; other operators
      // drop it.
      {"0 0 5 5 re /P BMC W n", "0 0 5 5 re W n", true},
      {"0 0 5 5 re /Im0 Do W n", "", false},
      {"0 0 5 5 re f", "", false},
      {"q 0 0 5 5 re W n Q 1 G", "1 G", false},
  };
  for (const Case& c : cases) {
    const content::Content parsed = content::parse(cos::as_bytes(c.content));
    const LeftBehind left = left_behind_operations(parsed.operations, 0, parsed.operations.size());
    EXPECT_EQ(text_of(left.operations), c.expected) << c.content;
    EXPECT_EQ(left.sets_clip, c.sets_clip) << c.content;
  }
}

TEST(EditImageCarry, RecreatesClipsInPageSpace) {
  auto clip = [](Path path, bool even_odd, bool is_crop) {
    return Clip{std::make_shared<const Path>(std::move(path)), even_odd, is_crop};
  };
  using K = PathElement::Kind;
  // The coordinate 0.123456 shows the rounding: it is written as 0.1235.
  const Path square = {{K::MoveTo, {Point{0, 0}}},
                       {K::LineTo, {Point{0.123456, 0}}},
                       {K::CurveTo, {Point{1, 1}, Point{2, 2}, Point{3, 3}}},
                       {K::Close, {}}};
  EXPECT_EQ(text_of(*clip_operations(clip(square, false, false))), "0 0 m 0.1235 0 l 1 1 2 2 3 3 c h W n");
  // Even-odd turns W into W*, and a crop gets a marked-content point in front that tells it from
  // an ordinary clip.
  EXPECT_EQ(text_of(*clip_operations(clip(square, true, true))),
            "/VEXAImageCrop MP 0 0 m 0.1235 0 l 1 1 2 2 3 3 c h W* n");
  EXPECT_EQ(text_of(*clip_operations(clip({}, false, false))), "");

  EXPECT_TRUE(clip_equals(clip(square, false, false), clip(square, false, false)));
  EXPECT_FALSE(clip_equals(clip(square, false, false), clip(square, true, false)));
  EXPECT_FALSE(clip_equals(clip(square, false, false), clip(square, false, true)));
  // Equality is exact. A shift of 1e-9 is far below the four decimals seen in the written form,
  // yet the clips count as different.
  Path moved = square;
  moved[0].points[0].x = 1e-9;
  EXPECT_FALSE(clip_equals(clip(square, false, false), clip(moved, false, false)));
}

}  // namespace
}  // namespace vexa::edit::images
