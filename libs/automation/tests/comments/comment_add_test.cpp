// comment_add through the dispatcher: every comment type with its options
// on an upright and on a turned page, the refusals of the frame and of the
// geometry readers, and the pieces the tool is built from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "annot/lookup.hpp"
#include "annot/pages.hpp"
#include "automation/comments/comment_tools.hpp"
#include "automation/coordinates.hpp"
#include "edit_test_support.hpp"
#include "pages/page_tree.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::automation {
namespace {

using json = nlohmann::json;
using test_support::call_error;
using test_support::call_json;

// Two pages of 612 x 792 points showing the same two lines of text; the
// second page is turned by 90 degrees.
std::string review_pdf() {
  const std::string text =
      "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj 0 -20 Td (jumps over the brown dog) Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
      "/Contents 5 0 R >>",
      testing::stream(text),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources << /Font << /F1 3 0 R >> "
      ">> "
      "/Contents 7 0 R >>",
      testing::stream(text),
  };
  return testing::assemble_pdf(objects, "/Root 1 0 R ");
}

class CommentAddTest : public test_support::ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    folder.write("notes.txt", "attached notes\n");
    doc = open("review.pdf", review_pdf());
  }

  const engine::OpenDocument& document() { return *session.find(doc); }
  const render::PageInfo& page_info(int page) { return document().pages().at(page - 1); }

  // The listed comment with the unique name, or null.
  const annot::CommentInfo* listed(const std::string& id) {
    for (const auto& comment : document().comments()) {
      if (comment.name == id) return &comment;
    }
    return nullptr;
  }

  json add(int page, json arguments) {
    arguments["doc"] = doc;
    arguments["page"] = page;
    return call_json(session, "comment_add", std::move(arguments));
  }

  std::string add_error(int page, json arguments) {
    arguments["doc"] = doc;
    arguments["page"] = page;
    return call_error(session, "comment_add", std::move(arguments));
  }

  std::uint64_t doc = 0;
};

// The centre of a user-space rectangle on the displayed page.
std::array<double, 2> displayed_centre(const render::PageInfo& info, const std::array<float, 4>& rect) {
  const coords::RectF64 shown =
      coords::rect_to_display(info, coords::RectF32{rect[0], rect[1], rect[2], rect[3]});
  return {(shown[0] + shown[2]) / 2.0, (shown[1] + shown[3]) / 2.0};
}

struct AddCase {
  const char* name;
  json arguments;
  const char* subtype;
  const char* label;
  // Where the comment's rectangle is centred on the displayed page, when
  // the geometry fixes it.
  std::optional<std::array<double, 2>> centre;
  // Text markup: the quadrilaterals marked.
  std::optional<int> lines;
};

std::vector<AddCase> add_cases() {
  return {
      {"note",
       {{"type", "note"}, {"at", {100, 120}}, {"icon", "Help"}, {"contents", "Look here"}},
       "Text",
       "Add sticky note",
       std::nullopt,
       std::nullopt},
      {"highlight by text",
       {{"type", "highlight"}, {"find", "QUICK"}},
       "Highlight",
       "Add highlight",
       std::nullopt,
       1},
      {"underline by quads",
       {{"type", "underline"}, {"quads", {{72, 80, 150, 80, 72, 95, 150, 95}}}, {"color", "green"}},
       "Underline",
       "Add underline",
       std::nullopt,
       1},
      {"strike-out of every match",
       {{"type", "strikeout"}, {"find", "brown"}, {"all", true}},
       "StrikeOut",
       "Add strikethrough",
       std::nullopt,
       2},
      {"squiggly, found text wins over bad quads",
       {{"type", "squiggly"}, {"find", "fox"}, {"quads", "bad"}},
       "Squiggly",
       "Add squiggly underline",
       std::nullopt,
       1},
      {"rectangle with fill",
       {{"type", "rectangle"},
        {"rect", {100, 100, 200, 150}},
        {"fill", "#00FF00"},
        {"fill_opacity", 0.5},
        {"width", 3}},
       "Square",
       "Add rectangle",
       std::array<double, 2>{150, 125},
       std::nullopt},
      {"oval",
       {{"type", "oval"}, {"rect", {300, 200, 400, 260}}, {"opacity", 0.4}},
       "Circle",
       "Add oval",
       std::array<double, 2>{350, 230},
       std::nullopt},
      {"line",
       {{"type", "line"}, {"from", {100, 100}}, {"to", {300, 200}}},
       "Line",
       "Add line",
       std::nullopt,
       std::nullopt},
      {"arrow",
       {{"type", "arrow"}, {"from", {100, 100}}, {"to", {300, 200}}},
       "Line",
       "Add arrow",
       std::nullopt,
       std::nullopt},
      {"line given arrow endings",
       {{"type", "line"}, {"from", {100, 100}}, {"to", {300, 100}}, {"endings", {"None", "OpenArrow"}}},
       "Line",
       "Add arrow",
       std::nullopt,
       std::nullopt},
      {"arrow given other endings",
       {{"type", "arrow"}, {"from", {100, 100}}, {"to", {300, 100}}, {"endings", {"None", "ClosedArrow"}}},
       "Line",
       "Add line",
       std::nullopt,
       std::nullopt},
      {"pencil drawing",
       {{"type", "ink"}, {"strokes", {{{100, 100}, {150, 130}, {200, 110}}}}},
       "Ink",
       "Add drawing",
       std::nullopt,
       std::nullopt},
      {"freehand highlight",
       {{"type", "freehand_highlight"}, {"strokes", {{{100, 300}, {250, 300}}}}},
       "Ink",
       "Add freehand highlight",
       std::nullopt,
       std::nullopt},
      {"text box",
       {{"type", "textbox"},
        {"rect", {100, 400, 300, 460}},
        {"contents", "Hello"},
        {"font_size", 14},
        {"border_shape", "Oval"},
        {"fill_opacity", 0.3},
        {"text_opacity", 0.9}},
       "FreeText",
       "Add text box",
       std::array<double, 2>{200, 430},
       std::nullopt},
      {"stamp by a spelled-out name",
       {{"type", "stamp"}, {"at", {300, 400}}, {"stamp", "Sign-Here"}},
       "Stamp",
       "Add stamp",
       std::array<double, 2>{300, 400},
       std::nullopt},
      {"dynamic stamp",
       {{"type", "stamp"}, {"at", {300, 500}}, {"dynamic", true}, {"author", "QA"}},
       "Stamp",
       "Add stamp",
       std::array<double, 2>{300, 500},
       std::nullopt},
      {"polygon",
       {{"type", "polygon"}, {"points", {{100, 100}, {200, 100}, {150, 180}}}},
       "Polygon",
       "Add polygon",
       std::nullopt,
       std::nullopt},
      {"cloud at right angles",
       {{"type", "cloud"}, {"points", {{100, 100}, {200, 103}, {204, 180}}}, {"ortho", true}},
       "Polygon",
       "Add cloud",
       std::nullopt,
       std::nullopt},
      {"connected lines",
       {{"type", "polyline"},
        {"points", {{100, 100}, {200, 100}, {250, 180}}},
        {"endings", {"Circle", "Square"}}},
       "PolyLine",
       "Add connected lines",
       std::nullopt,
       std::nullopt},
      {"callout",
       {{"type", "callout"},
        {"rect", {200, 200, 320, 260}},
        {"to", {100, 400}},
        {"contents", "See"},
        {"endings", {"ClosedArrow"}}},
       "FreeText",
       "Add callout",
       std::nullopt,
       std::nullopt},
      {"caret",
       {{"type", "caret"}, {"at", {150, 300}}},
       "Caret",
       "Add inserted text",
       std::array<double, 2>{150, 304},
       std::nullopt},
      {"attachment",
       {{"type", "attachment"}, {"at", {500, 100}}, {"path", "notes.txt"}, {"icon", "paperclip"}},
       "FileAttachment",
       "Add file attachment",
       std::nullopt,
       std::nullopt},
  };
}

TEST_F(CommentAddTest, AddsEveryKindOnUprightAndTurnedPages) {
  for (int page : {1, 2}) {
    for (const AddCase& c : add_cases()) {
      SCOPED_TRACE(::testing::Message() << c.name << " on page " << page);
      const json answer = add(page, c.arguments);
      ASSERT_TRUE(answer.is_object());
      EXPECT_EQ(answer.at("undo"), c.label);
      const json& comment = answer.at("comment");
      EXPECT_EQ(comment.at("page"), page);
      ASSERT_TRUE(comment.at("id").is_string());
      if (c.lines) {
        EXPECT_EQ(comment.at("lines"), *c.lines);
      } else {
        EXPECT_FALSE(comment.contains("lines"));
      }
      const annot::CommentInfo* entry = listed(comment.at("id").get<std::string>());
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->page + 1, static_cast<std::uint64_t>(page));
      EXPECT_EQ(comment.at("index"), entry->index + 1);
      EXPECT_EQ(entry->subtype, c.subtype);
      EXPECT_EQ(entry->author.value_or(""), c.arguments.value("author", std::string("VEXA")));
      if (c.centre) {
        const auto centre = displayed_centre(page_info(page), entry->rect);
        EXPECT_NEAR(centre[0], (*c.centre)[0], 1.0);
        EXPECT_NEAR(centre[1], (*c.centre)[1], 1.0);
      }
    }
  }
}

TEST_F(CommentAddTest, LineEndsAndCornersAreConvertedToUserSpace) {
  // On the upright page user y = 792 - displayed y; ortho holds the end
  // level with the start.
  const json line = add(1, {{"type", "line"}, {"from", {10, 10}}, {"to", {100, 30}}, {"ortho", true}});
  const annot::CommentInfo* entry = listed(line.at("comment").at("id").get<std::string>());
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->points.size(), 2u);
  EXPECT_FLOAT_EQ(entry->points[0].first, 10);
  EXPECT_FLOAT_EQ(entry->points[0].second, 782);
  EXPECT_FLOAT_EQ(entry->points[1].first, 100);
  EXPECT_FLOAT_EQ(entry->points[1].second, 782);

  // On the page turned by 90 degrees displayed x runs up user y and
  // displayed y runs along user x.
  const json polygon =
      add(2, {{"type", "polygon"}, {"points", {{0, 0}, {10, 3}, {12, 40}}}, {"ortho", true}});
  entry = listed(polygon.at("comment").at("id").get<std::string>());
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->points.size(), 3u);
  const std::vector<std::pair<float, float>> expected = {{0, 0}, {0, 10}, {40, 10}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(entry->points[i].first, expected[i].first, 1e-3);
    EXPECT_NEAR(entry->points[i].second, expected[i].second, 1e-3);
  }
}

// The geometry is stored as it was asked for, converted to user space: a
// displayed 200.3 on an upright page is 591.7, not 591.699951171875, and
// 212 stays 212 on a turned page.
TEST_F(CommentAddTest, StoredGeometryKeepsTheNumbersAsked) {
  struct Case {
    const char* name;
    int page;
    json arguments;
    const char* key;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"rectangle",
       1,
       {{"type", "rectangle"}, {"rect", {100.1, 180, 212, 200.3}}},
       "Rect",
       "[100.1 591.7 212 612]"},
      {"rectangle on a turned page",
       2,
       {{"type", "rectangle"}, {"rect", {100.1, 180, 212, 200.3}}},
       "Rect",
       "[180 100.1 200.3 212]"},
      {"line",
       1,
       {{"type", "line"}, {"from", {10.3, 20.7}}, {"to", {300.9, 400.1}}},
       "L",
       "[10.3 771.3 300.9 391.9]"},
      {"polygon on a turned page",
       2,
       {{"type", "polygon"}, {"points", {{50.5, 60.25}, {70.75, 80.5}, {90.1, 100.2}}}},
       "Vertices",
       "[60.25 50.5 80.5 70.75 100.2 90.1]"},
      {"ink",
       1,
       {{"type", "ink"}, {"strokes", {{{20.2, 30.3}, {40.4, 50.5}}}}},
       "InkList",
       "[[20.2 761.7 40.4 741.5]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    add(c.page, c.arguments);
    const cos::Document& model = *document().object_model;
    const std::vector<cos::Object> annots = annot::page_annots(model, vexa::pages::list(model).at(c.page - 1).id);
    ASSERT_FALSE(annots.empty());
    const std::optional<cos::Dictionary> comment = model.resolve_dictionary(annots.back());
    ASSERT_TRUE(comment);
    EXPECT_EQ(testing::objects::written(comment->get(c.key)), c.stored);
  }
}

TEST_F(CommentAddTest, ReplacementAnswersItsPageAndType) {
  const json answer = add(1, {{"type", "replace"}, {"find", "quick"}, {"contents", "  slow  "}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer.at("undo"), "Replace text");
  EXPECT_EQ(answer.at("comment"), (json{{"page", 1}, {"type", "replace"}}));
  // The list shows the text trimmed; the caret keeps it as typed.
  const annot::CommentInfo* caret = nullptr;
  for (const auto& comment : document().comments()) {
    if (comment.subtype == "Caret") caret = &comment;
  }
  ASSERT_NE(caret, nullptr);
  EXPECT_EQ(caret->contents, "slow");
  cos::Document model = *document().object_model;
  const auto id = annot::comment_id(model, caret->page, caret->index);
  ASSERT_TRUE(id.has_value());
  const auto dict = model.resolve_dictionary(cos::Object::reference(*id));
  ASSERT_TRUE(dict.has_value());
  const cos::Object* contents = dict->get("Contents");
  ASSERT_NE(contents, nullptr);
  ASSERT_NE(contents->as_string(), nullptr);
  EXPECT_EQ(cos::decode_text_string(contents->as_string()->bytes), "  slow  ");
}

TEST_F(CommentAddTest, RefusalsLeaveTheDocumentAsItWas) {
  struct Refusal {
    json arguments;
    int page;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{{"type", "Highlight"}, {"find", "quick"}}, 1, "unknown comment type Highlight"},
      {{{"type", "rectangle"}, {"endings", {"None", "None"}}},
       1,
       "endings apply to a line, arrow, polyline or callout"},
      {{{"type", "callout"}, {"ortho", true}},
       1,
       "ortho applies to a line, arrow, polygon, cloud or polyline"},
      {{{"type", "line"}, {"from", {1, 1}}, {"to", {50, 50}}, {"endings", {"Square"}}},
       1,
       "a line or polyline needs two endings, the start and the end"},
      {{{"type", "callout"}, {"rect", {1, 1, 50, 50}}, {"to", {80, 80}}, {"endings", {"None", "Square"}}},
       1,
       "a callout needs one ending"},
      {{{"type", "line"}, {"from", {1, 1}}, {"fill_opacity", 0.5}}, 1, "a line needs `to`"},
      {{{"type", "line"}, {"from", {1, 1}}, {"to", {50, 50}}, {"fill_opacity", 0.5}},
       1,
       "fill_opacity applies to a rectangle, oval, polygon, cloud, text box, typewriter text or callout"},
      {{{"type", "oval"}, {"rect", {1, 1, 50, 50}}, {"text_opacity", 0.5}},
       1,
       "text_opacity applies to a text box, typewriter text or callout"},
      {{{"type", "callout"}, {"rect", {1, 1, 50, 50}}, {"to", {80, 80}}, {"border_shape", "oval"}},
       1,
       "border_shape is for a text box or typewriter text"},
      {{{"type", "rectangle"}, {"rect", {1, 1, 50, 50}}, {"fill", "none"}},
       1,
       "none is not a colour (use #RRGGBB or a name)"},
      {{{"type", "rectangle"}, {"rect", {1, 1, 50, 50}}, {"opacity", 1.5}}, 1, "opacity must be from 0 to 1"},
      {{{"type", "rectangle"}, {"rect", {1, 1, 50, 50}}, {"opacity", -0.2}},
       1,
       "opacity must be from 0 to 1"},
      {{{"type", "rectangle"}, {"rect", {1, 1, 50, 50}}, {"width", -3}},
       1,
       "width must be from 0 to 1000 points"},
      {{{"type", "rectangle"}, {"rect", {1, 1, 1e9, 50}}}, 1, "rect must lie within ±1000000 points"},
      {{{"type", "rectangle"}}, 1, "a rectangle needs `rect`"},
      {{{"type", "oval"}, {"rect", {1, 2, 3}}}, 1, "rect must be an array of 4 numbers"},
      {{{"type", "note"}, {"at", {1, 1}}, {"icon", "note"}}, 1, "unknown icon note"},
      {{{"type", "note"}, {"at", {1e7, 1}}}, 1, "at must lie within ±1000000 points"},
      {{{"type", "highlight"}}, 1, "highlight needs `find` (text to mark) or `quads`"},
      {{{"type", "underline"}, {"quads", {{1, 2, 3, 4, 5, 6, 7}}}}, 1, "quads must be arrays of 8 numbers"},
      {{{"type", "highlight"}, {"find", "zebra"}}, 2, "zebra was not found on page 2"},
      {{{"type", "replace"}, {"find", "quick"}, {"contents", "   "}},
       1,
       "replace needs `contents`: the replacement text"},
      {{{"type", "ink"}}, 1, "ink needs `strokes`"},
      {{{"type", "freehand_highlight"}, {"strokes", {{{1, 2, 3}}}}},
       1,
       "strokes must be an array of arrays of [x, y] points"},
      {{{"type", "polygon"}}, 1, "polygon needs `points`: an array of [x, y] points"},
      {{{"type", "polyline"}, {"points", {{1, 1}, {2}}}},
       1,
       "polyline needs `points`: an array of [x, y] points"},
      {{{"type", "textbox"}, {"rect", {1, 1, 50, 50}}, {"font_size", 0.5}}, 1, "font_size must be 1–400 pt"},
      {{{"type", "stamp"}, {"at", {100, 100}}, {"stamp", "sign here"}, {"dynamic", true}},
       1,
       "unknown stamp signhere (see the tool description)"},
      {{{"type", "attachment"}, {"at", {1, 1}}, {"path", "notes.txt"}, {"icon", "Pin"}},
       1,
       "unknown icon Pin (PushPin, Paperclip, Graph, Tag)"},
      {{{"type", "attachment"}, {"at", {1, 1}}}, 1, "missing argument path"},
      {{{"type", "note"}, {"at", {1, 1}}}, 0, "page 0 is out of range: the document has 2 pages"},
      {{{"type", "note"}, {"at", {1, 1}}}, 3, "page 3 is out of range: the document has 2 pages"},
      {{{"type", 7}}, 1, "type must be a string"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.arguments.dump());
    EXPECT_EQ(add_error(refusal.page, refusal.arguments), refusal.message);
    EXPECT_TRUE(document().comments().empty());
    EXPECT_TRUE(document().undo_stack.empty());
  }
  EXPECT_EQ(call_error(session, "comment_add", {{"doc", 99}, {"page", 1}, {"type", "note"}}),
            "no open document with id 99 (see doc_list)");
}

TEST_F(CommentAddTest, NewCommentIsFoundAmongUnnamedOnes) {
  using annot::CommentInfo;
  const auto entry = [](std::uint64_t page, std::uint64_t index, std::optional<std::string> name,
                        std::string subtype = "Square") {
    CommentInfo info;
    info.page = page;
    info.index = index;
    info.name = std::move(name);
    info.subtype = std::move(subtype);
    return info;
  };
  const std::vector<CommentInfo> before = {entry(0, 0, std::nullopt), entry(0, 1, std::nullopt)};
  std::vector<CommentInfo> after = before;
  after.push_back(entry(0, 2, "new"));
  const auto ids = comments::comment_ids(before);
  EXPECT_EQ(comments::find_new_comment(after, 0, ids), std::optional<std::size_t>(2));
  // Unnamed entries count as new only when every earlier one had a name.
  const std::vector<std::optional<std::string>> named = {"a"};
  const std::vector<CommentInfo> listed = {entry(0, 0, "a"), entry(1, 0, std::nullopt, "Popup"),
                                           entry(1, 1, std::nullopt)};
  EXPECT_EQ(comments::find_new_comment(listed, 1, named), std::optional<std::size_t>(2));
  EXPECT_EQ(comments::find_new_comment(listed, 0, named), std::nullopt);
  EXPECT_EQ(comments::find_new_comment(listed, 0, {}), std::optional<std::size_t>(0));
}

TEST(CommentStamps, ByLineShowsTheLocalTimeOnATwelveHourClock) {
  engine::Session session;
  struct Case {
    std::int64_t utc;
    std::int64_t offset;
    const char* author;
    const char* line;
  };
  // 2025-01-05 15:07:00 UTC is 1736089620.
  const Case cases[] = {
      {1736089620, 0, "QA", "By QA at 3:07 pm, Jan 05, 2025"},
      {1736089620, 3600, "  QA  ", "By QA at 4:07 pm, Jan 05, 2025"},
      {1736035200 + 1800, 0, " ", "at 12:30 am, Jan 05, 2025"},
      {1736079900, 0, "", "at 12:25 pm, Jan 05, 2025"},
      {-5, 0, "QA", "By QA at 12:00 am, Jan 00, 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    session.clock = [t = c.utc] { return t; };
    session.local_offset = [o = c.offset] { return o; };
    EXPECT_EQ(comments::stamp_by_line(session, c.author), c.line);
  }
  // A session clock without an offset is taken as UTC.
  session.local_offset = nullptr;
  session.clock = [] { return std::int64_t{1736089620}; };
  EXPECT_EQ(comments::stamp_by_line(session, "QA"), "By QA at 3:07 pm, Jan 05, 2025");
}

// The geometry of the types whose shape the tool works out itself, read
// straight from the arguments on an upright letter page.
TEST(CommentGeometry, DerivedShapesOnAnUprightPage) {
  engine::Session session;
  render::PageInfo info;
  info.x1 = 612;
  info.y1 = 792;
  info.width = 612;
  info.height = 792;
  const std::optional<std::vector<annot::LineEnding>> no_endings;
  const auto read = [&](std::string_view word, const json& arguments) {
    const auto type = comments::comment_type(word);
    EXPECT_TRUE(type.has_value());
    const comments::GeometryContext context{session, 1, 0, info, *type, false, no_endings};
    return comments::read_geometry(context, arguments);
  };

  // A callout without a knee bends halfway between the tip and the box's
  // near side, level with the box's middle.
  auto callout = read("callout", {{"rect", {100, 100, 200, 150}}, {"to", {50, 300}}});
  ASSERT_TRUE(callout.has_value());
  const auto& c = std::get<annot::comment::Callout>(callout->data);
  EXPECT_EQ(c.tip, (annot::Point{50, 492}));
  EXPECT_EQ(c.elbow, (annot::Point{75, 667}));
  EXPECT_EQ(c.box_corner_a, (annot::Point{100, 642}));
  EXPECT_EQ(c.box_corner_b, (annot::Point{200, 692}));
  EXPECT_EQ(c.font_size, 10);
  EXPECT_EQ(c.ending, annot::LineEnding::OpenArrow);

  // A caret hangs 8 points below its point and is 8 points wide.
  auto caret = read("caret", {{"at", {100, 200}}});
  ASSERT_TRUE(caret.has_value());
  EXPECT_EQ(std::get<annot::comment::InsertedText>(caret->data).rect, (annot::Rect{96, 584, 104, 592}));

  // A stamp is centred on its point at its own size.
  auto stamp = read("stamp", {{"at", {300, 400}}});
  ASSERT_TRUE(stamp.has_value());
  const auto& s = std::get<annot::comment::Stamp>(stamp->data);
  EXPECT_EQ(s.stamp, annot::StampKind::Approved);
  EXPECT_FALSE(s.by_line.has_value());
  const annot::Size size = annot::stamp_size(annot::StampKind::Approved);
  EXPECT_NEAR(s.rect[0], 300 - size.width / 2, 1e-3);
  EXPECT_NEAR(s.rect[3], 392 + size.height / 2, 1e-3);

  // A note defaults to the Comment icon; a text box to 12 points.
  auto note = read("note", {{"at", {10, 20}}});
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(std::get<annot::comment::StickyNote>(note->data).icon, annot::NoteIcon::Comment);
  auto box = read("textbox", {{"rect", {10, 20, 110, 70}}});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(std::get<annot::comment::TextBox>(box->data).font_size, 12);

  // A cloud is a polygon with the cloud flag; an arrow defaults to an open
  // arrow at its end.
  auto cloud = read("cloud", {{"points", {{0, 0}, {10, 0}, {5, 5}}}});
  ASSERT_TRUE(cloud.has_value());
  EXPECT_TRUE(std::get<annot::comment::Polygon>(cloud->data).cloud);
  auto arrow = read("arrow", {{"from", {0, 0}}, {"to", {10, 0}}});
  ASSERT_TRUE(arrow.has_value());
  EXPECT_EQ(std::get<annot::comment::Line>(arrow->data).end_ending, annot::LineEnding::OpenArrow);
  EXPECT_EQ(std::get<annot::comment::Line>(arrow->data).start_ending, annot::LineEnding::None);
}

}  // namespace
}  // namespace vexa::automation
