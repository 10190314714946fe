/*
 * Creates comments of each kind on a small two-page document and reads the written dictionaries
 * back. A test builds its CommentData, request_of wraps it in a NewComment with fixed style
 * values, create_comment returns the new entry's index in the page's /Annots, and comment_at loads
 * the dictionary from there. Refused requests are checked for their message and for leaving no
 * trace in the document. The remaining tests call the helpers directly: validate_geometry,
 * comment_identity, comment_kind, default_appearance and ascii_alnum_filter.
 */
#include "annot/create.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "annot/error.hpp"
#include "annot/pages.hpp"
#include "annot/reading.hpp"
#include "cos/document.hpp"
#include "testing/object_fixture.hpp"
#include "annot/tests/annot_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::annot {
namespace {

using testing::objects::numbers;
using testing::objects::open;
using testing::objects::text_of;

// Two pages (3 0 R and 4 0 R) under one tree; the given /Rotate on the first,
// inherited from the tree when `inherited`; a 2 x 2 gray image as 5 0 R.
cos::Document two_pages(int rotate = 0, bool inherited = false) {
  // Without a turn the key is left out altogether instead of being written as 0. Put on the tree
  // node, the turn covers the second page as well.
  const std::string turn = rotate ? " /Rotate " + std::to_string(rotate) : "";
  // Objects are numbered by their position in this list, so the image has to stay fifth: the
  // picture stamps refer to it as {5, 0}. The first page has no /Annots and the second an empty
  // one, which gives create_comment both starting points.
  return open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2" + (inherited ? turn : "") + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + (inherited ? "" : turn) + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [] >>",
      testing::stream("abcd",
                      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8"),
  }));
}

// The checks below rely on these values: the colour returns as /C [1 0 0] or as "1 0 0 rg" in /DA,
// the opacity as /CA 0.5. The page stays at its default, the first one, and fill and text opacity
// stay unset.
NewComment request_of(CommentData data) {
  NewComment request;
  request.colour = {1, 0, 0};
  request.opacity = 0.5;
  request.width = 2;
  request.contents = "hello";
  request.author = "Ann";
  request.kind = std::move(data);
  return request;
}

// The index counts entries of /Annots. An entry that is not a reference counts as missing, and an
// empty dictionary is returned so that the caller's later checks fail instead of reading past the
// end.
cos::Dictionary comment_at(const cos::Document& document, cos::ObjectId page, std::uint64_t index) {
  const std::vector<cos::Object> annots = page_annots(document, page);
  if (index >= annots.size() || !annots[index].as_reference()) {
    ADD_FAILURE() << "no comment " << index;
    return {};
  }
  return load_dict(document, *annots[index].as_reference());
}

// The Subtype and Subj expected for one kind of comment. With `colour` off the test does not look
// at /C, which for a text box, for instance, holds the background.
struct KindCase {
  CommentData data;
  std::string subtype;
  std::string subject;
  bool colour = true;  // writes /C from the request's colour
};

std::vector<KindCase> every_kind() {
  // The corners run upper left, upper right, lower left, lower right, so the last two are not in
  // the order of a walk around the outline.
  const Quad quad{Point{100, 120}, Point{200, 120}, Point{100, 100}, Point{200, 100}};
  // The empty second stroke makes the three stroke kinds show that a stroke without points does
  // not spoil the others.
  const std::vector<std::vector<Point>> strokes{{{100, 100}, {150, 160}, {200, 120}}, {}};
  // Some rows carry an edge case besides their kind. The oval's corners are swapped (200, 150
  // before 100, 100) although /Rect must come out in order, the typewriter has font size 0, and
  // the attachment's name has spaces around it. The line is called "Arrow" because it goes from
  // None to OpenArrow, and the polygon "Cloud" because its flag is true.
  return {
      {comment::StickyNote{NoteIcon::Comment, {100, 700}}, "Text", "Sticky Note"},
      {comment::TextMarkup{2, {quad}}, "StrikeOut", "Strikethrough"},
      {comment::Rectangle{rect(100, 100, 200, 150)}, "Square", "Rectangle"},
      {comment::Oval{rect(200, 150, 100, 100)}, "Circle", "Oval"},
      {comment::Line{LineEnding::None, LineEnding::OpenArrow, {100, 100}, {300, 200}}, "Line", "Arrow"},
      {comment::FreehandHighlight{strokes}, "Ink", "Freehand Highlight"},
      {comment::Pencil{strokes}, "Ink", "Pencil"},
      {comment::TextBox{14, rect(100, 100, 300, 160)}, "FreeText", "Text Box", false},
      {comment::Typewriter{0, rect(100, 100, 300, 160)}, "FreeText", "Typewriter", false},
      {comment::FillSignMark{SignMark::Cross, rect(100, 100, 120, 120)}, "Stamp", "Cross"},
      {comment::DrawnSignature{strokes}, "Ink", "Signature"},
      {comment::Stamp{StampKind::DynReviewed, rect(100, 100, 250, 142), "by Ann"}, "Stamp", "Dynamic stamp"},
      {comment::TypedSignature{rect(100, 100, 200, 130), {{{110, 110}, {120, 125}, {130, 110}}}}, "Stamp",
       "Signature"},
      {comment::PictureStamp{true, rect(100, 100, 140, 140), {5, 0}, 2, 2, "Initials"}, "Stamp", "Stamp",
       false},
      {comment::Redaction{{}, {quad}, ""}, "Redact", "Redact"},
      {comment::Polygon{true, {{100, 100}, {200, 100}, {150, 180}}}, "Polygon", "Cloud"},
      {comment::ConnectedLines{LineEnding::Circle, LineEnding::None, {{100, 100}, {200, 150}}}, "PolyLine",
       "Polygonal Line"},
      {comment::Callout{LineEnding::OpenArrow, {200, 200}, {300, 250}, {150, 225}, {100, 150}, 12},
       "FreeText", "Callout", false},
      {comment::InsertedText{rect(100, 100, 110, 110)}, "Caret", "Inserted Text"},
      {comment::FileAttachment{AttachmentIcon::Paperclip, {100, 700}, " a.txt ", {'x', 'y'}},
       "FileAttachment", "File Attachment"},
  };
}

TEST(CreateComment, EveryKindOnAPlainAndATurnedPage) {
  for (const int rotate : {0, 90}) {
    for (const KindCase& c : every_kind()) {
      SCOPED_TRACE(::testing::Message() << c.subject << " on a page turned by " << rotate);
      // A fresh document for each kind and turn keeps the expected index at 0 and the number of
      // annotations known.
      cos::Document document = two_pages(rotate);
      const auto index = create_comment(document, request_of(c.data), kCreateStamp);
      ASSERT_TRUE(index.has_value()) << index.error().fmt();
      EXPECT_EQ(*index, 0u);

      const cos::Dictionary dict = comment_at(document, {3, 0}, 0);
      EXPECT_EQ(dict.get_name("Type"), "Annot");
      EXPECT_EQ(dict.get_name("Subtype"), c.subtype);
      EXPECT_EQ(text_of(dict, "Subj"), c.subject);
      EXPECT_EQ(text_of(dict, "NM"), kCreateStamp.name);
      EXPECT_EQ(text_of(dict, "M"), *kCreateStamp.date);
      EXPECT_EQ(text_of(dict, "CreationDate"), *kCreateStamp.date);
      EXPECT_EQ(text_of(dict, "T"), "Ann");
      EXPECT_EQ(dict.get_reference("P"), (cos::ObjectId{3, 0}));
      const std::vector<double> r = numbers(dict, "Rect");
      ASSERT_EQ(r.size(), 4u);
      // Strictly less, so this refuses an empty /Rect as well as swapped corners.
      EXPECT_LT(r[0], r[2]);
      EXPECT_LT(r[1], r[3]);
      if (c.colour) {
        EXPECT_EQ(numbers(dict, "C"), (std::vector<double>{1, 0, 0}));
      }
      // The request sets just the overall opacity, so /CA is written and /ca is not.
      EXPECT_EQ(dict.get("CA") ? dict.get("CA")->as_number() : std::nullopt, 0.5);
      EXPECT_EQ(dict.get("ca"), nullptr);

      // The normal appearance is a stream of its own.
      const cos::Object* ap = dict.get("AP");
      ASSERT_TRUE(ap && ap->as_dictionary());
      // get_reference finds nothing if the stream's dictionary is written in place, so /N has to
      // point to an object.
      const std::optional<cos::ObjectId> normal = ap->as_dictionary()->get_reference("N");
      ASSERT_TRUE(normal.has_value());
      EXPECT_TRUE(document.get_object(normal->number, normal->generation)->as_stream());

      // Only a sticky note brings a pop-up, listed right after it and tied
      // to it both ways.
      const std::vector<cos::Object> annots = page_annots(document, {3, 0});
      const bool note = std::holds_alternative<comment::StickyNote>(c.data);
      ASSERT_EQ(annots.size(), note ? 2u : 1u);
      if (note) {
        const cos::Dictionary popup = comment_at(document, {3, 0}, 1);
        EXPECT_EQ(popup.get_name("Subtype"), "Popup");
        EXPECT_EQ(popup.get_reference("Parent"), annots[0].as_reference());
        EXPECT_EQ(dict.get_reference("Popup"), annots[1].as_reference());
        // The note sits at (100, 700). Its pop-up starts 30 points to the right with the top at
        // the same height, and is 200 wide and 120 high: 130 to 330 and 580 to 700. The turn of
        // the page does not change this.
        EXPECT_EQ(numbers(popup, "Rect"), (std::vector<double>{130, 580, 330, 700}));
        // 28 is 4 + 8 + 16: print, no zoom and no rotate.
        EXPECT_EQ(popup.get_integer("F"), 28);
      }
      // A new comment is not a reply to another one.
      EXPECT_EQ(dict.get("IRT"), nullptr);
    }
  }
}

TEST(CreateComment, PageTurnsReachTextBoxesMarksStampsAndPictureStamps) {
  // The angle has to come out the same whether /Rotate stands on the page or is inherited from the
  // tree.
  for (const bool inherited : {false, true}) {
    SCOPED_TRACE(inherited);
    cos::Document document = two_pages(90, inherited);
    const auto box =
        create_comment(document, request_of(comment::TextBox{12, rect(100, 100, 300, 160)}), kCreateStamp);
    const auto mark = create_comment(
        document, request_of(comment::FillSignMark{SignMark::Check, rect(10, 10, 30, 30)}), kCreateStamp);
    const auto picture = create_comment(
        document, request_of(comment::PictureStamp{true, rect(10, 10, 50, 50), {5, 0}, 2, 2, "Initials"}),
        kCreateStamp);
    // All three land on the same page, so the checks below use the returned indices instead of
    // assuming positions.
    ASSERT_TRUE(box && mark && picture);
    EXPECT_EQ(comment_at(document, {3, 0}, *box).get_integer("SVTextRotate"), 90);
    EXPECT_EQ(comment_at(document, {3, 0}, *mark).get_integer("SVStampRotate"), 90);
    const cos::Dictionary stamp = comment_at(document, {3, 0}, *picture);
    EXPECT_EQ(stamp.get_integer("SVPictureRotate"), 90);
    // The name is "SVCustom" followed by the picture's own name. "Initials" is also what makes
    // this stamp a fill-and-sign item, with its turn recorded.
    EXPECT_EQ(stamp.get_name("Name"), "SVCustomInitials");
    EXPECT_EQ(stamp.get("SVFillSign") ? stamp.get("SVFillSign")->as_bool() : std::nullopt, true);
  }
  // The second page is not turned.
  cos::Document document = two_pages(90);
  NewComment request = request_of(comment::TextBox{12, rect(100, 100, 300, 160)});
  // Pages count from 0 here, so this is 4 0 R.
  request.page = 1;
  // Indices count per page, and this page's list starts out empty.
  ASSERT_EQ(create_comment(document, request, kCreateStamp), 0u);
  EXPECT_EQ(comment_at(document, {4, 0}, 0).get("SVTextRotate"), nullptr);
  // A picture named otherwise is not a fill-and-sign item.
  const auto other = create_comment(
      document, request_of(comment::PictureStamp{true, rect(10, 10, 50, 50), {5, 0}, 2, 2, "my initials"}),
      kCreateStamp);
  ASSERT_TRUE(other);
  const cos::Dictionary stamp = comment_at(document, {3, 0}, *other);
  // The space is dropped from the name. The page is turned by 90, yet neither the turn nor the
  // fill-and-sign mark is written for this picture.
  EXPECT_EQ(stamp.get_name("Name"), "SVCustommyinitials");
  EXPECT_EQ(stamp.get("SVPictureRotate"), nullptr);
  EXPECT_EQ(stamp.get("SVFillSign"), nullptr);
}

// Each row has one thing wrong. The message must match word for word, and a refusal must come
// before the document is touched.
TEST(CreateComment, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    std::string name;
    NewComment request;
    std::string error;
  };
  // Builds a valid request around the data and then applies one change to it. Rows whose geometry
  // is itself the problem pass `none`.
  const auto with = [](CommentData data, auto change) {
    NewComment request = request_of(std::move(data));
    change(request);
    return request;
  };
  const auto none = [](NewComment&) {};
  // A valid rectangle, so in the rows that use it the changed field is the sole reason for a
  // refusal.
  const comment::Rectangle box{rect(0, 0, 10, 10)};
  // The page is given from 0 but named from 1 in the message, so 2 reads "page 3". Limits are
  // tried from both sides of the range and with NaN, which no plain comparison catches as too
  // large or too small. The short line runs from (0, 0) to (0.6, 0.6) and is about 0.85 points
  // long. The file name made of two spaces is empty once trimmed.
  const std::vector<Case> cases = {
      {"page past the end", with(box, [](NewComment& r) { r.page = 2; }), "page 3 does not exist"},
      {"colour not finite", with(box, [](NewComment& r) { r.colour[1] = NAN; }), "invalid style"},
      {"colour too large", with(box, [](NewComment& r) { r.colour[0] = 1e7; }), "invalid style"},
      {"border colour",
       with(box,
            [](NewComment& r) {
              // Infinity is refused like NaN, and the optional border colour is held to the same
              // rule as the main colour.
              r.border_colour = Rgb{0, INFINITY, 0};
            }),
       "invalid style"},
      {"width not finite", with(box, [](NewComment& r) { r.width = NAN; }), "invalid style"},
      {"width too large", with(box, [](NewComment& r) { r.width = 5000; }), "invalid style"},
      {"opacity above 1", with(box, [](NewComment& r) { r.opacity = 2; }), "invalid opacity"},
      {"fill opacity", with(box, [](NewComment& r) { r.fill_opacity = NAN; }), "invalid opacity"},
      {"text opacity", with(box, [](NewComment& r) { r.text_opacity = -0.1; }), "invalid opacity"},
      {"thin rectangle", with(comment::Rectangle{rect(0, 0, 0.5, 10)}, none),
       "invalid rectangle (too small)"},
      {"coordinate at the limit", with(comment::Rectangle{rect(0, 0, 1e7, 10)}, none),
       "invalid rectangle (too small)"},
      {"empty picture", with(comment::PictureStamp{false, rect(5, 0, 5, 10), {5, 0}, 2, 2, "x"}, none),
       "invalid rectangle (empty)"},
      {"short line", with(comment::Line{LineEnding::None, LineEnding::None, {0, 0}, {0.6, 0.6}}, none),
       "invalid line (too short)"},
      {"two-point polygon", with(comment::Polygon{false, {{0, 0}, {10, 10}}}, none),
       "invalid polygon (it needs three points)"},
      {"one-point polyline", with(comment::ConnectedLines{{}, {}, {{0, 0}}}, none),
       "invalid connected lines (they need two points)"},
      {"empty strokes", with(comment::Pencil{{{}, {}}}, none), "invalid drawing (no points)"},
      {"no quadrilaterals", with(comment::TextMarkup{0, {}}, none), "invalid text area (no quadrilaterals)"},
      {"position", with(comment::StickyNote{NoteIcon::Note, {NAN, 0}}, none), "invalid position"},
      {"caret", with(comment::InsertedText{rect(0, 0, 0.5, 0.5)}, none), "invalid caret"},
      {"callout box",
       with(comment::Callout{LineEnding::None, {0, 0}, {0.5, 10}, {20, 20}, {30, 30}, 12}, none),
       "invalid callout"},
      {"font size", with(comment::TextBox{1000, rect(0, 0, 100, 100)}, none),
       "invalid font size (it must be 1 to 400 points)"},
      {"icon out of range", with(comment::StickyNote{static_cast<NoteIcon>(40), {10, 10}}, none),
       "invalid style"},
      {"unnamed file", with(comment::FileAttachment{AttachmentIcon::Tag, {10, 10}, "  ", {}}, none),
       "the attached file needs a name"},
      {"overlay text", with(comment::Redaction{{}, {Quad{}}, "\xe4\xb8\xad"}, none),
       "the standard fonts can't draw \"\xe4\xb8\xad\" (U+4E2D) in the redaction's overlay text; only "
       "Western European "
       "characters can be written there for now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = two_pages();
    // Adding an object is how the test learns the next free number; the one added after the
    // refusal must follow directly. If this one is 6, the other has to be 7, and an 8 would mean
    // that the refused request had already added something.
    const cos::ObjectId before = document.add_object(cos::Object::null());
    const auto made = create_comment(document, c.request, kCreateStamp);
    // Fatal, because the next line reads the error, which exists only if the call failed.
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().fmt(), c.error);
    EXPECT_TRUE(page_annots(document, {3, 0}).empty());
    EXPECT_EQ(document.add_object(cos::Object::null()).number, before.number + 1);
  }
}

// The second argument is the line width, and a valid shape yields the rectangle that the comment
// will occupy. In the callout case the box spans 100 to 200, but the tip at x = 50 pulls the left
// side out to 43, 7 points beyond the tip.
TEST(CreateComment, GeometryEdges) {
  // 9,999,999.9 is still a coordinate.
  EXPECT_TRUE(validate_geometry(comment::Rectangle{rect(0, 0, 9'999'999.9, 10)}, 1).has_value());
  // A caret reaching past the limit is refused.
  EXPECT_FALSE(
      validate_geometry(comment::InsertedText{rect(9'999'996, -3.6, 10'000'002, 2.4)}, 1).has_value());
  // A thin picture stamp is fine; only an empty one is refused.
  EXPECT_TRUE(
      validate_geometry(comment::PictureStamp{false, rect(0, 0, 0.5, 10), {}, 1, 1, ""}, 1).has_value());
  // A polyline of two points is accepted.
  EXPECT_TRUE(validate_geometry(comment::ConnectedLines{{}, {}, {{0, 0}, {10, 0}}}, 1).has_value());

  // Rectangles of lines grow by half the width, the room of the endings and
  // one point; clouds by their bulges.
  EXPECT_EQ(validate_geometry(comment::Line{LineEnding::None, LineEnding::None, {0, 0}, {10, 0}}, 2),
            rect(-2, -2, 12, 2));
  // The plain line above grows by 2: half the width (1) plus one point. The square ending adds 12
  // more, and on all sides, though it stands at one end only: 0 - 14 on the left and 10 + 14 on
  // the right.
  EXPECT_EQ(validate_geometry(comment::Line{LineEnding::Square, LineEnding::None, {0, 0}, {10, 0}}, 2),
            rect(-14, -14, 24, 14));
  // The points span 0 to 10 both ways, and the bulges add 15.5 on each side.
  EXPECT_EQ(validate_geometry(comment::Polygon{true, {{0, 0}, {10, 0}, {0, 10}}}, 2),
            rect(-15.5, -15.5, 25.5, 25.5));
  // The position is the upper left corner of a 20 by 20 icon, which hangs down from y = 700 to
  // 680.
  EXPECT_EQ(validate_geometry(comment::StickyNote{NoteIcon::Note, {100, 700}}, 1), rect(100, 680, 120, 700));
  // A callout's box and the reach of its line.
  EXPECT_EQ(validate_geometry(
                comment::Callout{LineEnding::None, {200, 200}, {100, 100}, {50, 150}, {50, 150}, 12}, 0),
            rect(43, 100, 200, 200));
}

// Checks the keys that belong to particular kinds. The comments pile up on the first page of one
// document, so each is found by its returned index.
TEST(CreateComment, KindKeys) {
  cos::Document document = two_pages();
  // The request is taken by value, so callers can go on using theirs. EXPECT is used because
  // gtest's ASSERT macros need a function that returns void; a failure therefore yields an empty
  // dictionary.
  const auto make = [&](NewComment request) {
    const auto index = create_comment(document, request, kCreateStamp);
    EXPECT_TRUE(index.has_value()) << index.error().fmt();
    return index ? comment_at(document, {3, 0}, *index) : cos::Dictionary{};
  };

  // Only None and OpenArrow make an arrow; LE is left out only for None at
  // both ends.
  const cos::Dictionary line =
      make(request_of(comment::Line{LineEnding::OpenArrow, LineEnding::None, {100, 100}, {200, 100}}));
  // The same two endings the other way round, OpenArrow first, do not make an arrow.
  EXPECT_EQ(text_of(line, "Subj"), "Line");
  EXPECT_EQ(numbers(line, "L"), (std::vector<double>{100, 100, 200, 100}));
  ASSERT_TRUE(line.get("LE"));
  EXPECT_EQ(*line.get("LE"), line_ending_object(LineEnding::OpenArrow, LineEnding::None));
  // An empty {} is the ending None here.
  EXPECT_EQ(make(request_of(comment::Line{{}, {}, {100, 100}, {200, 100}})).get("LE"), nullptr);

  // One empty stroke is left out of InkList.
  const cos::Dictionary ink = make(request_of(comment::Pencil{{{}, {{1, 2}, {3, 4}}}}));
  ASSERT_TRUE(ink.get("InkList") && ink.get("InkList")->as_array());
  EXPECT_EQ(ink.get("InkList")->as_array()->size(), 1u);

  // Opacity: 1 writes nothing; 0.5 with fill 0.5 writes only CA.
  NewComment opaque = request_of(comment::Rectangle{rect(0, 0, 10, 10)});
  opaque.opacity = 1;
  const cos::Dictionary square = make(opaque);
  EXPECT_EQ(square.get("CA"), nullptr);
  EXPECT_EQ(square.get("ca"), nullptr);
  EXPECT_EQ(square.get("SVTextOpacity"), nullptr);
  NewComment half = request_of(comment::Rectangle{rect(0, 0, 10, 10)});
  // Equal to the overall 0.5, so a separate /ca would add nothing.
  half.fill_opacity = 0.5;
  half.text_opacity = 0.25;
  const cos::Dictionary halves = make(half);
  EXPECT_EQ(halves.get("ca"), nullptr);
  EXPECT_EQ(halves.get("SVTextOpacity")->as_number(), 0.25);

  // A text box: DA with the default size, the fill as its background, rich
  // text, a border style.
  NewComment text = request_of(comment::TextBox{0, rect(100, 100, 300, 160)});
  // The 2 is out of range and is written as 1 in /C below.
  text.fill = Rgb{0, 0, 2};
  text.border_colour = Rgb{0, 1, 0};
  text.contents = "a < b\nline two";
  const cos::Dictionary box = make(text);
  // The text colour comes first as rg, then the border colour as RG. A font size of 0 stands for
  // the default of 12.
  EXPECT_EQ(text_of(box, "DA"), "1 0 0 rg 0 1 0 RG /Helv 12 Tf");
  EXPECT_EQ(numbers(box, "C"), (std::vector<double>{0, 0, 1}));
  // Each line of the contents becomes a paragraph of its own, with "<" escaped because the rich
  // text is XML. Searching for a part leaves the markup around the paragraphs open.
  EXPECT_NE(text_of(box, "RC").find("<p dir=\"ltr\">a &lt; b</p><p dir=\"ltr\">line two</p>"),
            std::string::npos);
  // A box with a straight border keeps the rectangle it was given, in contrast to the oval one
  // below.
  EXPECT_EQ(numbers(box, "Rect"), (std::vector<double>{100, 100, 300, 160}));

  // An oval text box grows around its text rectangle and records the inset.
  NewComment oval = request_of(comment::TextBox{12, rect(100, 100, 300, 160)});
  oval.border_shape = BorderShape::Oval;
  const cos::Dictionary round = make(oval);
  EXPECT_EQ(round.get_name("SVBorderShape"), "Oval");
  const std::vector<double> rd = numbers(round, "RD");
  ASSERT_EQ(rd.size(), 4u);
  // Stored to thousandths of a point.
  EXPECT_EQ(rd[0], 44.421);

  // A callout: CL tip, elbow and knee; a single LE name; RD from its box.
  const cos::Dictionary callout = make(request_of(
      comment::Callout{LineEnding::OpenArrow, {200, 200}, {300, 250}, {150, 225}, {100, 150}, 12}));
  // The third point is not in the request: it is the middle of the box's left side, x = 200 and y
  // = 225, halfway between 200 and 250.
  EXPECT_EQ(numbers(callout, "CL"), (std::vector<double>{100, 150, 150, 225, 200, 225}));
  EXPECT_EQ(callout.get_name("LE"), "OpenArrow");
  EXPECT_EQ(callout.get_name("IT"), "FreeTextCallout");

  // A file attachment: the trimmed name becomes Contents and the file
  // specification's name; the bytes are embedded.
  NewComment file =
      request_of(comment::FileAttachment{AttachmentIcon::Graph, {100, 700}, " a.txt ", {'h', 'i'}});
  // request_of has filled in "hello"; with the contents cleared, the file's name can take their
  // place.
  file.contents.clear();
  const cos::Dictionary attachment = make(file);
  EXPECT_EQ(text_of(attachment, "Contents"), "a.txt");
  // Print, no zoom and no rotate, the same flags as on the note's pop-up.
  EXPECT_EQ(attachment.get_integer("F"), 28);
  const cos::Dictionary spec = load_dict(document, *attachment.get_reference("FS"));
  EXPECT_EQ(text_of(spec, "UF"), "a.txt");
  const cos::Object* ef = spec.get("EF");
  ASSERT_TRUE(ef && ef->as_dictionary());
  const cos::ObjectPtr stream = document.get_object(ef->as_dictionary()->get_reference("F")->number, 0);
  ASSERT_TRUE(stream && stream->as_stream());
  EXPECT_EQ(stream->as_stream()->decode(100), (cos::Bytes{'h', 'i'}));

  // A redaction without overlay text: C, IC black, QuadPoints and no more.
  const cos::Dictionary redact =
      make(request_of(comment::Redaction{{}, {Quad{Point{0, 10}, {10, 10}, {0, 0}, {10, 0}}}, ""}));
  // The request names no fill, yet /IC is written out as black.
  EXPECT_EQ(numbers(redact, "IC"), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(redact.get("OverlayText"), nullptr);
  EXPECT_EQ(redact.get("DA"), nullptr);

  // Without a date nothing is dated, and without a name there is no NM.
  const auto undated = create_comment(document, request_of(comment::Oval{rect(0, 0, 10, 10)}), EditStamp{});
  // The page still holds the comments made above, so the returned index is needed to find this
  // one.
  ASSERT_TRUE(undated);
  const cos::Dictionary plain = comment_at(document, {3, 0}, *undated);
  EXPECT_EQ(plain.get("M"), nullptr);
  EXPECT_EQ(plain.get("CreationDate"), nullptr);
  EXPECT_EQ(plain.get("NM"), nullptr);
}

// Identity depends on the kind and its options, not on geometry, so empty shapes do here although
// create_comment would refuse them.
TEST(CreateComment, IdentityAndUndoLabels) {
  EXPECT_EQ(comment_identity(comment::TextMarkup{3, {}}).undo_label, "Add squiggly underline");
  EXPECT_EQ(comment_identity(comment::TextMarkup{3, {}}).subtype, "Squiggly");
  EXPECT_EQ(comment_identity(comment::Line{LineEnding::None, LineEnding::OpenArrow, {}, {}}).undo_label,
            "Add arrow");
  // A closed arrowhead does not count as an arrow: the label stays "Add line".
  EXPECT_EQ(comment_identity(comment::Line{LineEnding::None, LineEnding::ClosedArrow, {}, {}}).undo_label,
            "Add line");
  // This stamp takes its subject from its own kind, unlike the dynamic one in every_kind, which is
  // just "Dynamic stamp".
  EXPECT_EQ(comment_identity(comment::Stamp{StampKind::SignHere, {}, {}}).subject, "Sign Here");
  EXPECT_EQ(comment_identity(comment::Polygon{false, {}}).undo_label, "Add polygon");
  EXPECT_EQ(comment_identity(comment::FillSignMark{SignMark::Dot, {}}).undo_label, "Add dot");
  EXPECT_EQ(comment_kind(comment::FileAttachment{}), CommentKind::FileAttachment);
  EXPECT_EQ(comment_kind(comment::Redaction{}), CommentKind::RedactionMark);
}

// Colours are clamped and cut to three decimals: 2, -1 and 0.12345 become 1, 0 and 0.123. Without
// a border colour the RG part is left out.
TEST(CreateComment, DefaultAppearanceAndFilters) {
  EXPECT_EQ(default_appearance({1, 0, 0}, std::nullopt, 12), "1 0 0 rg /Helv 12 Tf");
  EXPECT_EQ(default_appearance({2, -1, 0.12345}, Rgb{0.5, 0.5, 0.5}, 9.5),
            "1 0 0.123 rg 0.5 0.5 0.5 RG /Helv 9.5 Tf");
  // The space, the hyphen and the accented letter go, while letters and digits keep their order
  // and case. The stamp name SVCustommyinitials above shows the same effect.
  EXPECT_EQ(ascii_alnum_filter("my initials-2 é"), "myinitials2");
}

}  // namespace
}  // namespace vexa::annot
