// The PDF output of laid-out pages: content numbers and colours, frame
// outlines with rounded and inverted corners, font resources and the small
// objects of the writers; the page content writer's operators, text
// encoding, groups, images (reused by digest) and link annotations; the
// object store's replacements.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/writer.hpp"
#include "filters/sha256.hpp"
#include "testing/image_files.hpp"
#include "testing/outside_tools.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/write/page_writer.hpp"
#include "xfa/write/pdf_objects.hpp"

namespace vexa::xfa {
namespace {

namespace images = vexa::testing::images;
using layout::Family;
using layout::Item;
using layout::Rect;
using layout::TextRun;

// The numbers of an array, such as a Rect.
std::vector<double> numbers(const cos::Object& array) {
  // An entry that is not a number reads as -1, so a comparison shows it as a wrong value. The
  // argument must be an array, as the result of as_array is used without a check.
  std::vector<double> out;
  for (const cos::Object& v : *array.as_array()) out.push_back(v.as_number().value_or(-1));
  return out;
}

// The size check guards the index into want. ASSERT_EQ returns from this helper alone, so after a
// size mismatch the calling test goes on with its next step.
void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

// Values are compared as the writer's exact bytes. An expectation built on this therefore also
// fixes the order of dictionary keys and the escaping of strings, not just the content.
std::string text_of(const cos::Object& value) {
  cos::Bytes out;
  cos::writer::write_object(value, out);
  return std::string(out.begin(), out.end());
}

// ---- Numbers, colours, font resources ----

TEST(XfaPdfObjects, Numbers) {
  // PDF has no spelling for a NaN or an infinity, so these must come out as a plain number; 0 is
  // the value expected for them.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Numbers have at most three decimals and no trailing zeros or negative zero: -0.0001 rounds to
  // nothing and loses its sign. 0.0625 is exact in binary, a true tie, and goes to the even digit
  // as 0.062, while the double nearest 0.0005 lies slightly above it and gives 0.001.
  const std::vector<std::pair<double, std::string>> cases = {
      {72, "72"},
      {0.5, "0.5"},
      {1.23456, "1.235"},
      {-2.5, "-2.5"},
      {nan, "0"},
      {inf, "0"},
      {-inf, "0"},
      {0.0004, "0"},
      {0.0004999, "0"},
      {-0.0001, "0"},
      {-0.0, "0"},
      {0.0005, "0.001"},
      {-0.0005, "-0.001"},
      {-2.0004, "-2"},
      {0.0625, "0.062"},
      {100000, "100000"},
      {12, "12"},
      // Far past any page: kept to the largest number readers take.
      {1e20, "2147483647"},
      {-1e20, "-2147483647"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(pdf_number(value), text) << value;
}

// Colour components are not clamped to 0..1: 1.5 and -0.2 are written as they are, and just the
// NaN turns into 0. The default colour is black.
TEST(XfaPdfObjects, ColoursAndDefaultAppearances) {
  EXPECT_EQ(pdf_rgb({}), "0 0 0");
  EXPECT_EQ(pdf_rgb({1, 0.5, 0.25}), "1 0.5 0.25");
  // Colours are written as given, never as raw text.
  EXPECT_EQ(pdf_rgb({std::nan(""), 1.5, -0.2}), "0 1.5 -0.2");
  // The string is the font's resource name and size for Tf, then the colour for rg. The names must
  // match those of the standard font resources, or a reader of the string finds no font.
  EXPECT_EQ(da_string(Family::Serif, true, false, 9, {}), "/TiBo 9 Tf 0 0 0 rg");
  EXPECT_EQ(da_string(Family::Sans, false, false, 10.5, {1, 0, 0}), "/Helv 10.5 Tf 1 0 0 rg");
  // A size of 0 is kept and not replaced, because in a default appearance it asks the reader to
  // fit the text size to the field.
  EXPECT_EQ(da_string(Family::Fixed, true, true, 0, {}), "/CoBO 0 Tf 0 0 0 rg");
}

// Builds a row from each table entry so that one comparison covers the resource name, the written
// BaseFont and the font used for measuring. If the last two differed, text would be laid out with
// the widths of another face.
TEST(XfaPdfObjects, StandardFontResources) {
  std::vector<std::string> rows;
  // The comparison is against a whole list, so a new entry or a change of order in the table fails
  // here as well.
  for (const StandardFontResource& r : standard_font_resources()) {
    rows.push_back(fmt::format("{} {} {}", r.name, r.base_font, fonts::standard14_name(r.font)));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Helv Helvetica Helvetica",
                      "HeBo Helvetica-Bold Helvetica-Bold",
                      "HeOb Helvetica-Oblique Helvetica-Oblique",
                      "HeBO Helvetica-BoldOblique Helvetica-BoldOblique",
                      "Cour Courier Courier",
                      "CoBo Courier-Bold Courier-Bold",
                      "CoOb Courier-Oblique Courier-Oblique",
                      "CoBO Courier-BoldOblique Courier-BoldOblique",
                      "TiRo Times-Roman Times-Roman",
                      "TiBo Times-Bold Times-Bold",
                      "TiIt Times-Italic Times-Italic",
                      "TiBI Times-BoldItalic Times-BoldItalic",
                  }));
  // The flags after the family are bold and then italic: false, true picks the oblique face, which
  // a swapped pair would turn into HeBo.
  EXPECT_EQ(standard_font(Family::Sans, false, true).name, "HeOb");
  EXPECT_EQ(standard_font(Family::Fixed, false, false).name, "Cour");
  EXPECT_EQ(standard_font(Family::Serif, true, true).name, "TiBI");
  // WinAnsiEncoding is stated in the dictionary because the page text is written as WinAnsi bytes;
  // without it the font's built-in encoding would apply to bytes such as the one of the euro sign.
  EXPECT_EQ(text_of(cos::Object::dictionary(standard_font_dict("Times-Bold"))),
            "<</Type /Font/Subtype /Type1/BaseFont /Times-Bold/Encoding /WinAnsiEncoding>>");
}

// Turns the text of a form value into a name for a button's on state. Off is the name PDF keeps
// for the unchecked state, so a value that trims to it may not be used and becomes Yes, as an
// empty value does.
TEST(XfaPdfObjects, StateNames) {
  // The value is trimmed first, with the ideographic space counted as a space, and then each
  // unsuitable character becomes one underscore. This goes by character and not by byte: the two
  // bytes of U+0085 give a single underscore, and so do the three of U+2028. Letters outside ASCII
  // stay, and the test for Off minds case, so off is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Off  ", "Yes"},
      {"off", "off"},
      {"", "Yes"},
      {"   ", "Yes"},
      {"a b(c)", "a_b_c_"},
      {"Ja/Nein", "Ja_Nein"},
      {"\xC3\x9C", "\xC3\x9C"},
      {"1<2>%#", "1_2___"},
      {"a\tb\x7F"
       "c",
       "a_b_c"},
      {"x\xC2\x85y", "x_y"},
      {"\xE3\x80\x80on\xE3\x80\x80", "on"},
      {"a\xE2\x80\xA8"
       "b",
       "a_b"},
  };
  for (const auto& [value, name] : cases) EXPECT_EQ(state_name(value), name) << value;
}

TEST(XfaPdfObjects, ScriptActionsAndEmptyAppearances) {
  // Parentheses inside the script are escaped in the literal string, so they can't end it early,
  // whether or not they are balanced.
  EXPECT_EQ(text_of(cos::Object::dictionary(js_action("app.alert(\"(hi)\");"))),
            "<</S /JavaScript/JS (app.alert\\(\"\\(hi\\)\"\\);)>>");
  cos::Document document = cos::Document::create();
  // The appearance is a form XObject that draws nothing. Its box starts at the origin with the
  // given width and height, because a form has its own coordinates and not those of the page.
  const cos::ObjectId id = empty_appearance(document, 20, 12.5);
  EXPECT_EQ(id.generation, 0);
  const auto stream = document.get_object(id.number, 0)->as_stream();
  // The checks after this one read through the pointer, so the test has to stop here when the
  // object is not a stream.
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->data.empty());
  EXPECT_EQ(text_of(cos::Object::dictionary(stream->dict)),
            "<</Type /XObject/Subtype /Form/BBox [0 0 20 12.5]>>");
}

// ---- Corners and outlines ----

TEST(XfaPdfObjects, CornerPieces) {
  // Layout coordinates run down from the top of the page. On a page 792 high this box has its top
  // at 792 and its bottom at 792 - 50 = 742 in PDF coordinates.
  const Rect box{0, 0, 100, 50};
  // The radii and flags go clockwise from the top left: 0 is top left, 1 top right, 2 bottom right
  // and 3 bottom left. The zero makes the top right corner square.
  const CornerRadii radii{10, 0, 10, 10};
  const CornerFlags outward{};
  const CornerFlags inverted{true, true, true, true};
  // A curve leaves out its start point, here 0 782. The control points lie 0.5523 of the radius
  // along the edges: 782 + 5.523 = 787.523 and 10 - 5.523 = 4.477.
  EXPECT_EQ(corner_curve(box, radii, outward, 792, 0), "0 787.523 4.477 792 10 792 c ");
  // An inverted corner has the same end points, but its arc bends around the corner itself and so
  // cuts into the box: the first control point moves right to 5.523 instead of up.
  EXPECT_EQ(corner_curve(box, radii, inverted, 792, 0), "5.523 782 10 786.477 10 792 c ");
  const std::size_t first[] = {0};
  // A run puts a line to the corner's start point before the curve, so runs can be strung together
  // along the outline. The last argument lists the corners to visit.
  EXPECT_EQ(corner_run(box, radii, outward, 792, first), "0 782 l 0 787.523 4.477 792 10 792 c ");
  // A square corner is its start point alone.
  const std::size_t square[] = {1};
  EXPECT_EQ(corner_curve(box, radii, outward, 792, 1), "");
  EXPECT_EQ(corner_run(box, radii, outward, 792, square), "100 792 l ");
  // Bottom right and bottom left, outward and inverted.
  EXPECT_EQ(corner_curve(box, radii, outward, 792, 2), "100 746.477 95.523 742 90 742 c ");
  // The outward curve begins by going down from 100 752, the inverted one by going left to 94.477;
  // both end at 90 742.
  EXPECT_EQ(corner_curve(box, radii, inverted, 792, 2), "94.477 752 90 747.523 90 742 c ");
  EXPECT_EQ(corner_curve(box, radii, outward, 792, 3), "4.477 742 0 746.477 0 752 c ");
  // A corner past the fourth is the bottom-left point without a curve.
  const std::size_t past[] = {7};
  EXPECT_EQ(corner_curve(box, radii, outward, 792, 7), "");
  EXPECT_EQ(corner_run(box, radii, outward, 792, past), "0 742 l ");
}

// The outline of a frame with its top or bottom edge left open, as for a box that is split between
// pages.
TEST(XfaPdfObjects, BorderPaths) {
  // With the page height of 200 passed below, the box has its left at 10, its right at 110, its
  // top at 200 - 20 = 180 and its bottom at 130.
  const Rect box{10, 20, 100, 50};
  const CornerRadii sharp{};
  const CornerFlags none{};
  struct Case {
    CornerRadii radii;
    CornerFlags inverted;
    bool open_top;
    bool open_bottom;
    std::string path;
  };
  // A whole outline runs clockwise from the left end of the top edge and is closed with h. With an
  // open edge the path begins at one end of the gap and stops at the other without h, as closing
  // it would draw the missing edge. The corners at an open edge are left out, so the sides run
  // straight to it.
  const std::vector<Case> cases = {
      {sharp, none, false, false, "10 180 m 110 180 l 110 130 l 10 130 l h "},
      {sharp, none, true, false, "110 180 m 110 130 l 10 130 l 10 180 l "},
      {sharp, none, false, true, "10 130 m 10 180 l 110 180 l 110 130 l "},
      // Both edges open: the two sides alone, whatever the corners.
      {{5, 5, 5, 5}, {true, false, true, false}, true, true, "10 180 m 10 130 l 110 180 m 110 130 l "},
      // One rounded corner; the square and the inverted square ones stay sharp,
      // and a negative radius is square too.
      {{0, 4, -3, 0},
       {true, false, false, false},
       false,
       false,
       "10 180 m 106 180 l 108.209 180 110 178.209 110 176 c 110 130 l 10 130 l h "},
      {{4, 4, 4, 4},
       {true, true, true, true},
       false,
       false,
       "10 176 m 12.209 176 14 177.791 14 180 c 106 180 l 106 177.791 107.791 176 110 176 c "
       "110 134 l 107.791 134 106 132.209 106 130 c 14 130 l 14 132.209 12.209 134 10 134 c h "},
      // Open top: the bottom corners only; open bottom: the top ones only.
      {{4, 4, 4, 4},
       none,
       true,
       false,
       "110 180 m 110 134 l 110 131.791 108.209 130 106 130 c 14 130 l 11.791 130 10 131.791 10 134 c 10 180 "
       "l "},
      {{4, 4, 4, 4},
       none,
       false,
       true,
       "10 130 m 10 176 l 10 178.209 11.791 180 14 180 c 106 180 l 108.209 180 110 178.209 110 176 c 110 130 "
       "l "},
  };
  for (const Case& c : cases) {
    // The path holds no painting operator, so the caller can use the same outline for a fill or
    // for a stroke.
    EXPECT_EQ(border_path(box, c.radii, c.inverted, c.open_top, c.open_bottom, 200), c.path);
  }
}

// ---- Object store ----

TEST(XfaContentObjectStore, ReplacesAndSetsRects) {
  cos::Document document = cos::Document::create();
  // Rect is put between two other keys to show that setting it keeps its place in the dictionary
  // and leaves the other entries alone.
  cos::Dictionary link;
  link.set("Type", cos::Object::name("Annot"));
  link.set("Rect", cos::Object::array({}));
  link.set("F", cos::Object::integer(4));
  const std::uint32_t number = add_object(document, cos::Object::dictionary(link));
  ASSERT_TRUE(set_rect(document, number, {1, 2.5, 3, 4}));
  EXPECT_EQ(text_of(*document.get_object(number, 0)), "<</Type /Annot/Rect [1 2.5 3 4]/F 4>>");

  // A stored object that is not a dictionary is refused with an error and stays as it was.
  const std::uint32_t integer = add_object(document, cos::Object::integer(7));
  const auto not_dict = set_rect(document, integer, {0, 0, 1, 1});
  ASSERT_FALSE(not_dict);
  EXPECT_EQ(not_dict.error(), cos::Error::not_dictionary({integer, 0}));
  EXPECT_EQ(*document.get_object(integer, 0), cos::Object::integer(7));
  // Nothing stored under the number: read as null, not a dictionary.
  EXPECT_EQ(set_rect(document, 900, {0, 0, 1, 1}).error(), cos::Error::not_dictionary({900, 0}));
  // The refused call must not leave an object behind under the number it was asked about.
  EXPECT_FALSE(document.has_object(900, 0));

  // Replacing needs an object that is already stored and reports a missing one, whereas set_object
  // below stores under a number that was free.
  EXPECT_EQ(replace_object(document, 901, 0, cos::Object::integer(1)).error(), cos::Error::missing(901));
  EXPECT_FALSE(document.has_object(901, 0));
  ASSERT_TRUE(replace_object(document, integer, 0, cos::Object::integer(8)));
  EXPECT_EQ(*document.get_object(integer, 0), cos::Object::integer(8));

  // A number at or above the next free one moves it on; a lower one does not.
  set_object(document, 50, 0, cos::Object::integer(1));
  // Storing under 50 moved the next free number to 51. Without that, numbers handed out later
  // would reach 50 and overwrite the object there.
  EXPECT_EQ(add_object(document, cos::Object::null()), 51u);
  set_object(document, 20, 0, cos::Object::integer(1));
  // 20 is below the next free number, so the count goes on from 51 to 52 and does not fall back to
  // 21.
  EXPECT_EQ(add_object(document, cos::Object::null()), 52u);
}

// ---- Pages ----

class XfaContentPage : public ::testing::Test {
 protected:
  // The document must be declared before the context, which is built from it, because members are
  // initialised in the order of their declaration. One context serves all calls of write in a
  // test, so recorded images and warnings carry over from page to page; a test that needs a clean
  // state makes a second context on the same document.
  cos::Document document = cos::Document::create();
  PageWriteContext context{document};
  // The page tree root of Document::create.
  const cos::ObjectId pages{1, 0};
  // The objects whose parts the readers below answer, kept for the test.
  std::vector<cos::ObjectPtr> held;

  // Lays the items on one page of the given size and writes it under the page tree root. A failed
  // write is reported here and gives a default id, so the test goes on to its own checks.
  cos::ObjectId write(std::vector<Item> items, double width = 612, double height = 792) {
    LayoutPage page;
    page.items = std::move(items);
    page.width = width;
    page.height = height;
    auto id = write_page_content(context, page, pages);
    EXPECT_TRUE(id) << (id ? "" : id.error().fmt());
    return id.value_or(cos::ObjectId{});
  }

  // Returns a reference into the stored object. The pointer is put into held first, so the
  // reference stays good for the whole test, also after later calls have made the vector grow.
  const cos::Dictionary& page_dict(cos::ObjectId page) {
    held.push_back(document.get_object(page.number, page.generation));
    const cos::Dictionary* dict = held.back()->as_dictionary();
    EXPECT_NE(dict, nullptr);
    // Stands in when the page is not a dictionary, so a failure is reported by the check above and
    // not by a crash in the caller.
    static const cos::Dictionary kNone;
    return dict ? *dict : kNone;
  }

  // Gives the decoded operators of a page. Trouble on the way comes back as a text in parentheses,
  // which then shows up in the failed comparison of the test.
  std::string content(cos::ObjectId page) {
    const cos::Object* contents = page_dict(page).get("Contents");
    if (contents == nullptr) return "(no contents)";
    const cos::Object& stream = *document.resolve(*contents);
    if (stream.as_stream() == nullptr) return "(not a stream)";
    // The limit bounds the decoded size at 16 MiB, far more than these small pages need.
    auto bytes = stream.as_stream()->decode(1 << 24);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(undecodable)";
  }

  // Splits the content at line ends. A closing line end adds no empty last entry and an empty page
  // gives an empty list, so the entries match the lines that were written.
  std::vector<std::string> lines(cos::ObjectId page) {
    std::vector<std::string> out;
    const std::string text = content(page);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      // Without a further line end, end is npos, and the length is then large enough for substr to
      // take the whole rest.
      out.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  // Answers null when the page has no resources of this kind, which is how a test sees that
  // nothing was registered. A page without a Resources entry would fail at once, since that entry
  // is used unchecked.
  const cos::Dictionary* resource(cos::ObjectId page, std::string_view kind) {
    const cos::Dictionary* resources = page_dict(page).get("Resources")->as_dictionary();
    const cos::Object* entry = resources ? resources->get(kind) : nullptr;
    return entry ? entry->as_dictionary() : nullptr;
  }

  // A page without links has no Annots entry, which gives an empty list. The entries have to be
  // references, not dictionaries written in place.
  std::vector<cos::ObjectId> annotations(cos::ObjectId page) {
    std::vector<cos::ObjectId> out;
    if (const cos::Object* annots = page_dict(page).get("Annots")) {
      for (const cos::Object& a : *annots->as_array()) out.push_back(*a.as_reference());
    }
    return out;
  }

  // Reads a stream's dictionary in the same way as a plain one, and any other object as an empty
  // dictionary. The result stays usable for the test because held keeps the object.
  const cos::Dictionary& object_dict(cos::ObjectId id) {
    held.push_back(document.get_object(id.number, id.generation));
    const cos::Object& object = *held.back();
    static const cos::Dictionary kNone;
    if (const cos::Stream* s = object.as_stream()) return s->dict;
    return object.as_dictionary() ? *object.as_dictionary() : kNone;
  }

  // The image XObjects in the document.
  std::size_t image_count() {
    // This goes through the whole document and not one page, so images of earlier pages count too.
    // A soft mask would also be counted, as its Subtype is Image.
    std::size_t n = 0;
    for (std::uint32_t number : document.object_numbers()) {
      const auto s = document.get_object(number, 0)->as_stream();
      if (s && s->dict.get("Subtype") && s->dict.get("Subtype")->is_name("Image")) ++n;
    }
    return n;
  }
};

// Here y is the baseline of the text measured from the top of the page: 100 on a page 792 high is
// written as 692.
TextRun content_run(std::string text, double x, double y, double size = 10) {
  TextRun r;
  r.text = std::move(text);
  r.x = x;
  r.y = y;
  r.size = size;
  return r;
}

TextRun linked(std::string text, double x, double y, std::string target, double size = 10) {
  TextRun r = content_run(std::move(text), x, y, size);
  // Each call makes its own copy of the target. Runs that end up in one annotation are therefore
  // matched by the text of the address and not by a shared pointer.
  r.link = std::make_shared<const std::string>(std::move(target));
  return r;
}

// Fixes the smallest page: the five entries in this order, no Annots entry without a link, and a
// Font dictionary that is present even when it is empty.
TEST_F(XfaContentPage, EmptyPage) {
  const cos::ObjectId page = write({}, 300, 400.5);
  EXPECT_EQ(content(page), "");
  const cos::Dictionary& dict = page_dict(page);
  std::vector<std::string> keys;
  for (const auto& e : dict.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Parent", "MediaBox", "Resources", "Contents"}));
  EXPECT_EQ(text_of(*dict.get("Parent")), "1 0 R");
  EXPECT_EQ(text_of(*dict.get("MediaBox")), "[0 0 300 400.5]");
  EXPECT_EQ(text_of(*dict.get("Resources")), "<</Font <<>>>>");
  // The content stream holds only what Flate adds.
  EXPECT_EQ(text_of(cos::Object::dictionary(object_dict(*dict.get("Contents")->as_reference()))),
            "<</Filter /FlateDecode>>");
  EXPECT_TRUE(context.warnings.empty());
}

// Layout boxes turned into path operators. A frame is filled along its box but stroked along a
// path moved inwards, so that the stroke stays within the box.
TEST_F(XfaContentPage, FillsLinesAndFrames) {
  layout::FrameItem rounded;
  rounded.has_fill = true;
  rounded.fill = {1, 1, 0};
  rounded.width = 2;
  rounded.stroke = {0, 0, 1};
  // For frames and arcs, a dash of 0 is a solid stroke, 1 a dashed one and 2 no stroke; a line
  // item has just a flag.
  rounded.dash = 1;
  rounded.box = {10, 20, 100, 50};
  rounded.radii = {7, 0, 0, 0};
  rounded.inverted = {false, false, false, false};
  layout::FrameItem too_wide = rounded;
  too_wide.has_fill = false;
  too_wide.dash = 0;
  // Half of this width is 10, as much as the whole box. Moving in from both sides would give a
  // negative size, so the size stops at 0, and the radii of 3 - 10 count as square.
  too_wide.width = 20;
  too_wide.box = {0, 0, 10, 10};
  too_wide.radii = {3, 3, 3, 3};
  too_wide.inverted = {true, false, false, false};
  // Has neither fill nor stroke and must write no operators, not even an empty q and Q. The seven
  // items still make seven lines, because the rounded frame takes two, one for its fill and one
  // for its stroke.
  layout::FrameItem nothing = rounded;
  nothing.has_fill = false;
  nothing.dash = 2;
  layout::FrameItem split = too_wide;
  split.width = 1;
  split.box = {0, 0, 20, 10};
  split.radii = {};
  // The open bottom also shows with the stroke moved in by 0.5: the path starts at the lower left,
  // 0.5 190.5, and ends at the lower right.
  split.open_bottom = true;

  const cos::ObjectId page = write(
      {layout::FillItem{{10, 20, 30, 40}, {0.5, 0, 0}}, layout::LineItem{1, 2, 3, 4, 0.25, {0, 1, 0}, true},
       layout::LineItem{0, 0, 5, 0, 1, {}, false}, rounded, too_wide, nothing, split},
      200, 200);
  // Strokes stand between q and Q so that their colour, width and dash don't reach the items after
  // them. The page is 200 high, so the first box has its lower edge at 200 - 20 - 40 = 140.
  EXPECT_EQ(lines(page),
            (std::vector<std::string>{
                "0.5 0 0 rg 10 140 30 40 re f",
                "q 0 1 0 RG 0.25 w [2 2] 0 d 1 198 m 3 196 l S Q",
                "q 0 0 0 RG 1 w 0 200 m 5 200 l S Q",
                "1 1 0 rg 10 173 m 10 176.866 13.134 180 17 180 c 110 180 l 110 130 l 10 130 l h f",
                // Moved in by half the width; the radius shrinks by as much.
                "q 0 0 1 RG 2 w [2 2] 0 d 11 173 m 11 176.314 13.686 179 17 179 c 109 179 l 109 131 l "
                "11 131 l h S Q",
                // A stroke wider than its box: an empty box without corners.
                "q 0 0 1 RG 20 w 10 190 m 10 190 l 10 190 l 10 190 l h S Q",
                "q 0 0 1 RG 1 w 0.5 190.5 m 0.5 199.5 l 19.5 199.5 l 19.5 190.5 l S Q",
            }));
}

// PDF has no arc operator, so an arc is written as one cubic curve for each quarter turn. Angles
// are in degrees, counted anticlockwise from three o'clock, and a negative sweep goes clockwise.
TEST_F(XfaContentPage, ArcsInQuarterTurnCurves) {
  layout::ArcItem circle;
  // The centre is at 10 190 and the radius is 10. Start and sweep are left at their defaults,
  // which give the full circle from 20 190; it is stroked on the same path as it is filled,
  // without moving in by half the width.
  circle.box = {0, 0, 20, 20};
  circle.has_fill = true;
  circle.fill = {1, 0, 0};
  circle.width = 2;
  circle.stroke = {0, 0, 1};
  // Half an ellipse, clockwise from twelve o'clock, dashed and not filled.
  layout::ArcItem half;
  half.box = {100, 50, 40, 20};
  // The centre is at 120 140 with radii of 20 and 10, so 90 degrees is the point 120 150. The
  // sweep of -180 makes two curves, by way of 140 140 to 120 130.
  half.start = 90;
  half.sweep = -180;
  half.width = 1;
  half.dash = 1;
  layout::ArcItem fill_only = half;
  fill_only.has_fill = true;
  fill_only.fill = {0, 1, 0};
  fill_only.dash = 2;
  layout::ArcItem empty = circle;
  // A box without width is skipped altogether, both its fill and its stroke.
  empty.box.w = 0;
  const std::string round =
      "20 190 m 20 195.523 15.523 200 10 200 c 4.477 200 0 195.523 0 190 c 0 184.477 4.477 180 10 180 c "
      "15.523 180 20 184.477 20 190 c ";
  // The control points use 0.5523 of each radius by itself: 120 + 11.046 across and 140 + 5.523
  // up. The stroked half stays open, while a full circle gets an h.
  const std::string part = "120 150 m 131.046 150 140 145.523 140 140 c 140 134.477 131.046 130 120 130 c ";
  const cos::ObjectId page = write({circle, half, fill_only, empty}, 200, 200);
  EXPECT_EQ(lines(page), (std::vector<std::string>{
                             "1 0 0 rg " + round + "h f",
                             "q 0 0 1 RG 2 w " + round + "h S Q",
                             "q 0 0 0 RG 1 w [2 2] 0 d " + part + "S Q",
                             // A part is filled up to its chord.
                             "0 1 0 rg " + part + "h f",
                         }));
}

TEST_F(XfaContentPage, TextRunsInTheStandardFonts) {
  TextRun scaled = content_run("Name", 72, 100);
  // A scale other than 1 adds Tz, in percent, and a pair of q and Q around the text. Tz belongs to
  // the graphics state and outlives ET, so without Q it would squeeze the runs that follow.
  scaled.horizontal_scale = 0.8;
  TextRun almost = content_run("x", 0, 0);
  // So close to 1 that the run is written as unscaled. The 1.01 below is a real difference and
  // gives 101 Tz.
  almost.horizontal_scale = 1.0000005;
  TextRun wider = content_run("y", 0, 0);
  wider.horizontal_scale = 1.01;
  // Parentheses and the backslash have a meaning inside a PDF string and must be escaped for the
  // run to keep its text.
  TextRun times = content_run("a(b)\\", 1, 2, 9.5);
  times.family = Family::Serif;
  times.bold = true;
  times.color = {0.2, 0.4, 0.6};
  // An empty run is still written and still registers its font, which is why CoOb appears in the
  // resources.
  TextRun courier = content_run("", 0, 0);
  courier.family = Family::Fixed;
  courier.italic = true;

  const cos::ObjectId page = write({content_run("Name", 72, 100), scaled, almost, wider, times, courier});
  EXPECT_EQ(lines(page), (std::vector<std::string>{
                             "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 72 692 Tm (Name) Tj ET",
                             "q BT /Helv 10 Tf 0 0 0 rg 80 Tz 1 0 0 1 72 692 Tm (Name) Tj ET Q",
                             "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 0 792 Tm (x) Tj ET",
                             "q BT /Helv 10 Tf 0 0 0 rg 101 Tz 1 0 0 1 0 792 Tm (y) Tj ET Q",
                             "BT /TiBo 9.5 Tf 0.2 0.4 0.6 rg 1 0 0 1 1 790 Tm (a\\(b\\)\\\\) Tj ET",
                             "BT /CoOb 10 Tf 0 0 0 rg 1 0 0 1 0 792 Tm () Tj ET",
                         }));
  // One entry per face, in the byte order of the names.
  EXPECT_EQ(text_of(cos::Object::dictionary(*resource(page, "Font"))),
            "<</CoOb <</Type /Font/Subtype /Type1/BaseFont /Courier-Oblique/Encoding /WinAnsiEncoding>>"
            "/Helv <</Type /Font/Subtype /Type1/BaseFont /Helvetica/Encoding /WinAnsiEncoding>>"
            "/TiBo <</Type /Font/Subtype /Type1/BaseFont /Times-Bold/Encoding /WinAnsiEncoding>>>>");
  EXPECT_TRUE(context.warnings.empty());
}

// Text becomes WinAnsi bytes, one for each character. A character without one is replaced by a
// single question mark, however many bytes its UTF-8 form has.
TEST_F(XfaContentPage, CharactersTheFontsCannotDraw) {
  // The euro sign has a WinAnsi byte; U+4E2D has none and is noted once.
  const cos::ObjectId page = write({content_run("\xE2\x82\xAC \xE4\xB8\xAD", 0, 0), content_run("\xF0\x9F\x98\x80", 0, 0)});
  EXPECT_NE(content(page).find("Tm (\x80 ?) Tj"), std::string::npos);
  EXPECT_NE(content(page).find("Tm (?) Tj"), std::string::npos);
  // A further page through the same context has another such character. The list stays at one
  // notice, which names the first character found, so a long form does not repeat it.
  write({content_run("\xD0\x96", 0, 0)});
  EXPECT_EQ(context.warnings,
            (std::vector<std::string>{
                "some of the form's text has characters the standard fonts can't draw (the "
                "first is \"\xE4\xB8\xAD\" (U+4E2D)); they are shown as ? until VEXA can embed "
                "fonts for them"}));

  // A new context has not given the notice yet, so the check can see which character it names.
  PageWriteContext fresh(document);
  LayoutPage controls;
  // The length is passed because the text holds a NUL, at which a plain literal would end. The tab
  // comes first and yet the notice names the NUL, so a tab does not count as a character that
  // can't be drawn.
  controls.items.push_back(content_run(std::string("\t\0", 2), 0, 0));
  ASSERT_TRUE(write_page_content(fresh, controls, pages));
  ASSERT_EQ(fresh.warnings.size(), 1u);
  EXPECT_NE(fresh.warnings[0].find("(the first is \"\\0\" (U+0000))"), std::string::npos)
      << fresh.warnings[0];
}

// The parts of a group are written with their unturned page coordinates, and one matrix in front
// of them turns everything about the group's origin. The offsets of the matrix are chosen to leave
// that origin in place.
TEST_F(XfaContentPage, RotatedGroups) {
  layout::GroupItem half;
  half.items = {content_run("a", 10, 20), layout::FillItem{{0, 0, 1, 1}, {}}};
  half.origin_x = 10;
  half.origin_y = 20;
  // The origin is 10 80 on a page 100 high. Half a turn negates both coordinates, so the matrix
  // adds twice the origin, 20 160, and 10 80 maps to itself.
  half.turns = 2;
  layout::GroupItem quarter;
  quarter.origin_x = 100;
  quarter.origin_y = 200;
  // One quarter is anticlockwise. On the default page the origin is 100 592, which gives the
  // offsets 100 + 592 = 692 and 592 - 100 = 492.
  quarter.turns = 1;
  layout::GroupItem three = quarter;
  three.turns = 7;  // anything but 1 and 2 is three quarter turns
  const cos::ObjectId page = write({half}, 100, 100);
  EXPECT_EQ(lines(page), (std::vector<std::string>{
                             "q -1 0 0 -1 20 160 cm",
                             "BT /Helv 10 Tf 0 0 0 rg 1 0 0 1 10 80 Tm (a) Tj ET",
                             "0 0 0 rg 0 99 1 1 re f",
                             "Q",
                         }));
  // A group without items still writes its matrix between q and Q. The three quarter turns have
  // the offsets 100 - 592 = -492 and 592 + 100 = 692.
  EXPECT_EQ(content(write({quarter, three})), "q 0 1 -1 0 692 492 cm\nQ\nq 0 -1 1 0 -492 692 cm\nQ\n");
}

// Every kind of item on one page, saved and read back by qpdf.
TEST_F(XfaContentPage, PageOfEveryKindIsValidPdf) {
  images::JpegRecipe recipe;
  recipe.samples = images::ramp(8, 8, 3);
  layout::ImageItem jpeg{"image/jpeg",
                         std::make_shared<const std::vector<std::uint8_t>>(images::write_jpeg(recipe)),
                         {50, 60, 40, 30}};
  layout::FrameItem frame;
  frame.box = {20, 300, 200, 100};
  frame.radii = {10, 10, 10, 10};
  frame.inverted = {false, true, false, true};
  layout::GroupItem group;
  group.items = {content_run("turned", 300, 300)};
  group.origin_x = 300;
  group.origin_y = 300;
  layout::FieldItem field;
  // The field adds no operators to the page content; it shows up below as an annotation.
  field.name = "name";
  field.path = "form1[0].name[0]";
  field.box = {50, 500, 200, 20};
  const cos::ObjectId page =
      write({layout::FillItem{{0, 0, 612, 20}, {0.9, 0.9, 0.9}},
             layout::LineItem{10, 30, 200, 30, 1, {}, false}, frame, content_run("Hello (world)", 72, 100), jpeg,
             linked("site", 72, 200, "https://example.com/a"), field, group});

  std::vector<std::string> operators;
  // Parsing the content checks the operators and their order without fixing the numbers, which
  // other tests do.
  for (const content::Operation& op : content::parse(cos::as_bytes(content(page))).operations) {
    operators.push_back(op.op);
  }
  EXPECT_EQ(operators,
            (std::vector<std::string>{
                "rg", "re", "f",                                                               // fill
                "q",  "RG", "w",  "m",  "l",  "S",  "Q",                                       // line
                "q",  "RG", "w",  "m",  "c",  "l",  "c",  "l",  "c", "l", "c", "h", "S", "Q",  // frame
                "BT", "Tf", "rg", "Tm", "Tj", "ET",                                            // text
                "q",  "cm", "Do", "Q",                                                         // image
                "BT", "Tf", "rg", "Tm", "Tj", "ET",                                            // linked text
                "q",  "cm", "BT", "Tf", "rg", "Tm", "Tj", "ET", "Q",                           // group
            }));
  // One annotation comes from the linked run and the other from the field.
  EXPECT_EQ(annotations(page).size(), 2u);
  // The message is evaluated just when the check fails, and then the list has a first entry.
  EXPECT_TRUE(context.warnings.empty()) << context.warnings.front();

  // A reader reaches a page through Kids and Count of the tree, not through the page's own Parent
  // entry. The dictionary is changed as a copy and then stored again.
  cos::Dictionary tree = object_dict(pages);
  tree.set("Kids", cos::Object::array({cos::Object::reference(page)}));
  tree.set("Count", cos::Object::integer(1));
  set_object(document, pages.number, 0, cos::Object::dictionary(std::move(tree)));
  // Saving comes before the search for qpdf, so a machine without that tool still checks the
  // operators and the save before the rest is skipped.
  auto saved = cos::writer::save_full(document, cos::SaveOptions{});
  ASSERT_TRUE(saved);
  if (!::vexa::testing::have_tool("qpdf")) GTEST_SKIP() << "qpdf not on PATH";
  // The process id keeps test processes that run at the same time from writing to one file.
  const auto path =
      std::filesystem::temp_directory_path() / fmt::format("vexa-xfa-content-{}.pdf", ::getpid());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before qpdf opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  // The error output is joined to the normal one, so warnings can be searched for and are shown
  // when a check fails.
  const auto [status, output] =
      ::vexa::testing::run_command(fmt::format("qpdf --check '{}' 2>&1", path.string()));
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
  // A reader finds the escaped text as it was laid out.
  if (::vexa::testing::have_tool("pdftotext")) {
    const auto [text_status, text] =
        ::vexa::testing::run_command(fmt::format("pdftotext -q '{}' - 2>&1", path.string()));
    EXPECT_EQ(text_status, 0) << text;
    EXPECT_NE(text.find("Hello (world)"), std::string::npos) << text;
    EXPECT_NE(text.find("site"), std::string::npos) << text;
  }
  // The checks since the file was written are EXPECTs, which don't end the test, so the file is
  // removed also after a failure.
  std::filesystem::remove(path);
}

// ---- Images ----

std::shared_ptr<const std::vector<std::uint8_t>> shared(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

layout::ImageItem image_item(std::shared_ptr<const std::vector<std::uint8_t>> data, std::string type = "") {
  // The fixed box is 30 wide and 40 high at 10, 20. On a page 792 high its lower edge is 792 - 20
  // - 40 = 732, which gives the matrix seen in the tests.
  return {std::move(type), std::move(data), {10, 20, 30, 40}};
}

// A small picture with four different samples, so a wrong order or a lost row would show after
// decoding.
std::shared_ptr<const std::vector<std::uint8_t>> grey_png() {
  images::PngRecipe recipe;
  recipe.width = 2;
  recipe.height = 2;
  recipe.samples = {0, 50, 100, 150};
  return shared(images::write_png(recipe));
}

// A picture used several times is stored once. The key is the SHA-256 of its bytes, looked up in
// the context, so it does not matter whether the items share their buffer.
TEST_F(XfaContentPage, ImagesAreSharedByDigest) {
  const auto logo = grey_png();
  const cos::ObjectId first = write({image_item(logo), content_run("x", 0, 0), image_item(logo)});
  // The number in the name is the item's place on the page: the text between the two pictures
  // takes 1, so they are Im0 and Im2. Both names refer to one object.
  EXPECT_EQ(lines(first)[0], "q 30 0 0 40 10 732 cm /Im0 Do Q");
  EXPECT_EQ(lines(first)[2], "q 30 0 0 40 10 732 cm /Im2 Do Q");
  const cos::Dictionary* xobjects = resource(first, "XObject");
  ASSERT_NE(xobjects, nullptr);
  EXPECT_EQ(text_of(cos::Object::dictionary(*xobjects)),
            fmt::format("<</Im0 {0}/Im2 {0}>>", text_of(*xobjects->get("Im0"))));
  // The same bytes on later pages, under each page's own entry number.
  const cos::ObjectId second = write({content_run("y", 0, 0), image_item(shared(*logo))});
  const cos::ObjectId third = write({image_item(logo)});
  EXPECT_EQ(*resource(second, "XObject")->get("Im1"), *xobjects->get("Im0"));
  EXPECT_EQ(*resource(third, "XObject")->get("Im0"), *xobjects->get("Im0"));
  // Four uses on three pages, one of them through a copy of the bytes, have left a single XObject.
  EXPECT_EQ(image_count(), 1u);
  EXPECT_EQ(context.images.size(), 1u);

  // The digest is also written into the image dictionary, as lower case hex ahead of the usual
  // entries.
  std::string digest;
  for (std::uint8_t b : filters::sha256(*logo)) digest += fmt::format("{:02x}", b);
  const cos::Dictionary& image = object_dict(*xobjects->get("Im0")->as_reference());
  EXPECT_EQ(text_of(cos::Object::dictionary(image)),
            "<</SVXfaSHA256 (" + digest +
                ")/Type /XObject/Subtype /Image/BitsPerComponent 8/Width 2/Height 2/ColorSpace /DeviceGray"
                "/Filter /FlateDecode>>");
  auto samples =
      document.get_object(xobjects->get("Im0")->as_reference()->number, 0)->as_stream()->decode(1000);
  // The grey samples come back unchanged after the PNG was decoded and compressed again.
  EXPECT_EQ(*samples, (cos::Bytes{0, 50, 100, 150}));
}

// The record of images is checked before it is used and has an upper size.
TEST_F(XfaContentPage, StaleAndFullImageCaches) {
  const auto logo = grey_png();
  // A recorded id that no longer holds an image: a new XObject replaces it.
  const ImageDigest digest = filters::sha256(*logo);
  // Plants an entry for this picture's digest that points to an integer. Had the writer taken it
  // at its word, the page would draw an object that is not an image.
  context.images[digest] = {add_object(document, cos::Object::integer(3)), 0};
  write({image_item(logo)});
  EXPECT_EQ(image_count(), 1u);
  // The entry now leads to the new image, so later uses of the picture find it.
  EXPECT_TRUE(object_dict(context.images.at(digest)).get("Subtype")->is_name("Image"));

  // Once 1,000 images are recorded, other images are written at each use.
  PageWriteContext full(document);
  // Fills the record with made-up digests. The counter is spread over two bytes, since one byte
  // would repeat after 256 and the loop would never reach the limit: 999 is stored as 231 and 3.
  for (std::uint32_t i = 0; full.images.size() < kMaxRecordedImages; ++i) {
    ImageDigest d{};
    d[0] = static_cast<std::uint8_t>(i), d[1] = static_cast<std::uint8_t>(i >> 8);
    full.images.emplace(d, cos::ObjectId{1, 0});
  }
  LayoutPage twice;
  twice.items = {image_item(logo), image_item(logo)};
  ASSERT_TRUE(write_page_content(full, twice, pages));
  // One image is left from the first part. The two uses here add one each, because a full record
  // can't remember the first for the second.
  EXPECT_EQ(image_count(), 3u);
  EXPECT_EQ(full.images.size(), kMaxRecordedImages);
}

TEST_F(XfaContentPage, TransparentPngsGetASoftMask) {
  images::PngRecipe recipe;
  recipe.width = 2;
  recipe.height = 1;
  recipe.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  // Two pixels of red, green, blue and alpha. PDF keeps the opacity in an image of its own, so 40
  // and 80 go to the mask and the other six samples stay with the colours.
  recipe.samples = {10, 20, 30, 40, 50, 60, 70, 80};
  const cos::ObjectId page = write({image_item(shared(images::write_png(recipe)))});
  const cos::ObjectId image = *resource(page, "XObject")->get("Im0")->as_reference();
  const cos::Dictionary& dict = object_dict(image);
  EXPECT_TRUE(dict.get("ColorSpace")->is_name("DeviceRGB"));
  const cos::ObjectId mask = *dict.get("SMask")->as_reference();
  // The mask is added first, because the image's dictionary needs its number.
  EXPECT_LT(mask.number, image.number);
  // The mask carries no digest entry, unlike the image it belongs to.
  EXPECT_EQ(text_of(cos::Object::dictionary(object_dict(mask))),
            "<</Type /XObject/Subtype /Image/BitsPerComponent 8/Width 2/Height 1/ColorSpace /DeviceGray"
            "/Filter /FlateDecode>>");
  EXPECT_EQ(*document.get_object(mask.number, 0)->as_stream()->decode(100), (cos::Bytes{40, 80}));
  EXPECT_EQ(*document.get_object(image.number, 0)->as_stream()->decode(100),
            (cos::Bytes{10, 20, 30, 50, 60, 70}));
  // Just the picture itself is recorded; its mask is reached through it.
  EXPECT_EQ(context.images.size(), 1u);
}

// A JPEG is embedded byte for byte under DCTDecode, which readers decode themselves. The colour
// space has to be taken from the file, as the samples are never decoded here.
TEST_F(XfaContentPage, JpegsArePassedThrough) {
  struct Case {
    int components;
    bool adobe;
    std::string colour_space;
    bool decode;
  };
  // Four components with an Adobe marker hold inverted inks by that format's habit. The Decode
  // array of 1 0 pairs turns them back; without it the picture would show as a negative. Without
  // the marker the values are used as they are.
  const std::vector<Case> cases = {{4, true, "DeviceCMYK", true},
                                   {4, false, "DeviceCMYK", false},
                                   {1, false, "DeviceGray", false},
                                   {3, false, "DeviceRGB", false}};
  for (const Case& c : cases) {
    images::JpegRecipe recipe;
    recipe.components = c.components;
    recipe.adobe = c.adobe;
    recipe.samples = images::ramp(8, 8, c.components);
    const auto bytes = shared(images::write_jpeg(recipe));
    const cos::ObjectId page = write({image_item(bytes, "image/jpeg")});
    const cos::ObjectId id = *resource(page, "XObject")->get("Im0")->as_reference();
    const cos::Stream& stream = *document.get_object(id.number, 0)->as_stream();
    EXPECT_TRUE(stream.dict.get("ColorSpace")->is_name(c.colour_space)) << c.components;
    EXPECT_EQ(stream.dict.get("Decode") != nullptr, c.decode) << c.components;
    if (c.decode) {
      EXPECT_EQ(text_of(*stream.dict.get("Decode")), "[1 0 1 0 1 0 1 0]");
    }
    EXPECT_TRUE(stream.dict.get("Filter")->is_name("DCTDecode"));
    EXPECT_EQ(stream.data.bytes().size(), bytes->size());
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), stream.data.bytes().begin()));
  }
  // A two-component frame header (only the header is read) is RGB.
  const std::vector<std::uint8_t> two{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 4, 0, 5, 2, 0, 0, 0, 0};
  // The item names no type, so the format is recognised from the bytes alone.
  const cos::ObjectId page = write({image_item(shared(two))});
  EXPECT_TRUE(object_dict(*resource(page, "XObject")->get("Im0")->as_reference())
                  .get("ColorSpace")
                  ->is_name("DeviceRGB"));
  EXPECT_TRUE(context.warnings.empty());
}

TEST_F(XfaContentPage, PicturesThatCannotBeUsedAreLeftOut) {
  std::vector<std::uint8_t> broken_png = *grey_png();
  // What is left is enough to be recognised as a PNG but not to be decoded, so this picture takes
  // the path of a failed decoder and not that of an unknown format.
  broken_png.resize(40);
  // The items cover an unknown format without and with a declared type, a JPEG without readable
  // content, a cut PNG and an item without data. None of them may stop the page from being
  // written.
  const cos::ObjectId page = write({image_item(shared({'n', 'o', 'p', 'e'})),
                                    image_item(shared({0xFF, 0xD8, 0xFF, 0xD9, 0, 0}), "image/jpeg"),
                                    image_item(shared({'n', 'o', 'p', 'e'}), "image/x-thing"),
                                    image_item(shared(broken_png), "image/png"), image_item(nullptr)});
  EXPECT_EQ(content(page), "");
  // With no picture written, the page has no XObject resources at all, rather than an empty entry.
  EXPECT_EQ(resource(page, "XObject"), nullptr);
  EXPECT_EQ(image_count(), 0u);
  // Each picture left out has its own warning. The first and the last have the same text and both
  // are kept, unlike the notices for text and links, which are given once.
  ASSERT_EQ(context.warnings.size(), 5u);
  EXPECT_EQ(context.warnings[0], "a picture image is not a JPEG, PNG, GIF, BMP or TIFF and is left out");
  EXPECT_EQ(context.warnings[1], "a image/jpeg image is not a readable JPEG and is left out");
  EXPECT_EQ(context.warnings[2],
            "a image/x-thing image is not a JPEG, PNG, GIF, BMP or TIFF and is left out");
  EXPECT_TRUE(context.warnings[3].starts_with("an image could not be decoded and is left out: "))
      << context.warnings[3];
  EXPECT_EQ(context.warnings[4], "a picture image is not a JPEG, PNG, GIF, BMP or TIFF and is left out");
}

// ---- Links ----

TEST_F(XfaContentPage, LinksOfWebAndEmailAddresses) {
  // Spaces around an address are dropped. The scheme is recognised in any mix of cases, while the
  // address is written with the spelling it came with.
  const cos::ObjectId page = write({linked("site", 100, 700, "  https://example.com/path?q=1  "),
                                    content_run("x", 0, 0), linked("mail", 100, 600, "MailTo:someone@example.com"),
                                    content_run("x", 0, 0), linked("  web", 100, 500, "HTTP://[::1]:8080/")});
  const std::vector<cos::ObjectId> links = annotations(page);
  ASSERT_EQ(links.size(), 3u);
  // The width comes from the same font metrics as the text, so the link's box can be compared
  // exactly.
  const double width = fonts::standard_text_width(fonts::Standard14::Helvetica, "site", 10);
  cos::Dictionary first = *document.get_object(links[0].number, 0)->as_dictionary();
  // The baseline is at 792 - 700 = 92. The box reaches 0.2 of the size below it and 0.8 above,
  // which at size 10 gives 90 to 100.
  expect_near(numbers(*first.get("Rect")), {100, 90, 100 + width, 100});
  // Rect depends on the font's widths and was checked above; a null in its place lets the
  // remaining entries be compared as fixed text.
  first.set("Rect", cos::Object::null());
  EXPECT_EQ(text_of(cos::Object::dictionary(first)),
            fmt::format("<</Type /Annot/Subtype /Link/Rect null/P {} 0 R/F 4/Border [0 0 0]"
                        "/A <</S /URI/URI (https://example.com/path?q=1)>>>>",
                        page.number));
  EXPECT_EQ(text_of(*document.get_object(links[1].number, 0)->as_dictionary()->get("A")),
            "<</S /URI/URI (MailTo:someone@example.com)>>");
  // The leading spaces are not part of the link: 2 x 2.78.
  EXPECT_NEAR(numbers(*document.get_object(links[2].number, 0)->as_dictionary()->get("Rect"))[0], 105.56,
              1e-9);
  EXPECT_TRUE(context.warnings.empty());
}

TEST_F(XfaContentPage, OtherTargetsStayPlainText) {
  // Refused are addresses with other schemes, with no host or recipient after the scheme, with a
  // control character, or that are too long. The last one has 7 + 2,042 = 2,049 characters, one
  // over the limit.
  const std::vector<std::string> refused = {
      "mailto:",
      "http:example.com",
      "https://",
      "ftp://example.com",
      "javascript:alert(1)",
      "JavaScript://example.com/%0Aalert(1)",
      "http://\texample.com",
      "http://user@/path",
      "no scheme",
      "https:///path",
      "http://" + std::string(2'042, 'a'),
  };
  std::vector<Item> items;
  for (const std::string& target : refused) items.push_back(linked("text", 0, 100, target));
  const cos::ObjectId page = write(items);
  EXPECT_TRUE(annotations(page).empty());
  // Another refused link on a second page adds no second notice, since the context remembers that
  // it was given.
  write({linked("more", 0, 100, "javascript:void(0)")});
  EXPECT_EQ(context.warnings,
            (std::vector<std::string>{"a link in the form's text was left as plain text: VEXA makes "
                                      "links only of web (http, https) and email (mailto) "
                                      "addresses"}));
  // The text itself is still drawn.
  EXPECT_NE(content(page).find("(text) Tj"), std::string::npos);

  // 2,048 characters are taken; a run of spaces has no link and no notice.
  PageWriteContext fresh(document);
  LayoutPage edge;
  // This address has 7 + 2,041 = 2,048 characters, exactly the limit. The run of spaces has a
  // refused target, yet it has nothing to click on and so must not cause the notice.
  edge.items = {linked("text", 0, 100, "http://" + std::string(2'041, 'a')),
                linked("   ", 0, 200, "javascript:x")};
  auto id = write_page_content(fresh, edge, pages);
  ASSERT_TRUE(id);
  EXPECT_EQ(annotations(*id).size(), 1u);
  EXPECT_TRUE(fresh.warnings.empty());
}

// Layout may cut one link into several runs. A run widens the previous annotation when it has the
// same target and baseline and begins close to the end of the last run, so the reader gets one
// area to click.
TEST_F(XfaContentPage, RunsOfOneLinkShareAnAnnotation) {
  const std::string target = "https://example.com";
  const double a = fonts::standard_text_width(fonts::Standard14::Helvetica, "one", 10);
  // Begins exactly where the run after it begins and lies one point below the baseline, so it
  // counts as that run's underline and does not keep the two runs apart.
  layout::LineItem underline{100 + a + 3, 701, 150, 701, 1, {}, false};
  // Just short of the start of the run after it: not its underline.
  const double after_next = 400 + fonts::standard_text_width(fonts::Standard14::Helvetica, "next", 10) + 1;
  // Without this line the last run would be joined, as it starts one point after its neighbour
  // ends. The line starts 0.02 too far left to pass for an underline and so separates them.
  layout::LineItem off_by{after_next - 0.02, 721, after_next + 9, 721, 1, {}, false};
  const cos::ObjectId page = write({
      linked("one", 100, 700, target),
      underline,
      linked("two", 100 + a + 3, 700, target),  // joined
      linked("far", 400, 700, target),          // far on
      linked("next", 400, 720, target),         // another line
      off_by,
      linked("x", after_next, 720, target),
  });
  const std::vector<cos::ObjectId> links = annotations(page);
  // The first two runs share one annotation; the far run, the run on the other baseline and the
  // run after the stray line have their own.
  ASSERT_EQ(links.size(), 4u);
  const double b = fonts::standard_text_width(fonts::Standard14::Helvetica, "two", 10);
  // The box now runs from the start of the first run to the end of the second, with the gap of 3
  // included.
  expect_near(numbers(*document.get_object(links[0].number, 0)->as_dictionary()->get("Rect")),
              {100, 90, 100 + a + 3 + b, 100});
  // The widened annotation keeps its entries in order.
  std::vector<std::string> keys;
  const cos::ObjectPtr widened = document.get_object(links[0].number, 0);
  for (const auto& e : widened->as_dictionary()->entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Rect", "P", "F", "Border", "A"}));

  // The same target 11 points after the end of a run of size 10 is apart.
  const double far_start = 100 + a + 3 + b + 11;
  // The gap of 3 is bridged and the one of 11 is not, which leaves two annotations for three runs.
  const cos::ObjectId second =
      write({linked("one", 100, 700, target), linked("two", 100 + a + 3, 700, target),
             linked("far", far_start, 700, target)});
  EXPECT_EQ(annotations(second).size(), 2u);
}

TEST_F(XfaContentPage, LinksInsideRotatedGroups) {
  layout::GroupItem group;
  // Both runs have the same position and target, and still each gets its own annotation.
  group.items = {linked("ab", 100, 200, "https://example.com"),
                 linked("cd", 100, 200, "https://example.com")};
  group.origin_x = 100;
  group.origin_y = 200;
  // The matrix of a group acts on the page content alone. A link's Rect is in page coordinates, so
  // it has to be turned by the writer itself.
  group.turns = 1;
  const cos::ObjectId page = write({group});
  const std::vector<cos::ObjectId> links = annotations(page);
  ASSERT_EQ(links.size(), 2u);
  // The box 100..100+w by 590..600 turned a quarter about (100, 592).
  const double w = fonts::standard_text_width(fonts::Standard14::Helvetica, "ab", 10);
  // A quarter turn maps the height of the box onto x: 100 - (600 - 592) = 92 and 100 - (590 - 592)
  // = 102. The width goes up from 592. The corners are put in order again, with the lower left one
  // first.
  expect_near(numbers(*document.get_object(links[0].number, 0)->as_dictionary()->get("Rect")),
              {92, 592, 102, 592 + w});
}

}  // namespace
}  // namespace vexa::xfa
