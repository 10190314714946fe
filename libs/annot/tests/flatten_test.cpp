/*
 * Runs flatten on small documents written as text and checks the page, form and structure objects
 * it leaves behind. page_doc or form_doc builds the input, flatten_all makes the call, and helpers
 * such as annots_text and flattened_content turn the result back into text for exact comparison.
 * Object numbers follow the order of the strings, so a reference such as 5 0 R holds only while
 * that order stays. Tests with tables build a new document for each row and name the row in the
 * trace. Where nothing may change, a Before is taken ahead of the call and compared afterwards.
 */
#include "annot/flatten.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "annot/pages.hpp"
#include "cos/document.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/marks/place.hpp"
#include "edit_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::flatten {
namespace {

using annot::edit_fixture::Before;
using testing::objects::written;

// Value text as the object writer writes it.
std::string canon(std::string_view text) { return written(testing::objects::parse(text)); }

constexpr cos::ObjectId kPage{3, 0};
constexpr cos::ObjectId kSecondPage{10, 0};

// The appearance every test annotation uses: a 20 x 10 filled box.
const std::string kBox =
    testing::stream("0 0 1 rg 0 0 20 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 10]");

// A one-page document: 1 0 R the catalog (with `catalog` entries), 2 0 R the
// tree, 3 0 R the page (with `page` entries, drawing nothing), `objects`
// numbered from 4 0 R.
cos::Document page_doc(const std::vector<std::string>& objects, const std::string& page,
                       const std::string& catalog = "") {
  // Extra entries are spliced in ahead of the closing brackets, so callers pass bare keys and
  // values. The three fixed objects must stay first, or every number used by the tests shifts.
  std::vector<std::string> all{
      "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page + " >>",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return testing::objects::open(testing::make_pdf(all));
}

// Pages are given by position from 0, not by object number. The default argument below makes a
// span over this vector, which therefore has to outlive the call.
const std::vector<std::size_t> kFirst{0};

std::expected<std::size_t, Error> flatten_all(cos::Document& doc, std::span<const std::size_t> pages = kFirst,
                                              CommentSelection selection = CommentSelection::All,
                                              bool fields = true) {
  return flatten(doc, pages, selection, fields);
}

std::string annots_text(const cos::Document& doc, cos::ObjectId page = kPage) {
  const cos::Dictionary dict = annot::load_dict(doc, page);
  return written(dict.get("Annots"));
}

// Failures come back as marker texts, so a comparison that fails shows what went wrong instead of
// dereferencing a missing stream.
std::string decoded(const cos::Document& doc, cos::ObjectId id) {
  const cos::ObjectPtr value = doc.get_object(id.number, id.generation);
  if (!value->as_stream()) return "<not a stream>";
  auto data = value->as_stream()->decode(1 << 20);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

// The data of the page's Flattened mark, or "<none>".
std::string flattened_content(const cos::Document& doc, cos::ObjectId page = kPage) {
  auto marks = place::list_marks(doc, page);
  EXPECT_TRUE(marks);
  if (!marks) return "<none>";
  for (const place::PageMark& mark : *marks) {
    // The first matching mark is returned whole, so comparing it with every expected line also
    // proves that a page's annotations share one stream.
    if (mark.kind == place::kFlattened) return decoded(doc, mark.id);
  }
  return "<none>";
}

// The page's XObject resources as written.
std::string xobjects_text(const cos::Document& doc, cos::ObjectId page = kPage) {
  // /Resources is resolved first because it may be a reference, but /XObject is written as it
  // stands in that dictionary.
  const cos::Dictionary dict = annot::load_dict(doc, page);
  const cos::Object* resources = dict.get("Resources");
  if (!resources) return "<none>";
  const cos::ObjectPtr value = doc.resolve(*resources);
  return value->as_dictionary() ? written(value->as_dictionary()->get("XObject")) : "<none>";
}

// Each line maps the box of the appearance onto the annotation's /Rect. In the plain row a 20 x 10
// box goes into 40 x 20 at (100, 100), so the scale is 2 both ways and the offset is 100 100.
// Corners given in the opposite order must yield the same line.
TEST(Flatten, PlacesTheAppearanceInTheAnnotationRectangle) {
  struct Case {
    std::string name;
    std::string rect;
    std::string stream_entries;
    std::string flags;
    std::string page;
    std::string line;
  };
  // /F 16 is NoRotate: the annotation stays upright to the viewer by turning about the upper left
  // corner of its /Rect, here (100, 120). At 90 the matrix 0 2 -2 0 120 120 sends the box's upper
  // left corner (0, 10) to (-20 + 120, 0 + 120), which is that corner. The matrices for 180 and
  // 270 keep the same point in place, and -270 counts as 90.
  const std::vector<Case> cases{
      {"plain", "[100 100 140 120]", "", "", "", "q 2 0 0 2 100 100 cm /SVFl0 Do Q\n"},
      {"corners given the other way", "[140 120 100 100]", "", "", "", "q 2 0 0 2 100 100 cm /SVFl0 Do Q\n"},
      {"NoRotate on a turned page", "[100 100 140 120]", "", "/F 16", "/Rotate 90",
       "q 0 2 -2 0 120 120 cm /SVFl0 Do Q\n"},
      {"a negative rotation", "[100 100 140 120]", "", "/F 16", "/Rotate -270",
       "q 0 2 -2 0 120 120 cm /SVFl0 Do Q\n"},
      {"NoRotate at 180", "[100 100 140 120]", "", "/F 16", "/Rotate 180",
       "q -2 0 0 -2 100 140 cm /SVFl0 Do Q\n"},
      {"NoRotate at 270", "[100 100 140 120]", "", "/F 16", "/Rotate 270",
       "q 0 -2 2 0 80 120 cm /SVFl0 Do Q\n"},
      {"NoRotate on an upright page", "[100 100 140 120]", "", "/F 16", "",
       "q 2 0 0 2 100 100 cm /SVFl0 Do Q\n"},
      {"a turned page without NoRotate", "[100 100 140 120]", "", "/F 4", "/Rotate 90",
       "q 2 0 0 2 100 100 cm /SVFl0 Do Q\n"},
      // The stream's own matrix is applied by the XObject itself: only the
      // box it gives counts.
      {"a turned appearance", "[100 100 140 120]", "/Matrix [0 1 -1 0 0 0]", "", "",
       "q 4 0 0 1 140 100 cm /SVFl0 Do Q\n"},
      {"a matrix of five numbers is ignored", "[100 100 140 120]", "/Matrix [0 1 -1 0 0]", "", "",
       "q 2 0 0 2 100 100 cm /SVFl0 Do Q\n"},
      {"three decimals", "[0 0 10 10]", "/BBox [0 0 3 3]", "", "", "q 3.333 0 0 3.333 0 0 cm /SVFl0 Do Q\n"},
      {"a name the page already uses", "[100 100 140 120]", "", "",
       "/Resources << /XObject << /SVFl0 4 0 R /SVFl1 4 0 R >> >>", "q 2 0 0 2 100 100 cm /SVFl2 Do Q\n"},
  };
  // In the turned appearance the stream's matrix makes the box x -10 to 0 and y 0 to 20. Fitting
  // 10 x 20 into 40 x 20 scales by 4 and 1, and the left edge at -10 * 4 = -40 needs an offset of
  // 140 to land on 100. The row with three decimals rounds 10 / 3 to 3.333.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that brings its own /BBox replaces the usual one, so the dictionary never holds the
    // key twice.
    const std::string stream =
        c.stream_entries.starts_with("/BBox")
            ? testing::stream("0 0 1 1 re f", "/Type /XObject /Subtype /Form " + c.stream_entries)
            : testing::stream("0 0 20 10 re f",
                              "/Type /XObject /Subtype /Form /BBox [0 0 20 10] " + c.stream_entries);
    cos::Document doc = page_doc({stream, "<< /Type /Annot /Subtype /Square /Rect " + c.rect +
                                              " /AP << /N 4 0 R >> " + c.flags + " >>"},
                                 "/Annots [5 0 R] " + c.page);
    auto count = flatten_all(doc);
    ASSERT_TRUE(count) << count.error().fmt();
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(flattened_content(doc), c.line);
    EXPECT_EQ(annots_text(doc), "<none>");
    // Six characters from the slash are the resource name, such as /SVFl0. It must lead to the
    // original appearance stream, also in the row where /SVFl0 and /SVFl1 are taken and the next
    // free name is used.
    EXPECT_NE(xobjects_text(doc).find(c.line.substr(c.line.find('/'), 6) + " 4 0 R"), std::string::npos)
        << xobjects_text(doc);
    // An incremental save only appends, which would leave the removed annotation in the file's
    // earlier bytes.
    EXPECT_TRUE(doc.needs_full_save);
  }
}

// The third annotation is a dictionary written straight into the array, so it has no object number
// to be found by. Lines follow the array order, which decides what lies on top, and each
// annotation gets a name of its own even though the three share one stream.
TEST(Flatten, PaintsEveryAnnotationOfAPageIntoOneStream) {
  cos::Document doc =
      page_doc({kBox, "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>",
                "<< /Subtype /Circle /Rect [100 100 120 110] /AP << /N 4 0 R >> >>"},
               "/Annots [5 0 R 6 0 R << /Subtype /Ink /Rect [0 0 40 20] /AP << /N 4 0 R >> >>]");
  auto count = flatten_all(doc);
  ASSERT_TRUE(count) << count.error().fmt();
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(flattened_content(doc),
            "q 1 0 0 1 0 0 cm /SVFl0 Do Q\nq 1 0 0 1 100 100 cm /SVFl1 Do Q\nq 2 0 0 2 0 0 cm /SVFl2 Do Q\n");
  EXPECT_EQ(xobjects_text(doc), canon("<</SVFl0 4 0 R /SVFl1 4 0 R /SVFl2 4 0 R>>"));
}

// An appearance stream that leaves out /Subtype /Form (readers accept it as
// an appearance) is painted as a form XObject of the page, which must name
// itself one: it gets /Type /XObject /Subtype /Form, its content unchanged.
TEST(Flatten, MarksAnAppearanceWithoutItsSubtypeAsAForm) {
  cos::Document doc = page_doc({testing::stream("0 0 1 rg 0 0 20 10 re f", "/BBox [0 0 20 10]"),
                                "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"},
                               "/Annots [5 0 R]");
  auto count = flatten_all(doc);
  ASSERT_TRUE(count) << count.error().fmt();
  EXPECT_EQ(xobjects_text(doc), canon("<</SVFl0 4 0 R>>"));
  const cos::ObjectPtr form = doc.get_object(4, 0);
  ASSERT_TRUE(form && form->as_stream());
  EXPECT_EQ(form->as_stream()->dict.get_name("Subtype"), "Form");
  EXPECT_EQ(form->as_stream()->dict.get_name("Type"), "XObject");
  EXPECT_EQ(decoded(doc, {4, 0}), "0 0 1 rg 0 0 20 10 re f");
}

// An annotation is flattened only if its flags leave it visible and its kind is selected. In /F, 2
// is Hidden, 4 is Print and 32 is NoView, so 6 and 36 show that the print bit doesn't bring a
// hidden widget back.
TEST(Flatten, SelectsByFlagsAndKind) {
  struct Case {
    std::string annotation;
    CommentSelection selection;
    bool fields;
    bool flattened;
    // Taken off the page without being painted.
    bool dropped = false;
  };
  const std::string ap = " /Rect [0 0 20 10] /AP << /N 4 0 R >>";
  // A missing /Subtype, or one that isn't a name, counts as a comment, while a link doesn't. 2.0
  // is read as the whole number 2 and hides the square. Fill and sign marks are told by their
  // intent, stamp name or subject, and the /SVFillSign entry doesn't make a link one of them.
  const std::vector<Case> cases{
      {"/Subtype /Square /F 4", CommentSelection::All, false, true},
      {"/Subtype /Square /F 2", CommentSelection::All, true, false},
      {"/Subtype /Square /F 32", CommentSelection::All, true, false},
      {"/Subtype /Square /F 2.0", CommentSelection::All, true, false},
      // A fraction is no flags at all.
      {"/Subtype /Square /F 2.5", CommentSelection::All, true, true},
      {"/Subtype /Square", CommentSelection::None, true, false},
      {"/Subtype /Square", CommentSelection::FillAndSign, true, false},
      {"", CommentSelection::All, false, true},
      {"/Subtype 7", CommentSelection::All, false, true},
      {"/Subtype /Link", CommentSelection::All, true, false},
      {"/Subtype /Widget", CommentSelection::All, false, false},
      {"/Subtype /Widget", CommentSelection::None, true, true},
      // Hidden or NoView widgets stay, untouched, whether printed or not.
      {"/Subtype /Widget /F 2", CommentSelection::None, true, false},
      {"/Subtype /Widget /F 32", CommentSelection::None, true, false},
      {"/Subtype /Widget /F 36", CommentSelection::None, true, false},
      {"/Subtype /Widget /F 6", CommentSelection::None, true, false},
      {"/Subtype /Widget", CommentSelection::FillAndSign, true, false},
      {"/Subtype /FreeText /IT /FreeTextTypeWriter", CommentSelection::FillAndSign, false, true},
      {"/Subtype /Stamp /Name /SVCheck", CommentSelection::FillAndSign, false, true},
      {"/Subtype /Link /SVFillSign true", CommentSelection::FillAndSign, false, false},
      {"/Subtype /Ink /Subj (Signature)", CommentSelection::FillAndSign, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    cos::Document doc = page_doc({kBox, "<< " + c.annotation + ap + " >>"}, "/Annots [5 0 R]");
    auto count = flatten_all(doc, kFirst, c.selection, c.fields);
    ASSERT_TRUE(count) << count.error().fmt();
    EXPECT_EQ(*count, c.flattened ? 1u : 0u);
    EXPECT_EQ(annots_text(doc), c.flattened || c.dropped ? "<none>" : "[5 0 R]");
    // A full save is asked for only when something left the page, so a call that selects nothing
    // puts no demand on the next save.
    EXPECT_EQ(doc.needs_full_save, c.flattened || c.dropped);
  }
}

TEST(Flatten, NothingSelectedChangesNothing) {
  cos::Document doc =
      page_doc({kBox, "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"}, "/Annots [5 0 R]");
  const Before before(doc);
  auto count = flatten_all(doc, kFirst, CommentSelection::None, false);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  before.expect_same(doc);
  EXPECT_FALSE(doc.needs_full_save);
}

// A widget can be painted and counted, taken off without being counted, or kept. One with nothing
// to paint is kept when a value would otherwise vanish from view, and goes when it has none.
TEST(Flatten, WidgetsPaintTheirStateOrGoWhenEmpty) {
  struct Case {
    std::string name;
    std::string widget;
    std::size_t count;
    bool stays;
    std::string xobjects;
  };
  // Both states draw the same box but are separate objects, so 4 0 R or 6 0 R in the resources
  // tells which state was painted.
  const std::string states = " /Rect [0 0 20 10] /AP << /N << /On 4 0 R /Off 6 0 R >> >>";
  // An empty string, a UTF-16 string holding only its byte order mark, an empty array and null all
  // count as no value; a value on the parent field counts as the widget's own. A box of zero width
  // or a missing /Rect removes the widget despite /V (x), unlike a widget whose state merely can't
  // be chosen.
  const std::vector<Case> cases{
      {"the state AS names", "/AS /Off" + states, 1, false, "<</SVFl0 6 0 R>>"},
      {"no AS and no value", states, 0, false, "<none>"},
      // Without AS there is no appearance, whatever the value says.
      {"no AS and the value Off", "/V /Off" + states, 0, true, "<none>"},
      {"no AS and the value On", "/V /On" + states, 0, true, "<none>"},
      {"no AS and a value naming no state", "/V /Maybe" + states, 0, true, "<none>"},
      {"AS Off without an Off appearance", "/AS /Off /V /Off /Rect [0 0 20 10] /AP << /N << /On 4 0 R >> >>",
       0, false, "<none>"},
      {"AS Off with a null Off appearance",
       "/AS /Off /V /Off /Rect [0 0 20 10] /AP << /N << /On 4 0 R /Off null >> >>", 0, false, "<none>"},
      {"an empty text value", "/V ()" + states, 0, false, "<none>"},
      {"an empty text value in UTF-16", "/V <FEFF>" + states, 0, false, "<none>"},
      {"an empty list", "/V []" + states, 0, false, "<none>"},
      {"a list with a choice", "/V [(a)]" + states, 0, true, "<none>"},
      {"a null value", "/V null" + states, 0, false, "<none>"},
      {"a value on the parent field", "/Parent 7 0 R" + states, 0, true, "<none>"},
      {"a parent without a value", "/Parent 8 0 R" + states, 0, false, "<none>"},
      {"a zero-width appearance", "/Rect [0 0 20 10] /AP << /N 9 0 R >> /V (x)", 0, false, "<none>"},
      {"no rectangle", "/AP << /N 4 0 R >> /V (x)", 0, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The widget is 5 0 R and the Off appearance 6 0 R. 7 0 R is a parent with a value, 8 0 R a
    // parent without one, and 9 0 R an appearance whose box runs from x 5 to x 5.
    cos::Document doc = page_doc({kBox, "<< /Subtype /Widget " + c.widget + " >>", kBox, "<< /V (filled) >>",
                                  "<< /T (empty) >>", testing::stream("", "/BBox [5 0 5 10]")},
                                 "/Annots [5 0 R]");
    auto count = flatten_all(doc, kFirst, CommentSelection::None, true);
    ASSERT_TRUE(count) << count.error().fmt();
    EXPECT_EQ(*count, c.count);
    EXPECT_EQ(annots_text(doc), c.stays ? "[5 0 R]" : "<none>");
    EXPECT_EQ(xobjects_text(doc), c.xobjects);
  }
}

// A form that asks viewers to draw fields from their values may store
// appearances that do not show them: painting those would lose the value,
// so text and choice fields with a value stay; buttons paint their state.
TEST(Flatten, FieldsDrawnFromTheirValuesStayWhenTheFormSaysSo) {
  struct Case {
    std::string name;
    std::string catalog;
    std::string widget;
    bool stays;
  };
  // This flag is the only difference between the two forms, so the first and last rows show that
  // it alone decides whether a filled text field stays.
  const std::string need = "/AcroForm << /Fields [5 0 R] /NeedAppearances true >>";
  const std::string drawn = "/AcroForm << /Fields [5 0 R] >>";
  const std::string box = " /Rect [0 0 20 10] /AP << /N 4 0 R >>";
  const std::vector<Case> cases{
      {"text with a value", need, "/FT /Tx /V (Alice)" + box, true},
      {"choice with a value", need, "/FT /Ch /V (Red)" + box, true},
      {"text type and value on the parent", need, "/Parent 6 0 R" + box, true},
      {"empty text", need, "/FT /Tx /V ()" + box, false},
      {"check box", need, "/FT /Btn /V /On /AS /On /Rect [0 0 20 10] /AP << /N << /On 4 0 R >> >>", false},
      {"text with a value, appearances kept up to date", drawn, "/FT /Tx /V (Alice)" + box, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 6 0 R gives the parent row both its type and its value, so each has to be looked up through
    // /Parent and not on the widget alone.
    cos::Document doc =
        page_doc({kBox, "<< /Subtype /Widget /T (f) " + c.widget + " >>", "<< /FT /Tx /V (Bob) >>"},
                 "/Annots [5 0 R]", c.catalog);
    auto count = flatten_all(doc, kFirst, CommentSelection::None, true);
    ASSERT_TRUE(count) << count.error().fmt();
    // Every widget here has an appearance that can be painted, so the count and the array must
    // agree: it is either painted and gone, or untouched.
    EXPECT_EQ(*count, c.stays ? 0u : 1u);
    EXPECT_EQ(annots_text(doc), c.stays ? "[5 0 R]" : "<none>");
  }
}

// The widget has no appearance, so its fate rests on whether a value is found. When the search
// gives up early it can't rule a value out, and the widget must stay.
TEST(Flatten, AValueSearchThatReachesItsLimitKeepsTheWidget) {
  // A chain of parents without a value, longer than the search follows.
  auto chain = [](std::size_t ancestors) {
    std::vector<std::string> objects{"<< /Subtype /Widget /Rect [0 0 20 10] /Parent 5 0 R >>"};
    for (std::size_t i = 0; i < ancestors; ++i) {
      const std::size_t number = 5 + i;
      // Ancestor i is object 5 + i and points to the next number; the last one is empty and ends
      // the chain. The widget itself is 4 0 R.
      objects.push_back(i + 1 < ancestors ? "<< /Parent " + std::to_string(number + 1) + " 0 R >>" : "<< >>");
    }
    return objects;
  };
  // With 63 ancestors the search covers 64 dictionaries, the widget included, and reaches the end
  // without a value. One more ancestor goes past the limit.
  for (const auto& [ancestors, stays] : std::vector<std::pair<std::size_t, bool>>{{63, false}, {64, true}}) {
    SCOPED_TRACE(ancestors);
    cos::Document doc = page_doc(chain(ancestors), "/Annots [4 0 R]");
    ASSERT_TRUE(flatten_all(doc, kFirst, CommentSelection::None, true));
    EXPECT_EQ(annots_text(doc), stays ? "[4 0 R]" : "<none>");
  }
}

// A box from x 5 to x 5 has no width, so no scale can stretch it over the /Rect. The comment stays
// where a form field with the same appearance would be taken off.
TEST(Flatten, ACommentWithoutAUsableBoxStays) {
  cos::Document doc = page_doc({testing::stream("", "/BBox [5 0 5 10]"),
                                "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"},
                               "/Annots [5 0 R]");
  auto count = flatten_all(doc);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
  EXPECT_EQ(annots_text(doc), "[5 0 R]");
}

// The page goes on pointing to the array object, which is emptied in place. A direct array that
// runs empty is removed from the page together with its key.
TEST(Flatten, KeepsAnIndirectAnnotsArray) {
  cos::Document doc = page_doc(
      {kBox, "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>", "[5 0 R]"}, "/Annots 6 0 R");
  ASSERT_TRUE(flatten_all(doc));
  EXPECT_EQ(annots_text(doc), "6 0 R");
  EXPECT_EQ(written(doc.get_object(6, 0).get()), "[]");
}

// Replies are followed through /IRT whatever the array order, here 8 0 R before the 7 0 R it
// answers. Their hidden flag would keep them if they stood alone, yet they go with the comment.
// The sound annotation has no appearance, so it keeps its popup and its reply.
TEST(Flatten, PopupsAndRepliesGoWithTheirComment) {
  // 5 a comment; 6 its popup; 7 a hidden reply and 8 a reply to that
  // reply, listed before it; 9 a comment that cannot be drawn, with its
  // popup 10 and reply 11.
  cos::Document doc =
      page_doc({kBox, "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> /Popup 6 0 R >>",
                "<< /Subtype /Popup /Parent 5 0 R /Rect [0 0 200 100] >>",
                "<< /Subtype /Text /IRT 5 0 R /F 2 /Rect [0 0 20 20] >>",
                "<< /Subtype /Text /IRT 7 0 R /F 2 /Rect [0 0 20 20] >>",
                "<< /Subtype /Sound /Rect [0 0 20 20] /Popup 10 0 R >>",
                "<< /Subtype /Popup /Parent 9 0 R /Rect [0 0 200 100] >>",
                "<< /Subtype /Text /IRT 9 0 R /F 2 /Rect [0 0 20 20] >>"},
               "/Annots [5 0 R 6 0 R 8 0 R 7 0 R 9 0 R 10 0 R 11 0 R]");
  auto count = flatten_all(doc);
  ASSERT_TRUE(count) << count.error().fmt();
  // Only what was painted counts: four annotations leave the page, but the popup and the two
  // replies draw nothing.
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(annots_text(doc), "[9 0 R 10 0 R 11 0 R]");
}

// The refusal has to come before any change, and only for annotations that would in fact be
// flattened.
TEST(Flatten, RefusesToMakeAQuestionMarkPermanent) {
  struct Case {
    std::string annotation;
    std::string message;  // empty: no refusal
  };
  const std::string tail =
      "which its font can't draw, and flattening would make that permanent (nothing was flattened); change "
      "or "
      "remove that text first";
  const std::string ap = " /Rect [0 0 20 10] /AP << /N 4 0 R >>";
  // The entry holds UTF-16 text after its byte order mark, so <FEFF4E2D> is U+4E2D. The message
  // escapes a tab, a quotation mark, a combining accent and a private-use character, since these
  // would be unreadable or misleading in its quotes. In the text box row the contents are A and
  // U+0398, and only the second is reported.
  const std::vector<Case> cases{
      {"/Subtype /Square /SVUndrawn <FEFF4E2D>" + ap,
       "can't flatten a comment on page 1: it shows ? in place of \"\u4e2d\" (U+4E2D), " + tail},
      {"/Subtype /Widget /SVUndrawn <FEFF4E2D>" + ap,
       "can't flatten a form field on page 1: it shows ? in place of \"\u4e2d\" (U+4E2D), " + tail},
      {"/Subtype /Square /SVUndrawn <FEFF0009>" + ap,
       "can't flatten a comment on page 1: it shows ? in place of \"\\t\" (U+0009), " + tail},
      {"/Subtype /Square /SVUndrawn <FEFF0022>" + ap,
       "can't flatten a comment on page 1: it shows ? in place of \"\\\"\" (U+0022), " + tail},
      {"/Subtype /Square /SVUndrawn <FEFF0301>" + ap,
       "can't flatten a comment on page 1: it shows ? in place of \"\\u{301}\" (U+0301), " + tail},
      {"/Subtype /Square /SVUndrawn <FEFFE000>" + ap,
       "can't flatten a comment on page 1: it shows ? in place of \"\\u{e000}\" (U+E000), " + tail},
      // A text box without an appearance whose text the standard fonts lack.
      {"/Subtype /FreeText /Rect [0 0 100 50] /DA (/Helv 12 Tf 0 g) /Contents <FEFF00410398>",
       "can't flatten a comment on page 1: it shows ? in place of \"\u0398\" (U+0398), " + tail},
      // Left alone, so nothing is refused.
      {"/Subtype /Square /F 2 /SVUndrawn <FEFF4E2D>" + ap, ""},
      {"/Subtype /Link /SVUndrawn <FEFF4E2D>" + ap, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.annotation);
    // A second, drawable comment shows that nothing at all is flattened.
    cos::Document doc = page_doc({kBox, "<< " + c.annotation + " >>", "<< /Subtype /Circle" + ap + " >>"},
                                 "/Annots [6 0 R 5 0 R]");
    const Before before(doc);
    auto count = flatten_all(doc);
    if (c.message.empty()) {
      // Hidden comments and links aren't flattened, so their undrawn text must not hold up the
      // circle beside them.
      EXPECT_TRUE(count);
      continue;
    }
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().fmt(), c.message);
    before.expect_same(doc);
  }
}

// The valid page 0 comes first in the list and must still be left untouched. The error carries the
// position 5 counted from 0, while its message counts from 1 and says page 6.
TEST(Flatten, APageOutOfRangeIsRefusedFirst) {
  cos::Document doc =
      page_doc({kBox, "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"}, "/Annots [5 0 R]");
  const Before before(doc);
  const std::vector<std::size_t> pages{0, 5};
  auto count = flatten_all(doc, pages);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(), Error::page_does_not_exist(5));
  EXPECT_EQ(count.error().fmt(), "page 6 does not exist");
  before.expect_same(doc);
}

TEST(Flatten, AFailureOnALaterPageLeavesTheDocumentAsItWas) {
  // The second page's marked content is nested too deeply for anything to
  // go on top of it; the first page was already flattened in the copy.
  std::string deep;
  // Each BMC opens a marked content section and no EMC closes it, so all 10,001 are still open
  // where the content ends.
  for (int i = 0; i < 10'001; ++i) deep += "/X BMC\n";
  cos::Document doc = testing::objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      kBox,
      "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Annots [8 0 R] >>",
      testing::stream(deep),
      "<< /Subtype /Square /Rect [0 0 20 10] /AP << /N 4 0 R >> >>",
  }));
  const Before before(doc);
  // The page that works has to come first; in the other order the failure would happen before
  // there was anything to undo.
  const std::vector<std::size_t> pages{0, 1};
  auto count = flatten_all(doc, pages);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().fmt(), place::kTooDeepMessage);
  before.expect_same(doc);
  // The request for a full save must be withdrawn with the rest, not left over from the page that
  // succeeded.
  EXPECT_FALSE(doc.needs_full_save);
}

TEST(Flatten, TheStructureTreeKeepsNoReferenceToWhatWasFlattened) {
  // 7 0 R the structure tree root; 8 0 R an Annot element holding a marked
  // content id and references to both comments, one of them stored as an
  // object of its own (11 0 R); 9 0 R an element whose only kid refers to
  // the first comment; 10 0 R an element listing the hidden comment, kept.
  cos::Document doc = page_doc(
      {kBox, "<< /Subtype /Square /Contents (private) /Rect [0 0 20 10] /AP << /N 4 0 R >> >>",
       "<< /Subtype /Circle /Rect [0 0 20 10] /AP << /N 4 0 R >> >>",
       "<< /Type /StructTreeRoot /K [8 0 R 9 0 R 10 0 R] >>",
       "<< /Type /StructElem /S /Annot /P 7 0 R /K [0 << /Type /OBJR /Obj 5 0 R /Pg 3 0 R >> 11 0 R "
       "<< /S /Span /K << /Type /OBJR /Obj 6 0 R >> >>] >>",
       "<< /Type /StructElem /S /Annot /P 7 0 R /K << /Type /OBJR /Obj 5 0 R >> >>",
       "<< /Type /StructElem /S /Annot /P 7 0 R /K << /Type /OBJR /Obj 12 0 R >> >>",
       "<< /Type /OBJR /Obj 6 0 R >>", "<< /Subtype /Square /F 2 /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"},
      "/Annots [5 0 R 6 0 R 12 0 R]", "/StructTreeRoot 7 0 R /MarkInfo << /Marked true >>");
  auto count = flatten_all(doc);
  ASSERT_TRUE(count) << count.error().fmt();
  EXPECT_EQ(*count, 2u);
  // The marked content id 0 stays because it names page content. Both references go, the one
  // stored as 11 0 R included, and the nested Span loses its only kid but remains as an element.
  EXPECT_EQ(written(annot::load_dict(doc, {8, 0}).get("K")), canon("[0 << /S /Span >>]"));
  // When the only kid goes, /K is removed rather than left pointing to nothing.
  EXPECT_EQ(written(annot::load_dict(doc, {9, 0}).get("K")), "<none>");
  // The hidden comment wasn't flattened, so the element that refers to it must keep doing so.
  EXPECT_EQ(written(annot::load_dict(doc, {10, 0}).get("K")), canon("<< /Type /OBJR /Obj 12 0 R >>"));

  // A full save holds nothing of the flattened comments.
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  // A reference left anywhere in the structure tree would keep the comment reachable, and its text
  // would be written again. /Circle stands only in the second comment, so each of the two has a
  // text that betrays it.
  EXPECT_EQ(text.find("(private)"), std::string::npos);
  EXPECT_EQ(text.find("/Circle"), std::string::npos);
}

// Two pages: field A (5 0 R) has widgets 6 0 R on the first page and 7 0 R
// on the second; B (8 0 R) is a field and widget in one on the second page;
// C (9 0 R) is on no page. 11 0 R is the form, indirect when asked.
cos::Document form_doc(bool indirect_form) {
  // No field here has a value, so /NeedAppearances true doesn't hold the widgets back and they are
  // painted as usual.
  const std::string widget = " /Subtype /Widget /Rect [0 0 20 10] /AP << /N 4 0 R >>";
  const std::string form = "<< /Fields [5 0 R 8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>";
  return testing::objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm " + (indirect_form ? std::string("11 0 R") : form) + " >>",
      "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
      kBox,
      "<< /T (A) /FT /Tx /Kids [6 0 R 7 0 R] >>",
      "<< /Parent 5 0 R" + widget + " >>",
      "<< /Parent 5 0 R" + widget + " >>",
      "<< /T (B) /FT /Tx" + widget + " >>",
      "<< /T (C) /FT /Tx >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>",
      form,
  }));
}

// Resolving the entry lets a direct and an indirect form read alike. The catalog must have
// /AcroForm, since the result of the lookup is dereferenced at once.
std::string form_text(const cos::Document& doc) {
  const cos::Dictionary catalog = annot::load_dict(doc, {1, 0});
  return written(doc.resolve(*catalog.get("AcroForm")).get());
}

// A field leaves the tree once its last widget is flattened, and the form's other entries must
// come through unchanged.
TEST(Flatten, PrunesTheFieldTree) {
  struct Case {
    std::vector<std::size_t> pages;
    bool fields;
    std::string form;
    std::string kids_of_a;
  };
  const std::string rest = " /DA (/Helv 0 Tf 0 g) /NeedAppearances true";
  // Flattening the first page takes 6 0 R, so field A lives on through 7 0 R. The second page
  // takes 7 0 R and also B, which is its own widget. C has no widget, so it stays while some page
  // is left out. With fields switched off the tree is untouched, even though every page is listed.
  const std::vector<Case> cases{
      {{0}, true, "<</Fields [5 0 R 8 0 R 9 0 R]" + rest + ">>", "[7 0 R]"},
      {{1}, true, "<</Fields [5 0 R 9 0 R]" + rest + ">>", "[6 0 R]"},
      // Every page: the field on no page goes too.
      {{1, 0}, true, "<</Fields []" + rest + ">>", "[]"},
      {{0, 1}, false, "<</Fields [5 0 R 8 0 R 9 0 R]" + rest + ">>", "[6 0 R 7 0 R]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pages));
    cos::Document doc = form_doc(false);
    ASSERT_TRUE(flatten_all(doc, c.pages, CommentSelection::All, c.fields));
    EXPECT_EQ(form_text(doc), canon(c.form));
    // A is read by its object number, so its kids can be checked even after the form has stopped
    // listing it.
    EXPECT_EQ(written(annot::load_dict(doc, {5, 0}).get("Kids")), c.kids_of_a);
  }
}

// Changing the form object alone is enough, so the catalog must keep its text and must not turn up
// among the rewritten objects.
TEST(Flatten, RewritesAnIndirectFormInPlace) {
  cos::Document doc = form_doc(true);
  const std::string catalog = written(doc.get_object(1, 0).get());
  const std::vector<std::size_t> pages{0, 1};
  ASSERT_TRUE(flatten_all(doc, pages));
  EXPECT_EQ(written(doc.get_object(1, 0).get()), catalog);
  EXPECT_FALSE(doc.is_in_overlay(1)) << "the catalog was rewritten";
  EXPECT_EQ(written(doc.get_object(11, 0).get()),
            canon("<</Fields [] /DA (/Helv 0 Tf 0 g) /NeedAppearances true>>"));
}

// The walk over /Kids has to end on damaged trees, and where it can't tell that a field is
// finished it keeps the field.
TEST(Flatten, FieldTreeWalkEndsOnCyclesAndDeepNesting) {
  // 5 0 R lists itself among its kids; 6 0 R is its widget on the page.
  {
    cos::Document doc =
        page_doc({kBox, "<< /T (A) /Kids [5 0 R 6 0 R] >>",
                  "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 20 10] /AP << /N 4 0 R >> >>"},
                 "/Annots [6 0 R]", "/AcroForm << /Fields [5 0 R] >>");
    ASSERT_TRUE(flatten_all(doc));
    // Once the widget is gone the field still lists itself, and that kid isn't taken as removed,
    // so the field stays in the form.
    EXPECT_EQ(form_text(doc), "<</Fields [5 0 R]>>");
    EXPECT_EQ(written(annot::load_dict(doc, {5, 0}).get("Kids")), "[5 0 R]");
  }
  // A widget 70 levels down: the walk stops at its depth bound and keeps
  // the field.
  {
    std::vector<std::string> objects{kBox};
    constexpr int kLevels = 70;
    // The fields are objects 5 to 74, each with the next number as its only kid, and the widget
    // pushed after the loop is 75 0 R.
    for (int i = 0; i < kLevels; ++i) objects.push_back("<< /Kids [" + std::to_string(6 + i) + " 0 R] >>");
    objects.push_back("<< /Subtype /Widget /Rect [0 0 20 10] /AP << /N 4 0 R >> >>");
    const std::string widget = std::to_string(5 + kLevels) + " 0 R";
    cos::Document doc = page_doc(objects, "/Annots [" + widget + "]", "/AcroForm << /Fields [5 0 R] >>");
    ASSERT_TRUE(flatten_all(doc));
    // The depth bound limits only the pruning of the form: the widget is reached through the
    // page's array and is painted as usual.
    EXPECT_EQ(annots_text(doc), "<none>");
    EXPECT_EQ(form_text(doc), "<</Fields [5 0 R]>>");
  }
}

}  // namespace
}  // namespace vexa::edit::flatten
