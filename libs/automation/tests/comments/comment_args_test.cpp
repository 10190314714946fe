/*
 * Checks the readers that turn JSON tool arguments into typed comment data, together with the
 * default styles and the error built for a failed path. Most tests parse a literal, hand it to an
 * args function, then compare the value or pass the result through message_of to compare the
 * refusal text. Those texts are matched in full, so rewording a message in the readers means
 * changing the tables here. Coordinates go in as tool space, with y running down, and come out in
 * user space through a page description, where expect_near compares them. The tests share no
 * mutable state and can run in any order.
 */
#include "automation/comments/comment_args.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vexa::automation {
namespace {

using Json = nlohmann::json;
using annot::LineEnding;

// Gives "" for a successful read, so comparing the result with a non-empty message also fails when
// bad input was accepted. The kind check is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
template <class T>
std::string message_of(const args::Read<T>& read) {
  if (read) return "";
  EXPECT_EQ(read.error().kind(), ToolError::Kind::InvalidArgument);
  return read.error().message();
}

// An unrotated letter page: tool (x, y) is user (x, 792 - y).
render::PageInfo letter() {
  // x0, y0 and rotation keep their defaults; the tests that use this page rely on its origin being
  // the box corner.
  render::PageInfo info;
  info.x1 = 612;
  info.y1 = 792;
  info.width = 612;
  info.height = 792;
  return info;
}

// The 255.0 divisors force floating-point division; with integers, 227 / 255 would be 0 instead of
// about 0.890.
Color bytes(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0}; }

// Conversions run in single precision: user-space values are compared to a
// thousandth of a point.
constexpr double kTolerance = 1e-3;

// The size check must come first and must be an ASSERT, because the loop indexes want by got's
// length. It leaves only this helper: the calling test carries on after a mismatch.
void expect_near(const args::PointList& got, const args::PointList& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], kTolerance) << "point " << i;
    EXPECT_NEAR(got[i][1], want[i][1], kTolerance) << "point " << i;
  }
}

// A quad is four corners laid flat as x, y pairs, so "value 5" in a failure is the y of the third
// corner.
void expect_near(const args::Quad& got, const args::Quad& want) {
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTolerance) << "value " << i;
}

// Leading hashes are dropped however many there are, and exactly six hex digits must remain. Names
// match in any case but not behind a hash, so "Red" reads and "#red" does not. Spaces are not
// trimmed, and "0x1234" has the right length but x is no hex digit.
TEST(CommentArgs, Colours) {
  struct Case {
    std::string text;
    std::optional<Color> want;  // none: refused
  };
  // The name and the hex form must agree: E3 is 227 and 22 is 34, so "Red" and "#E32222" share one
  // expected value.
  const Color red = bytes(227, 34, 34);
  const Color gray = bytes(128, 128, 128);
  const std::vector<Case> cases = {
      {"#E32222", red},
      {"e32222", red},
      {"##e32222", red},
      {"Red", red},
      {"RED", red},
      {"gray", gray},
      {"Grey", gray},
      {"orange", bytes(0xFF, 0x8A, 0x00)},
      {"yellow", bytes(0xFF, 0xEF, 0x00)},
      {"green", bytes(0x2E, 0x9E, 0x5C)},
      {"blue", bytes(0x00, 0x78, 0xD6)},
      {"purple", bytes(0x8A, 0x3F, 0xD1)},
      {"pink", bytes(0xFF, 0x5F, 0xA2)},
      {"black", bytes(0, 0, 0)},
      {"white", bytes(255, 255, 255)},
      {"#aBcDeF", bytes(0xAB, 0xCD, 0xEF)},
      {"#fff", std::nullopt},
      {"#FFFFFFF", std::nullopt},
      {"#GG0000", std::nullopt},
      {" #FFFFFF", std::nullopt},
      {"#FFFFFF ", std::nullopt},
      {"", std::nullopt},
      {"###", std::nullopt},
      {"Reddish", std::nullopt},
      {"#red", std::nullopt},
      {"0x1234", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = args::color(c.text);
    if (c.want) {
      // Ends the whole test at the first colour wrongly refused, since the lines below reach
      // through got and need a value there.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_DOUBLE_EQ(got->red, c.want->red);
      EXPECT_DOUBLE_EQ(got->green, c.want->green);
      EXPECT_DOUBLE_EQ(got->blue, c.want->blue);
    } else {
      // The refusal quotes the argument as it was given, hashes and spaces included, not the
      // stripped form.
      EXPECT_EQ(message_of(got), c.text + " is not a colour (use #RRGGBB or a name)");
    }
  }
}

TEST(CommentArgs, OptionalColour) {
  // A missing key and an explicit null both mean "no colour" and are successful reads, not
  // refusals.
  EXPECT_EQ(args::opt_color(Json::parse(R"({})"), "fill"), std::nullopt);
  EXPECT_EQ(args::opt_color(Json::parse(R"({"fill": null})"), "fill"), std::nullopt);
  // A default Color is black, so Color{} is the expected value here and differs from nullopt.
  EXPECT_EQ(args::opt_color(Json::parse(R"({"fill": "black"})"), "fill"), Color{});
  // A value of the wrong type is refused by key name, whereas a string that is no colour gets the
  // same message as a direct colour read, without the key.
  EXPECT_EQ(message_of(args::opt_color(Json::parse(R"({"fill": 3})"), "fill")), "fill must be a string");
  EXPECT_EQ(message_of(args::opt_color(Json::parse(R"({"fill": "Teal"})"), "fill")),
            "Teal is not a colour (use #RRGGBB or a name)");
}

TEST(CommentArgs, BorderShape) {
  struct Case {
    const char* args;
    std::string want;  // the shape's value, "-" for none, or the message
  };
  // Names match in any case but are not trimmed: " oval" is refused and its own space gives the
  // double space in the message. Rectangle is 0, so "-" is needed to tell it from no shape.
  const std::vector<Case> cases = {
      {R"({})", "-"},
      {R"({"border_shape": null})", "-"},
      {R"({"border_shape": "rectangle"})", "0"},
      {R"({"border_shape": "Oval"})", "1"},
      {R"({"border_shape": "CIRCLE"})", "2"},
      {R"({"border_shape": "square"})", "unknown border_shape square: rectangle, oval or circle"},
      {R"({"border_shape": " oval"})", "unknown border_shape  oval: rectangle, oval or circle"},
      {R"({"border_shape": 3})", "border_shape must be a string"},
      {R"({"border_shape": ["oval"]})", "border_shape must be a string"},
  };
  for (const auto& c : cases) {
    const auto got = args::border_shape(Json::parse(c.args));
    std::string text;
    // The refusal has to be ruled out before the value is touched. Of the two stars below, the
    // first unwraps the read and the second the optional shape.
    if (!got) {
      text = message_of(got);
    } else {
      text = *got ? std::to_string(static_cast<int>(**got)) : "-";
    }
    EXPECT_EQ(text, c.want) << c.args;
  }
}

TEST(CommentArgs, LineEndingsAndPairs) {
  const std::string unknown_tail =
      " (None, Square, Circle, Diamond, OpenArrow, ClosedArrow, Butt, ROpenArrow, RClosedArrow, Slash)";
  const std::string wrong_count = "endings takes one name for a callout, or two for a line or polyline";
  struct Case {
    const char* args;
    std::string error;                // "" when read
    std::vector<LineEnding> endings;  // when read
    bool given = true;                // false: no list
  };
  // An absent or null list is a success without a value, but an empty list is refused for its
  // count. Unlike colours and border shapes, names must match in case: "none" is unknown.
  const std::vector<Case> cases = {
      {R"({})", "", {}, false},
      {R"({"endings": null})", "", {}, false},
      {R"({"endings": ["Slash"]})", "", {LineEnding::Slash}},
      {R"({"endings": ["ClosedArrow", "None"]})", "", {LineEnding::ClosedArrow, LineEnding::None}},
      {R"({"endings": ["None", "Square", "Circle"]})", wrong_count, {}},
      {R"({"endings": []})", wrong_count, {}},
      {R"({"endings": "None"})", "endings must be an array of line-ending names", {}},
      {R"({"endings": {"a": 1}})", "endings must be an array of line-ending names", {}},
      {R"({"endings": ["none"]})", "unknown line ending none" + unknown_tail, {}},
      {R"({"endings": ["Square", 4]})", "endings must be line-ending names", {}},
      // The first failing element decides.
      {R"({"endings": ["bad", 4]})", "unknown line ending bad" + unknown_tail, {}},
      {R"({"endings": [null, "bad"]})", "endings must be line-ending names", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto got = args::line_endings(Json::parse(c.args));
    if (!c.error.empty()) {
      EXPECT_EQ(message_of(got), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Separates "no list" from "a list was read"; without it, a reader returning an empty list for
    // {} could go unnoticed, because the contents are compared only when a list is expected.
    ASSERT_EQ(got->has_value(), c.given);
    if (c.given) {
      EXPECT_EQ(**got, c.endings);
    }
  }

  // Every name is read to its own value.
  const char* names[] = {"None",        "Square", "Circle",     "Diamond",      "OpenArrow",
                         "ClosedArrow", "Butt",   "ROpenArrow", "RClosedArrow", "Slash"};
  // The names above stand in the enum's numeric order, so index 4, "OpenArrow", must parse to
  // value 4. Reordering the enum or this array breaks the match.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(annot::parse_line_ending(names[i]), static_cast<LineEnding>(i));

  using Pair = annot::LineEndPair;
  const std::vector<LineEnding> two{LineEnding::Circle, LineEnding::Diamond};
  // Without a list, only the exact word "arrow" adds a head, at the end point; "Arrow" and "line"
  // get the default pair. A given list replaces that default entirely. A single ending passes
  // line_endings, where it suits a callout, but is refused here.
  EXPECT_EQ(args::line_end_pair("arrow", std::nullopt), (Pair{LineEnding::None, LineEnding::OpenArrow}));
  EXPECT_EQ(args::line_end_pair("Arrow", std::nullopt), Pair{});
  EXPECT_EQ(args::line_end_pair("line", std::nullopt), Pair{});
  EXPECT_EQ(args::line_end_pair("arrow", two), (Pair{LineEnding::Circle, LineEnding::Diamond}));
  EXPECT_EQ(message_of(args::line_end_pair("line", std::vector<LineEnding>{LineEnding::Butt})),
            "a line or polyline needs two endings, the start and the end");
}

TEST(CommentArgs, Quads) {
  const auto page = letter();
  // Each y is flipped and each x kept: (0, 0) becomes (0, 792) and (3, 4) becomes (3, 788). The
  // 612.5 lies past the page's right edge and must come through neither rounded nor clamped.
  const auto got =
      args::quads(Json::parse(R"([[0, 0, 612, 0, 0, 792, 612.5, 792], [1,2,3,4,5,6,7,8]])"), page);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 2u);
  expect_near((*got)[0], args::Quad{0, 792, 612, 792, 0, 0, 612.5, 0});
  expect_near((*got)[1], args::Quad{1, 790, 3, 788, 5, 786, 7, 784});
  EXPECT_EQ(args::quads(Json::array(), page), std::vector<args::Quad>{});

  // One bad entry refuses the whole list, even after a good quad. Numeric strings are not
  // converted, and four nested points do not count as eight numbers.
  const char* refused[] = {
      R"([[1,2,3,4,5,6,7]])",      R"([[1,2,3,4,5,6,7,8,9]])",
      R"([[1,2,3,4,5,6,7,"8"]])",  R"([[1,2,3,4,5,6,7,8], [1,2,3,4,5,6,7,null]])",
      R"([[1,2,3,4,5,6,7,8], 5])", R"([[[1,2],[3,4],[5,6],[7,8]]])",
      R"({"quads": []})",
  };
  for (const char* text : refused)
    EXPECT_EQ(message_of(args::quads(Json::parse(text), page)), "quads must be arrays of 8 numbers") << text;
}

TEST(CommentArgs, Strokes) {
  const auto page = letter();
  // The empty stroke in the middle is kept, so the strokes after it hold their positions: three go
  // in and three come out.
  const auto got = args::strokes(Json::parse(R"([[[10, 20], [30.5, 40]], [], [[0, 792]]])"), page);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  expect_near((*got)[0], args::PointList{{10, 772}, {30.5, 752}});
  EXPECT_TRUE((*got)[1].empty());
  expect_near((*got)[2], args::PointList{{0, 0}});
  EXPECT_EQ(args::strokes(Json::array(), page), std::vector<args::PointList>{});

  // Covers wrong nesting as well as bad points: in [[1, 2]] the stroke is an array, but its
  // elements are bare numbers instead of points.
  const char* refused[] = {
      R"([[[1, 2, 3]]])", R"([[[1]]])",        R"([[[1, "2"]]])", R"([[1, 2]])",
      R"([[[1, 2]], 7])", R"([[[1, 2]], {}])", R"("strokes")",
  };
  for (const char* text : refused)
    EXPECT_EQ(message_of(args::strokes(Json::parse(text), page)),
              "strokes must be an array of arrays of [x, y] points")
        << text;
}

TEST(CommentArgs, VerticesAndRightAngles) {
  const auto page = letter();
  struct Case {
    const char* list;
    bool right_angles;
    args::PointList want;  // user space
  };
  // With right angles on, the larger of the two moves is kept and the other coordinate is copied
  // from the previous point. From (10,0), (12,40) is 2 across and 40 down, so x goes back to 10,
  // giving user (10, 752). In the last three-point row, measuring from the raw (10,6) would give 6
  // across and 4 down, and the segment would run the other way.
  const std::vector<Case> cases = {
      // Tool (0,0) (10,0) (10,40).
      {"[[0, 0], [10, 3], [12, 40]]", true, {{0, 792}, {10, 792}, {10, 752}}},
      {"[[0, 0], [10, 3], [12, 40]]", false, {{0, 792}, {10, 789}, {12, 752}}},
      // Equal distances run horizontally.
      {"[[0, 0], [5, 5], [2, -1]]", true, {{0, 792}, {5, 792}, {2, 792}}},
      // Snapping is against the previous point as kept: (10,6) becomes
      // (10,0), so (16,10) is 6 across and 10 down from it and becomes
      // (10,10).
      {"[[0, 0], [10, 6], [16, 10]]", true, {{0, 792}, {10, 792}, {10, 782}}},
      {"[[4, 4]]", true, {{4, 788}}},
      {"[]", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const auto got = args::vertices(Json::parse(c.list), page, c.right_angles, "polygon");
    ASSERT_TRUE(got.has_value()) << got.error().message();
    expect_near(*got, c.want);
  }
  // The last argument is the word that opens the refusal, here "cloud".
  for (const char* text : {R"([[0, 0], [1]])", R"([[0, 0], [1, 2, 3]])", R"([[0, "0"]])", R"({"a": 1})"}) {
    EXPECT_EQ(message_of(args::vertices(Json::parse(text), page, true, "cloud")),
              "cloud needs `points`: an array of [x, y] points")
        << text;
  }
}

TEST(CommentArgs, PointsAreNotSnapped) {
  const auto page = letter();
  // The same first two points as in the vertices cases: the 3 survives as 792 - 3 = 789, where
  // snapping would give 792.
  const auto got = args::points(Json::parse("[[0, 0], [10, 3]]"), page);
  ASSERT_TRUE(got.has_value());
  expect_near(*got, args::PointList{{0, 792}, {10, 789}});
  const std::string refusal = "points must be an array of [x, y] points (a line's two ends, or every corner)";
  for (const char* text : {R"([[0, 0], [1, 2, 3]])", R"([0, 0])", R"("[[0, 0]]")", R"([[true, 0]])"})
    EXPECT_EQ(message_of(args::points(Json::parse(text), page)), refusal) << text;
}

TEST(CommentArgs, GeometryIsConvertedThroughThePageRotation) {
  // A quarter turn: tool (0, 0) is the box's bottom-left corner.
  render::PageInfo turned;
  // The box is 612 by 792 with its corner at (10, 20), while width and height are swapped because
  // they describe the turned page. Tool x therefore runs along user y, 20 + 792 = 812, and tool y
  // along user x, 10 + 612 = 622. The non-zero corner shows up a conversion that drops the offset.
  turned.x0 = 10;
  turned.y0 = 20;
  turned.x1 = 622;
  turned.y1 = 812;
  turned.width = 792;
  turned.height = 612;
  turned.rotation = 90;
  const auto got = args::points(Json::parse("[[0, 0], [792, 612]]"), turned);
  ASSERT_TRUE(got.has_value());
  expect_near(*got, args::PointList{{10, 20}, {622, 812}});
}

TEST(CommentArgs, DefaultStyles) {
  using K = annot::CommentKind;
  struct Case {
    K kind;
    std::uint8_t variant;
    Color color;
    double line_width;
    // Opacity and fill default to opaque and none, so rows spell them out just where they differ,
    // as for the freehand highlight and the redaction mark.
    double opacity = 1;
    std::optional<Color> fill = std::nullopt;
  };
  // Close to the colour argument "red" but not equal to it: 0.89 here against 227 / 255, about
  // 0.8902. Styles are compared with ==, so the two cannot be swapped.
  const Color red{0.89, 0.13, 0.13};
  const Color black{0, 0, 0};
  const Color blue{0, 0.47, 0.84};
  const Color stamp_green{0.13, 0.55, 0.13};
  const Color stamp_red{0.8, 0.1, 0.1};
  const Color stamp_orange{0.85, 0.35, 0.05};
  const Color stamp_blue{0.1, 0.3, 0.7};
  // For text markup and stamps the variant picks the colour. Stamp variant 200 checks that a large
  // number still yields a style, the blue one.
  const std::vector<Case> cases = {
      {K::StickyNote, 0, {1, 0.82, 0}, 1},
      {K::TextMarkup, 0, {1, 0.94, 0}, 1},
      {K::TextMarkup, 1, blue, 1},
      {K::TextMarkup, 2, red, 1},
      {K::TextMarkup, 3, {0.18, 0.62, 0.36}, 1},
      {K::Rectangle, 0, red, 2},
      {K::Oval, 0, red, 2},
      {K::Line, 0, red, 2},
      {K::Polygon, 1, red, 2},
      {K::ConnectedLines, 0, red, 2},
      {K::FreehandHighlight, 0, {1, 0.94, 0}, 14, 0.35},
      {K::Pencil, 0, {0, 0.4, 0.87}, 2},
      {K::TextBox, 0, black, 0},
      {K::Typewriter, 0, black, 0},
      {K::Signature, 0, black, 0},
      {K::PictureStamp, 0, black, 0},
      {K::FillSignMark, 2, black, 1.5},
      {K::DrawnSignature, 0, black, 1.5},
      {K::RedactionMark, 0, red, 1, 1, black},
      {K::Callout, 0, black, 1},
      {K::InsertedText, 0, blue, 1},
      {K::FileAttachment, 0, blue, 1},
      {K::Stamp, 0, stamp_green, 2},
      {K::Stamp, 17, stamp_green, 2},
      {K::Stamp, 20, stamp_green, 2},
      {K::Stamp, 2, stamp_red, 2},
      {K::Stamp, 11, stamp_red, 2},
      {K::Stamp, 18, stamp_red, 2},
      {K::Stamp, 13, stamp_orange, 2},
      {K::Stamp, 16, stamp_orange, 2},
      {K::Stamp, 3, stamp_blue, 2},
      {K::Stamp, 10, stamp_blue, 2},
      {K::Stamp, 21, stamp_blue, 2},
      {K::Stamp, 200, stamp_blue, 2},
  };
  for (const auto& c : cases) {
    // The casts matter for the trace: a std::uint8_t would normally be streamed as a character,
    // not as a number.
    SCOPED_TRACE(::testing::Message()
                 << "kind " << static_cast<int>(c.kind) << " variant " << static_cast<int>(c.variant));
    // Starts from a default style, so a field that the table does not set is expected at its
    // default.
    comments::CommentStyle want;
    want.color = c.color;
    want.line_width = c.line_width;
    want.opacity = c.opacity;
    want.fill = c.fill;
    EXPECT_EQ(comments::default_style(c.kind, c.variant), want);
  }
}

TEST(CommentArgs, PathFailure) {
  // The byte FF can't occur in UTF-8, so the message must carry the replacement character U+FFFD,
  // bytes EF BF BD, in its place. Both literals are split before "b" because a hex escape would
  // otherwise take in that letter as another digit.
  const ToolError error = args::path_failure(std::filesystem::path("/tmp/a\xff"
                                                                   "b.u3d"),
                                             std::error_code(ENOENT, std::system_category()));
  // This kind is Failed, not InvalidArgument, so message_of would not suit here.
  EXPECT_EQ(error.kind(), ToolError::Kind::Failed);
  EXPECT_EQ(error.message(),
            "/tmp/a\xEF\xBF\xBD"
            "b.u3d: No such file or directory");
}

}  // namespace
}  // namespace vexa::automation
