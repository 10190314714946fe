// Added text boxes and pictures: their stored form read back, the layout of
// their text, the content they draw, adding, updating and deleting them,
// and locating them in the page content.
#include "edit/added/added_items.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/added/added_content.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_layout.hpp"
#include "edit/added/added_locate.hpp"
#include "edit/marks/place.hpp"
#include "edit/objects/selection_read.hpp"
#include "edit_test_support.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// Objects 3 and 5 are fixed numbers that the helpers rely on: contents_of reads the page through
// kPage and image_item points at kImage, so a document built for them has to put its page and
// image there.
constexpr cos::ObjectId kPage{3, 0};
constexpr cos::ObjectId kImage{5, 0};

// One Letter page (3 0 R) drawing a blue square from stream 4 0 R, with a
// 2 × 2 RGB image 5 0 R in the document; `page_extra` goes into the page.
cos::Document letter_page(std::string_view page_extra = "") {
  // The page names stream 4 0 R before that object exists; the stream and the image are set right
  // after the text objects are parsed.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] {} >>",
                      page_extra)},
  });
  doc.set_object(4, 0, stream_of("<< >>", "0 0 1 rg 10 10 50 50 re f"));
  // Twelve bytes are exactly one 2 × 2 picture: 2 × 2 pixels × 3 RGB components × 8 bits. A change
  // to the width, height or colour space needs a new data length too.
  doc.set_object(5, 0,
                 stream_of("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 >>",
                           std::string(12, '\x80')));
  return doc;
}

// Gives a stream's decoded data as text. A value that is no stream, or one that fails to decode,
// yields a marker text instead, so a comparison fails with something readable in the message.
std::string decoded(const cos::Document& doc, const Object& value) {
  const auto object = doc.resolve(value);
  if (!object->as_stream()) return "<not a stream>";
  auto data = object->as_stream()->decode(1 << 24);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

// Gives the page's content entries in order as the page holds them now, so it can be called again
// after an edit. An absent /Contents gives an empty list, and a reference to an array gives the
// array's entries. A single stream is returned as the unresolved value, which keeps its reference
// for callers such as mark_of_stream.
std::vector<Object> contents_of(const cos::Document& doc) {
  const auto page = doc.get_object(kPage.number, kPage.generation);
  const auto* contents = page->as_dictionary()->get("Contents");
  if (contents == nullptr) return {};
  const auto resolved = doc.resolve(*contents);
  if (const auto* array = resolved->as_array()) return *array;
  return {*contents};
}

// Fills just the body of the item; the page is passed separately to the adding and updating calls.
// The default box is 200 wide with its top edge at 700, which is where the expected baselines are
// counted from.
AddedItem text_item(std::string text, std::array<double, 4> rect = {100, 600, 300, 700}, double size = 12) {
  AddedText body;
  body.text = std::move(text);
  body.rect = rect;
  body.size = size;
  return AddedItem{0, {}, body};
}

// The picture refers to kImage, so the item can be added only to a document that has an image as
// object 5, as letter_page does. The default box is 100 × 50.
AddedItem image_item(std::array<double, 4> rect = {100, 100, 200, 150}) {
  AddedImage body;
  body.rect = rect;
  body.image = kImage;
  return AddedItem{0, {}, body};
}

// ---- Listing ----------------------------------------------------------------

// A page whose /Contents holds one item stream 10 0 R with this SVAdded
// value text and the page's extra keys.
AddedListing listing_of(std::string_view parameters, std::string_view page_extra = "") {
  // Here /Contents is a single reference and not an array, so the listing is also exercised on
  // that form. Object 6 is a rectangle for the case that gives /Rect by reference.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 10 0 R {} >>",
                      page_extra)},
      {5, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>"},
      {6, "[1 2 3 4]"},
  });
  doc.set_object(
      10, 0, stream_of(fmt::format("<< /SVMark /Added /SVAdded {} >>", parameters), "q 1 0 0 1 0 0 cm Q"));
  return list_added_items(doc);
}

// Checks which damaged parameters still count as an item. An item that can't be used is left out
// of the listing without an error, so each case looks only at whether one item or none comes back.
TEST(AddedListing, ReadsTheStoredFormLeniently) {
  struct Case {
    std::string parameters;
    bool listed;
    std::string page_extra = "";
  };
  // A /Rect needs four numbers once other entries are skipped: [0 0 10 (x) 20] still has 0 0 10
  // 20, while three or five numbers drop the item. /Kind must be a known name, not a string, and
  // /Image must be a reference, not a direct dictionary. A referenced /Rect is followed.
  const std::vector<Case> cases = {
      {"<< /Kind /Image /Image 5 0 R /Rect [0 0 10 (x) 20] >>", true},
      {"<< /Kind /Image /Image 5 0 R /Rect [0 0 10] >>", false},
      {"<< /Kind /Image /Image 5 0 R /Rect [0 0 10 20 30] >>", false},
      {"<< /Kind /Picture /Image 5 0 R /Rect [0 0 10 20] >>", false},
      {"<< /Kind (Text) /Rect [0 0 10 20] >>", false},
      {"<< /Image 5 0 R /Rect [0 0 10 20] >>", false},
      {"<< /Kind /Image /Image << /Subtype /Image >> /Rect [0 0 10 20] >>", false},
      {"<< /Kind /Text /Rect 6 0 R >>", true},
      {"(not a dictionary)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing_of(c.parameters, c.page_extra).items.size(), c.listed ? 1u : 0u) << c.parameters;
  }
}

// A setting with an unusable value falls back to its default and leaves the item listed, unlike a
// bad /Rect or /Kind.
TEST(AddedListing, ReadsImageSettings) {
  struct Case {
    std::string extra;
    std::uint8_t quarter_turns;
    bool flip_h;
    std::array<double, 4> crop;
  };
  // /Rotate is reduced to quarter turns from 0 to 3: 450 is 360 + 90 and gives 1, -90 is the same
  // as 270 and gives 3. An angle that is no multiple of 90 gives 0, though a real such as 180.0 is
  // accepted. /FlipH must be a boolean, so 1 doesn't count, and a crop of three numbers is dropped
  // whole.
  const std::vector<Case> cases = {
      {"/Rotate 450", 1, false, {0, 0, 0, 0}},
      {"/Rotate -90", 3, false, {0, 0, 0, 0}},
      {"/Rotate 45", 0, false, {0, 0, 0, 0}},
      {"/Rotate 180.0", 2, false, {0, 0, 0, 0}},
      {"/Rotate 90.5", 0, false, {0, 0, 0, 0}},
      {"/FlipH true /Crop [0.1 0.2 0.3 0.4]", 0, true, {0.1, 0.2, 0.3, 0.4}},
      {"/FlipH 1 /Crop [0.1 0.2 0.3]", 0, false, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto listing =
        listing_of(fmt::format("<< /Kind /Image /Image 5 0 R /Rect [1 2 3 4] {} >>", c.extra));
    // Stops the test here on a wrong count, because the next lines read the first item.
    ASSERT_EQ(listing.items.size(), 1u) << c.extra;
    const auto& image = std::get<AddedImage>(listing.items[0].body);
    EXPECT_EQ(image.quarter_turns, c.quarter_turns) << c.extra;
    EXPECT_EQ(image.flip_h, c.flip_h) << c.extra;
    EXPECT_EQ(image.crop, c.crop) << c.extra;
    EXPECT_EQ(image.image, kImage);
    EXPECT_EQ(listing.items[0].id, (cos::ObjectId{10, 0}));
  }
}

TEST(AddedListing, ReadsTextSettings) {
  // Reads one text item with the given extra keys. The ASSERT macros can't be used in a lambda
  // that returns a value, so a missing item is reported by EXPECT and replaced with a default
  // body.
  const auto read = [](std::string_view extra, std::string_view page_extra = "") {
    const auto listing =
        listing_of(fmt::format("<< /Kind /Text /Rect [10 20 110 70] {} >>", extra), page_extra);
    EXPECT_EQ(listing.items.size(), 1u) << extra;
    return listing.items.empty() ? AddedText{} : std::get<AddedText>(listing.items[0].body);
  };
  const auto defaults = read("");
  EXPECT_EQ(defaults.family, FontFamily::Helvetica);
  EXPECT_EQ(defaults.size, 12);
  EXPECT_EQ(defaults.color, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(defaults.text, "");

  // Numbers are collected past the entry (x), giving 1, 0.5 and 2. The 2 is kept as stored;
  // limiting colours to 0 to 1 happens when the text is drawn. /Text starts with the FEFF mark, so
  // its bytes are read as UTF-16BE: 05E9 and 05DC.
  const auto styled = read("/Font /Times-BoldItalic /Color [1 0.5 (x) 2] /Text <FEFF05E905DC> /Size 9");
  EXPECT_EQ(styled.family, FontFamily::Times);
  EXPECT_TRUE(styled.bold);
  EXPECT_TRUE(styled.italic);
  EXPECT_EQ(styled.color, (std::array<double, 3>{1, 0.5, 2}));
  EXPECT_EQ(styled.text, "\u05E9\u05DC");
  EXPECT_EQ(styled.size, 9);
  EXPECT_EQ(read("/Font /Courier-Oblique").family, FontFamily::Courier);
  EXPECT_TRUE(read("/Font /Courier-Oblique").italic);

  // Wrong types and numbers too large for a finite double fall back to the defaults, 12 for the
  // size and 0 for the spacing.
  EXPECT_EQ(read("/Size (big) /CharSpacing 1e999").size, 12);
  EXPECT_EQ(read("/Size (big) /CharSpacing 1e999").char_spacing, 0);
  // Alignments run from 0 to 3, and a value outside that range becomes 0. A whole real such as 2.0
  // is accepted.
  EXPECT_EQ(read("/Align 7").align, 0);
  EXPECT_EQ(read("/Align -1").align, 0);
  EXPECT_EQ(read("/Align 2.0").align, 2);

  // /Aligns has one entry per paragraph, and 255 means that the paragraph follows /Align. With
  // /Align 1 the entries 1, null and 1 become 255, while 7 is out of range, becomes 0 and so
  // differs from the box. With two paragraphs the list is cut to [1 null]; nothing differs any
  // more and the result is empty.
  const std::string four_lines = "/Text (a\\nb\\nc\\nd) /Align 1 /Aligns [1 null 1 7]";
  EXPECT_EQ(read(four_lines).aligns, (std::vector<std::uint8_t>{255, 255, 255, 0}));
  EXPECT_TRUE(read("/Text (a\\nb) /Align 1 /Aligns [1 null 1 7]").aligns.empty());
  EXPECT_EQ(read("/Text (a\\nb) /Aligns [/Left 2.0]").aligns, (std::vector<std::uint8_t>{255, 2}));

  // Lengths are stored in the units of the page at the time of writing. An item written at 2 units
  // and read on a page with the default of 1 is halved: x 110 becomes 55 and size 10 becomes 5. If
  // the page has /UserUnit 2 as well, nothing changes, and a stored unit of 0.5 is ignored.
  const auto halved = read("/UserUnit 2 /Size 10 /CharSpacing 4");
  EXPECT_EQ(halved.rect, (std::array<double, 4>{5, 10, 55, 35}));
  EXPECT_EQ(halved.size, 5);
  EXPECT_EQ(halved.char_spacing, 2);
  EXPECT_EQ(read("/UserUnit 2", "/UserUnit 2").rect, (std::array<double, 4>{10, 20, 110, 70}));
  EXPECT_EQ(read("/UserUnit 0.5").rect, (std::array<double, 4>{10, 20, 110, 70}));
}

// A font program that can't be read costs the item only its font: the text box is still listed,
// with a null font_file.
TEST(AddedListing, UnusableFontProgramIsDropped) {
  cos::Document doc = letter_page();
  doc.set_object(7, 0, stream_of("<< >>", "not a font program"));
  doc.set_object(
      10, 0,
      stream_of("<< /SVMark /Added /SVAdded << /Kind /Text /Rect [0 0 10 10] /FontFile 7 0 R >> >>", ""));
  cos::Object page = *doc.get_object(3, 0);
  page.as_dictionary()->set("Contents", objects::parse("[4 0 R 10 0 R]"));
  doc.set_object(3, 0, page);
  const auto items = added_items(doc);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<AddedText>(items[0].body).font_file, nullptr);
}

// Stream 11 is used by both pages and is listed once for each, while the watermark found in two
// streams is reported as one mark. The added items themselves don't appear among the marks.
TEST(AddedListing, MarksInFirstSeenOrderAndDirectStreamsAreNoItems) {
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents [10 0 R 11 0 R 12 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents [13 0 R 11 0 R] >>"},
  });
  doc.set_object(10, 0, stream_of("<< /SVMark /Watermark >>", ""));
  doc.set_object(11, 0, stream_of("<< /SVMark /Added /SVAdded << /Kind /Text /Rect [0 0 1 1] >> >>", ""));
  doc.set_object(12, 0, stream_of("<< /SVMark /Watermark >>", ""));
  doc.set_object(13, 0, stream_of("<< /SVMark /Background >>", ""));
  const auto listing = list_added_items(doc);
  EXPECT_EQ(listing.marks, (std::vector<MarkKind>{MarkKind::Watermark, MarkKind::Background}));
  ASSERT_EQ(listing.items.size(), 2u);
  EXPECT_EQ(listing.items[1].page, 1u);

  // Page and item indexes count from zero but the message counts from one, so (3, 2) reads as page
  // 4 and item 3. A page that doesn't exist gives the same message as an item that doesn't exist.
  const auto missing = added_item_at(doc, 3, 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "page 4 has no added item 3");
  // The item index is counted within the page: index 0 on page 1 is the second entry of the whole
  // listing.
  EXPECT_EQ(added_item_at(doc, 1, 0)->page, 1u);

  // An item is identified by the object id of its stream. A stream held directly in the page
  // dictionary has no id, so it isn't listed even though its marks are complete.
  cos::Document direct = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
  });
  cos::Dictionary page = objects::parse_dict("<< /Type /Page /Parent 2 0 R >>");
  page.set("Contents", stream_of("<< /SVMark /Added /SVAdded << /Kind /Text /Rect [0 0 1 1] >> >>", ""));
  direct.set_object(3, 0, Object::dictionary(page));
  EXPECT_TRUE(added_items(direct).empty());
}

// ---- Layout -----------------------------------------------------------------

TEST(AddedLayout, BreaksLinesToTheBoxWidth) {
  // Helvetica 10: "aaaa" is 22.24 wide, a space 2.78.
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
    std::vector<std::size_t> paragraphs;
  };
  // At size 10 the first text needs 22.24 + 2.78 + 22.24 = 47.26, so it fits that width exactly
  // and breaks at 47.25. Sixteen letters (88.96) in a box of 30 stay whole, since a Latin word
  // isn't split. Double spaces inside a line are kept, a final newline opens an empty paragraph,
  // and empty text still gives one line. "i i" needs 7.22 and fits because a width of 1 is raised
  // to the font size, 10.
  const std::vector<Case> cases = {
      {"aaaa aaaa", 47.26, {"aaaa aaaa"}, {0, 0}},
      {"aaaa aaaa", 47.25, {"aaaa", "aaaa"}, {0, 0}},
      {"aaaaaaaaaaaaaaaa aa", 30, {"aaaaaaaaaaaaaaaa", "aa"}, {0, 0}},
      {"aa  aa", 100, {"aa  aa"}, {0}},
      {"aa\n", 100, {"aa", ""}, {0, 1}},
      {"", 100, {""}, {0}},
      // A box narrower than the font size still takes lines that wide.
      {"i i", 1, {"i i"}, {0}},
  };
  for (const auto& c : cases) {
    AddedText text;
    text.text = c.text;
    text.size = 10;
    // The box is 10 high in every case, yet some cases expect two lines: the height puts no limit
    // on the layout.
    text.rect = {0, 0, c.width, 10};
    const auto lines = layout_added_text(text);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      texts.push_back(lines[i].text);
      EXPECT_EQ(lines[i].paragraph, c.paragraphs[i]) << c.text;
      EXPECT_FALSE(lines[i].rtl);
    }
    EXPECT_EQ(texts, c.lines) << c.text << " in " << c.width;
  }
}

// Digits, spaces and brackets have no strong direction. The first text therefore takes its
// direction from the Hebrew letter after "12 (", and the second from its "a", whatever follows.
// The width of 500 keeps each text on one line.
TEST(AddedLayout, ParagraphDirectionFollowsTheFirstStrongCharacter) {
  AddedText text;
  text.size = 10;
  text.rect = {0, 0, 500, 10};
  text.text = "12 (\u05E9\u05DC\u05D5\u05DD) abc";
  EXPECT_TRUE(layout_added_text(text).at(0).rtl);
  text.text = "abc \u05E9\u05DC\u05D5\u05DD";
  EXPECT_FALSE(layout_added_text(text).at(0).rtl);
}

// Thai is written without spaces between words, so a long run has to be broken inside the text.
// The test needs the built-in Thai face and is skipped in a build without it.
TEST(AddedLayout, ThaiBreaksBetweenClustersWithinTheLimit) {
  if (!fonts::builtin_glyph(fonts::ComplexFace::Thai, U'\u0E01'))
    GTEST_SKIP() << "no Thai face in this build";
  AddedText text;
  text.size = 10;
  text.rect = {0, 0, 40, 10};
  text.text = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A\u0E17\u0E38\u0E01\u0E04\u0E19";
  const auto lines = layout_added_text(text);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const auto& line : lines) {
    joined += line.text;
    // The small allowance covers rounding in the summed widths, so a line that fills the box
    // exactly doesn't fail.
    EXPECT_LE(added_text_width(text, line.text, false), 40 + 1e-9) << line.text;
  }
  // The joined lines must equal the text: a break may neither drop a character nor insert a hyphen
  // or a space.
  EXPECT_EQ(joined, text.text);
}

// ---- Content ----------------------------------------------------------------

std::string content_of(cos::Document& doc, const AddedItem& item, const cos::Dictionary& fonts = {}) {
  // Draws with the identity placement, so the numbers in the expected content are the box
  // coordinates themselves. On failure the error text is reported and an empty string returned,
  // which then fails the caller's comparison.
  auto written = write_added_content(doc, item, {1, 0, 0, 1, 0, 0}, fonts, false);
  EXPECT_TRUE(written) << (written ? "" : written.error().fmt());
  return written ? std::string(written->content.begin(), written->content.end()) : "";
}

TEST(AddedContent, DrawsImagesThroughTheirCropFlipAndTurns) {
  struct Case {
    std::array<double, 4> crop;
    std::uint8_t turns;
    bool flip_h;
    std::string body;
  };
  // The unit square of the image is mapped onto the 100 × 50 box, behind a clip to that box
  // because a cropped image reaches past it. Left and right crops may take 0.95 together: 0.6 +
  // 0.6 is scaled to 0.475 each, 0.05 stays visible, the drawn width is 100 / 0.05 = 2000 and the
  // shift -0.475 × 2000 = -950. In the last case 0.5 + 0.45 just reaches the limit, and the crop
  // of -1 counts as 0.
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, 1, false, "0 0 100 50 re W n 0 50 -100 0 100 0 cm /SVImg5 Do\n"},
      {{0, 0, 0, 0}, 0, true, "0 0 100 50 re W n -100 0 0 50 100 0 cm /SVImg5 Do\n"},
      // 0.6 + 0.6 becomes 0.475 + 0.475: the kept tenth fills the box.
      {{0.6, 0, 0.6, 0}, 0, false, "0 0 100 50 re W n 2000 0 0 50 -950 0 cm /SVImg5 Do\n"},
      {{0.5, -1, 0.45, 0}, 0, false, "0 0 100 50 re W n 2000 0 0 50 -1000 0 cm /SVImg5 Do\n"},
  };
  for (const auto& c : cases) {
    cos::Document doc = letter_page();
    auto item = image_item({0, 0, 100, 50});
    auto& image = std::get<AddedImage>(item.body);
    image.crop = c.crop;
    image.quarter_turns = c.turns;
    image.flip_h = c.flip_h;
    EXPECT_EQ(content_of(doc, item), "q 1 0 0 1 0 0 cm\n" + c.body + "Q\n");
  }
  cos::Document doc = letter_page();
  auto not_image = image_item();
  // Object 4 is the page's own content stream. It exists and is a stream, but it isn't an image,
  // so drawing is refused.
  std::get<AddedImage>(not_image.body).image = {4, 0};
  EXPECT_EQ(write_added_content(doc, not_image, {1, 0, 0, 1, 0, 0}, {}, false).error().fmt(), "not an image");
}

// Follows one text box through breaking, alignment and colour limits down to the exact operators.
TEST(AddedContent, WritesTextLinesAlignedAndJustified) {
  cos::Document doc = letter_page();
  // Three words would already pass the width of 40, so the first paragraph breaks into two lines
  // of two words. Baselines start at 688.6, which is 11.4 below the top, and go down by 1.2 × 12 =
  // 14.4 for each line.
  auto item = text_item("aa aa aa aa\nbb", {0, 600, 40, 700}, 12);
  auto& text = std::get<AddedText>(item.body);
  text.align = 3;
  // 255 leaves the first paragraph to the box's alignment 3, justified; the second is set to 2,
  // right. "bb" is 13.344 wide, so it starts at 40 - 13.344 = 26.656.
  text.aligns = {255, 2};
  // Components outside 0 to 1 are limited when drawn: 1.5 becomes 1 and -0.2 becomes 0.
  text.color = {1.5, -0.2, 0.5};
  const auto content = content_of(doc, item);
  // "aa aa" is 30.024 wide at 12 points: the first line is stretched by
  // one word space of 9.976, the paragraph's last line is not.
  EXPECT_EQ(content,
            "q 1 0 0 1 0 0 cm\nBT /SVFHelvetica 12 Tf 1 0 0.5 rg\n"
            "1 0 0 1 0 688.6 Tm 9.976 Tw (aa aa) Tj\n"
            "1 0 0 1 0 674.2 Tm 0 Tw (aa aa) Tj\n"
            "1 0 0 1 26.656 659.8 Tm 0 Tw (bb) Tj\nET\nQ\n");
}

TEST(AddedContent, StandardFontEncodingAndSpacing) {
  struct Case {
    FontFamily family;
    std::string text;
    double char_spacing;
    bool encoding;
    std::string show;
  };
  // Characters are written as single bytes, é as E9. One with no such byte is drawn as a question
  // mark here; refusing such text is the task of the check made when an item is added, tested
  // further down.
  const std::vector<Case> cases = {
      {FontFamily::Courier, "plain", 0, false, "(plain) Tj"},
      {FontFamily::Helvetica, "plain", 0, true, "(plain) Tj"},
      {FontFamily::Courier, "caf\u00E9", 0, true, "(caf\xE9) Tj"},
      {FontFamily::Times, "a\u0416b", 1.5, true, "(a?b) Tj"},
  };
  for (const auto& c : cases) {
    cos::Document doc = letter_page();
    auto item = text_item(c.text);
    std::get<AddedText>(item.body).family = c.family;
    std::get<AddedText>(item.body).char_spacing = c.char_spacing;
    auto written = write_added_content(doc, item, {1, 0, 0, 1, 0, 0}, {}, false);
    ASSERT_TRUE(written);
    const std::string content(written->content.begin(), written->content.end());
    EXPECT_NE(content.find(c.show), std::string::npos) << content;
    // The character spacing operator is written only when the spacing isn't zero, so both
    // directions are checked.
    EXPECT_EQ(content.find(" Tc\n") != std::string::npos, c.char_spacing != 0) << content;
    const auto* fonts = written->resources.get("Font")->as_dictionary();
    // The single font entry is read by position, which keeps the test free of the resource name of
    // each family.
    ASSERT_EQ(fonts->size(), 1u);
    EXPECT_EQ(fonts->value_at(0).as_dictionary()->contains("Encoding"), c.encoding) << c.text;
  }
}

// ---- Adding, updating, deleting -------------------------------------------

cos::Document reopened(const cos::Document& doc) {
  // A full save and a fresh parse leave only what was really written to the file. Object numbers
  // may differ afterwards, so ids from the old document must not be used on the new one.
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  auto opened = cos::Document::open(cos::ByteBuffer::make(bytes->begin(), bytes->end()));
  EXPECT_TRUE(opened);
  return std::move(*opened);
}

// Some settings are meant to come back in a tidier form, so the expected values are adjusted below
// and not simply compared with the request.
TEST(AddedEdit, ItemsReadBackAfterSavingAsTheyWereAdded) {
  cos::Document doc = letter_page("/UserUnit 2");
  // The box is given with its x and y corners swapped; both items must come back with the smaller
  // coordinates first.
  auto text = text_item("first line\nsecond \u00E9 line", {300, 700, 100, 650}, 10);
  auto& body = std::get<AddedText>(text.body);
  body.family = FontFamily::Times;
  body.italic = true;
  body.color = {0.2, 0.4, 0.6};
  body.align = 1;
  body.aligns = {1, 2};
  body.char_spacing = 0.5;
  auto image = image_item({100, 700, 50, 650});
  auto& picture = std::get<AddedImage>(image.body);
  picture.quarter_turns = 3;
  picture.flip_v = true;
  picture.crop = {0.1, 0, 0.2, 0};

  ASSERT_EQ(add_item_indexed(doc, 0, text), 0u);
  ASSERT_EQ(add_item_indexed(doc, 0, image), 1u);
  const auto saved = reopened(doc);
  const auto items = added_items(saved);
  ASSERT_EQ(items.size(), 2u);

  // A text box keeps its top edge and width, but its height becomes that of its lines: 2 × 1.2 ×
  // 10 = 24 below 700. The first paragraph's alignment 1 equals the box's and returns as 255.
  auto expected_text = body;
  expected_text.rect = {100, 700 - 1.2 * 10 * 2, 300, 700};  // two lines from the top
  expected_text.aligns = {255, 2};
  EXPECT_EQ(std::get<AddedText>(items[0].body), expected_text);
  // An image keeps its full box; only the order of the corners changes.
  auto expected_image = picture;
  expected_image.rect = {50, 650, 100, 700};
  expected_image.image = std::get<AddedImage>(items[1].body).image;  // renumbered by the save
  EXPECT_EQ(std::get<AddedImage>(items[1].body), expected_image);

  // The image got a new number, so this makes sure that the stored reference was rewritten along
  // with it and still leads to an image.
  EXPECT_EQ(saved.resolve(Object::reference(expected_image.image))->as_stream()->dict.get_name("Subtype"),
            "Image");
  const auto stream = saved.resolve(Object::reference(items[0].id));
  ASSERT_TRUE(stream->as_stream());
  const auto* parameters = stream->as_stream()->dict.get(kAddedKey);
  ASSERT_TRUE(parameters && parameters->as_dictionary());
  // The page's unit is stored with the item. This is what lets the listing rescale the item if the
  // page's /UserUnit differs later.
  EXPECT_EQ(parameters->as_dictionary()->get("UserUnit")->as_number(), 2.0);
}

// Every refused request must fail before anything is written, which is checked by comparing the
// document with a snapshot taken just before the call.
TEST(AddedEdit, RefusalsLeaveTheDocumentUnchanged) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    AddedItem request;
    std::string message;
  };
  auto sized = [](double size) {
    auto item = text_item("x");
    std::get<AddedText>(item.body).size = size;
    return item;
  };
  auto spaced = [](double spacing) {
    auto item = text_item("x");
    std::get<AddedText>(item.body).char_spacing = spacing;
    return item;
  };
  const std::string spacing_message = "the character spacing must be between -500 and 500 points";
  // NaN is tested for the position and the spacing because it is neither below nor above a limit,
  // so a check has to reject it explicitly or be written to accept only values in range. Text of
  // spaces and newlines counts as empty. A carriage return isn't taken as a line break but as a
  // character that can't be drawn.
  const std::vector<Case> cases = {
      {text_item("x", {0, 0, nan, 10}), "invalid position"},
      {image_item({0, 0, 0.5, 200}), "the image is too small"},
      {text_item(" \n \n"), "type some text first"},
      {sized(0.5), "the font size must be between 1 and 500 points"},
      {sized(500.5), "the font size must be between 1 and 500 points"},
      {spaced(-500.01), spacing_message},
      {spaced(nan), spacing_message},
      {text_item("x", {0, 0, 0.5, 500}), "the text box is too narrow"},
      {text_item("a\r\nb"),
       "the standard fonts can't draw \"\\r\" (U+000D); only Western European characters can be added as "
       "text for "
       "now"},
      {text_item("\u041F\u0440\u0438"),
       "the standard fonts can't draw \"\u041F\" (U+041F); only Western European characters can be added as "
       "text "
       "for now"},
  };
  for (const auto& c : cases) {
    cos::Document doc = letter_page();
    const auto before = doc.snapshot();
    const auto added = add_item_indexed(doc, 0, c.request);
    ASSERT_FALSE(added) << c.message;
    EXPECT_EQ(added.error().fmt(), c.message);
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.message;
  }
  cos::Document doc = letter_page();
  EXPECT_EQ(add_item_indexed(doc, 2, text_item("x")).error(), Error::page_does_not_exist(2));
  // The limit itself is allowed: -500 passes where -500.01 was refused. A tab is accepted too,
  // unlike the carriage return.
  EXPECT_TRUE(add_item_indexed(doc, 0, spaced(-500)));
  EXPECT_TRUE(add_item_indexed(doc, 0, text_item("tab\there")));

  // The two adds above changed the document, so the snapshot is taken anew. Both items on the page
  // are texts, which is why replacing index 0 with an image is refused.
  const auto before = doc.snapshot();
  EXPECT_EQ(update_added_item(doc, 0, 0, image_item()).error().fmt(),
            "an item can't change between text and image");
  EXPECT_EQ(update_added_item(doc, 0, 5, text_item("y")).error().fmt(), "page 1 has no added item 6");
  EXPECT_EQ(delete_added_item(doc, 1, 0).error().fmt(), "page 2 has no added item 1");
  auto missing_image = image_item();
  // An id with no object behind it gives the same message as an object of the wrong kind.
  std::get<AddedImage>(missing_image.body).image = {99, 0};
  EXPECT_EQ(add_item_indexed(doc, 0, missing_image).error().fmt(), "not an image");
  EXPECT_TRUE(doc.matches_snapshot(before));
}

// Runs the whole life of three items and demands that, once the last is gone, the page's own
// streams and its rendered pixels equal those from before the first add.
TEST(AddedEdit, AddUpdateDeleteLeavesThePageAsItWas) {
  cos::Document doc = letter_page();
  const auto original = testing_render::render_page(doc);
  // Collects the decoded data of the streams that carry no mark. Data is compared and not object
  // ids, so the page's streams may be rewritten but nothing unmarked may be left behind.
  const auto own_streams = [](const cos::Document& d) {
    std::vector<std::string> datas;
    for (const auto& entry : contents_of(d)) {
      if (!place::mark_of_stream(d, entry)) datas.push_back(decoded(d, entry));
    }
    return datas;
  };
  const auto before = own_streams(doc);

  ASSERT_EQ(add_item_indexed(doc, 0, text_item("one")), 0u);
  ASSERT_EQ(add_item_indexed(doc, 0, image_item()), 1u);
  ASSERT_EQ(add_item_indexed(doc, 0, text_item("three")), 2u);
  const auto ids_before = added_items(doc);
  EXPECT_NE(testing_render::render_page(doc).pixels, original.pixels);

  // The new text, box and size replace the old ones in the same stream, so the item keeps its id
  // and its place in the drawing order.
  ASSERT_TRUE(update_added_item(doc, 0, 0, text_item("changed", {50, 500, 250, 600}, 20)));
  const auto updated = added_items(doc);
  ASSERT_EQ(updated.size(), 3u);
  EXPECT_EQ(updated[0].id, ids_before[0].id);  // same stream, same place
  EXPECT_EQ(std::get<AddedText>(updated[0].body).text, "changed");

  ASSERT_TRUE(delete_added_item(doc, 0, 1));
  const auto after_delete = added_items(doc);
  ASSERT_EQ(after_delete.size(), 2u);
  EXPECT_EQ(after_delete[1].id, ids_before[2].id);  // the third item is now index 1
  // Indexes close up after a deletion. With the middle item gone, index 1 is the former third
  // item, and index 0 has to be deleted after it.
  ASSERT_TRUE(delete_added_item(doc, 0, 1));
  ASSERT_TRUE(delete_added_item(doc, 0, 0));

  EXPECT_TRUE(added_items(doc).empty());
  EXPECT_EQ(own_streams(doc), before);
  EXPECT_EQ(testing_render::render_page(doc).pixels, original.pixels);
}

// ---- Locating ---------------------------------------------------------------

// A page whose /Contents are these streams (10 0 R, 11 0 R, ...); a stream
// given with parameters is an added item.
struct StreamSpec {
  std::string data;
  std::string parameters;  // SVAdded value; empty: a plain stream
};
// Stream i becomes object 10 + i, in the order of /Contents. There is no object 5, although the
// items name it as their image: finding an item's box doesn't need the picture.
cos::Document page_of(const std::vector<StreamSpec>& streams) {
  std::string array = "[";
  for (std::size_t i = 0; i < streams.size(); ++i) array += fmt::format("{} 0 R ", 10 + i);
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + array + "] >>"},
      {6, "[0 0 100 50]"},
  });
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& s = streams[i];
    const auto dict =
        s.parameters.empty() ? std::string("<< >>") : "<< /SVMark /Added /SVAdded " + s.parameters + " >>";
    doc.set_object(static_cast<std::uint32_t>(10 + i), 0, stream_of(dict, s.data));
  }
  return doc;
}

TEST(AddedLocate, FindsEachItemsBox) {
  const std::string kItem = "<< /Kind /Image /Image 5 0 R /Rect [0 0 100 50] >>";
  struct Case {
    std::string name;
    std::vector<StreamSpec> streams;
    content::Rect box;
  };
  // The box is /Rect taken through the item's cm, or through /MoveOrigin if there is one. In
  // "moved" the rectangle already includes the move by 10, 20, so the origin 72, 72 gives 82, 92;
  // the cm of 82, 92 would count the move twice. Of seven operands the last six are used. A scale
  // left open earlier applies as well: corner 110, 60 doubles to 220, 120, while a scale closed by
  // Q has no effect.
  const std::vector<Case> cases = {
      {"plain", {{"0 g", ""}, {"q 1 0 0 1 72 72 cm Q", kItem}}, {72, 72, 172, 122}},
      {"moved",
       {{"q 1 0 0 1 82 92 cm Q",
         "<< /Kind /Image /Image 5 0 R /Rect [10 20 110 70] /MoveOrigin [1 0 0 1 72 72] >>"}},
       {82, 92, 182, 142}},
      {"seven operands", {{"q 9 1 0 0 1 72 72 cm Q", kItem}}, {72, 72, 172, 122}},
      {"referenced rect",
       {{"q 1 0 0 1 0 0 cm Q", "<< /Kind /Image /Image 5 0 R /Rect 6 0 R >>"}},
       {0, 0, 100, 50}},
      {"left open before", {{"q 2 0 0 2 0 0 cm", ""}, {"q 1 0 0 1 10 10 cm Q", kItem}}, {20, 20, 220, 120}},
      {"closed before", {{"q 2 0 0 2 0 0 cm Q", ""}, {"q 1 0 0 1 10 10 cm Q", kItem}}, {10, 10, 110, 60}},
  };
  for (const auto& c : cases) {
    const auto doc = page_of(c.streams);
    const auto located = locate_added_items(doc, 0);
    ASSERT_TRUE(located) << c.name << ": " << located.error().fmt();
    ASSERT_EQ(located->placements.size(), 1u) << c.name;
    const auto& p = located->placements[0];
    EXPECT_EQ(p.box, c.box) << c.name;
    // The item is the last stream in every case, so its stream index also shows that plain streams
    // before it are counted.
    EXPECT_EQ(p.stream, c.streams.size() - 1) << c.name;
  }
  // Uses the "moved" case by its position in the list, so that case has to stay second.
  const auto moved = locate_added_items(page_of(cases[1].streams), 0);
  EXPECT_EQ(moved->placements[0].origin, (content::Matrix{1, 0, 0, 1, 72, 72}));
  EXPECT_EQ(moved->placements[0].cm, (content::Matrix{1, 0, 0, 1, 82, 92}));
  // Operations are counted from zero within the stream: q is 0 and cm is 1.
  EXPECT_EQ(moved->placements[0].cm_operation, 1u);
}

// An item whose place can't be worked out makes the whole call fail; it isn't skipped as a bad
// entry is in the listing.
TEST(AddedLocate, RefusesWhatItCannotPlace) {
  const std::string kItem = "<< /Kind /Image /Image 5 0 R /Rect [0 0 100 50] >>";
  struct Case {
    std::vector<StreamSpec> streams;
    std::string message;
  };
  // The item's content has to open with q and then cm. Its geometry is read more strictly than in
  // the listing: an extra entry in /Rect, a box without width, a /MoveOrigin of four numbers or an
  // offset as large as 1e13 is refused. The last case opens 1025 graphics states before the item.
  const std::vector<Case> cases = {
      {{{"1 0 0 1 0 0 cm", kItem}}, "an added item has an unsupported placement"},
      {{{"q BT ET Q", kItem}}, "an added item has an unsupported placement"},
      {{{"q 1 0 0 1 0 0 cm Q", "<< /Kind /Image /Image 5 0 R /Rect [6 0 R 0 0 100 50] >>"}},
       "an added item has invalid geometry"},
      {{{"q 1 0 0 1 0 0 cm Q", "<< /Kind /Image /Image 5 0 R /Rect [0 0 0 10] >>"}},
       "an added item has invalid geometry"},
      {{{"q 1 0 0 1 0 0 cm Q", "<< /Kind /Image /Image 5 0 R /Rect [0 0 10 10] /MoveOrigin [1 0 0 1] >>"}},
       "an added item has invalid geometry"},
      {{{"q 1 0 0 1 0 1e13 cm Q", kItem}}, "an added item has invalid geometry"},
      {{{"", kItem}}, "an added item has no placement"},
      {{{std::string(1025, 'q'), ""}, {"q 1 0 0 1 0 0 cm Q", kItem}},
       "the page graphics state is nested too deeply"},
  };
  for (const auto& c : cases) {
    // Works on a copy because the loop below rewrites the stream data.
    auto streams = c.streams;
    for (auto& s : streams) {
      // Letters written without spaces would be read as one unknown operator, so a run of q is
      // spread out into separate operators.
      if (s.data.find_first_not_of('q') == std::string::npos && !s.data.empty()) {
        std::string spaced;
        for (std::size_t i = 0; i < s.data.size(); ++i) spaced += "q ";
        s.data = spaced;
      }
    }
    const auto located = locate_added_items(page_of(streams), 0);
    ASSERT_FALSE(located) << c.message;
    EXPECT_EQ(located.error().fmt(), c.message);
  }
  // Without added items the content is not read at all.
  cos::Document doc = page_of({{"0 g", ""}});
  // The stream now has a filter that can't be decoded. Locating still succeeds because the page
  // has no items, and the failing selection read shows that the content really is unreadable.
  doc.set_object(10, 0, stream_of("<< /Filter /NoSuchFilter >>", "x"));
  EXPECT_TRUE(locate_added_items(doc, 0));
  EXPECT_FALSE(read_selection_streams(doc, 0));
}

TEST(AddedLocate, FollowsItemsAfterTheirPageChanges) {
  cos::Document doc = letter_page();
  ASSERT_TRUE(add_item_indexed(doc, 0, image_item({100, 100, 200, 150})));
  auto located = locate_added_items(doc, 0);
  ASSERT_TRUE(located) << located.error().fmt();
  EXPECT_EQ(located->placements.at(0).box, (content::Rect{100, 100, 200, 150}));

  // The page's own stream now leaves a scale in force; the wrapper that
  // adding put around it closes it again before the item.
  doc.set_object(4, 0, stream_of("<< >>", "q 3 0 0 3 0 0 cm"));
  located = locate_added_items(doc, 0);
  ASSERT_TRUE(located) << located.error().fmt();
  EXPECT_EQ(located->placements.at(0).box, (content::Rect{100, 100, 200, 150}));

  // A second item is added while the page's own stream still leaves its state open. It must be
  // placed without the scale too, and come after the first in /Contents.
  ASSERT_TRUE(add_item_indexed(doc, 0, image_item({0, 0, 10, 10})));
  located = locate_added_items(doc, 0);
  ASSERT_TRUE(located);
  ASSERT_EQ(located->placements.size(), 2u);
  EXPECT_LT(located->placements[0].stream, located->placements[1].stream);
  EXPECT_EQ(located->placements[1].box, (content::Rect{0, 0, 10, 10}));
}

// The selection reader limits the depth of saved graphics states to 1024 and reports a page it
// can't read with a message of its own.
TEST(SelectionRead, RefusesPagesPastItsLimits) {
  struct Case {
    std::string contents;
    std::string message;
  };
  std::string deep;
  for (int i = 0; i < 1025; ++i) deep += "q ";
  std::string nested;
  for (int i = 0; i < 1024; ++i) nested += "q ";
  // The limit is on the depth at any moment, not on the number of q operators. The second text has
  // 1028 of them but drops to 1020 before climbing back to 1024, so it is accepted, even with the
  // states still open at the end.
  const std::vector<Case> cases = {
      {deep, "the page graphics state is nested too deeply"},
      {nested + "Q Q Q Q q q q q", ""},
  };
  for (const auto& c : cases) {
    const auto read = read_selection_streams(page_of({{c.contents, ""}}), 0);
    if (c.message.empty()) {
      EXPECT_TRUE(read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().fmt(), c.message);
    }
  }
  cos::Document doc = page_of({{"0 g", ""}});
  // The object exists but is a plain dictionary; for the reader that is the same as a missing
  // stream.
  doc.set_object(10, 0, objects::parse("<< /Not /AStream >>"));
  EXPECT_EQ(read_selection_streams(doc, 0).error().fmt(), "a page content stream is missing");
  EXPECT_EQ(read_selection_streams(doc, 1).error(), Error::page_does_not_exist(1));
}

}  // namespace
}  // namespace vexa::edit

namespace vexa::edit {
namespace {

// Covers text that the standard fonts can't draw, from the written operators to the font
// resources, which must come and go with their item. It is skipped unless both built-in faces are
// present.
TEST(AddedShaped, ComplexTextIsDrawnWithShapedFontsThatGoWithTheItem) {
  if (!fonts::builtin_glyph(fonts::ComplexFace::Hebrew, U'\u05E9') ||
      !fonts::builtin_glyph(fonts::ComplexFace::Arabic, U'\u0633')) {
    GTEST_SKIP() << "no Hebrew or Arabic face in this build";
  }
  cos::Document doc = letter_page();
  const auto blank = testing_render::render_page(doc);
  ASSERT_TRUE(add_item_indexed(doc, 0, text_item("\u05E9\u05DC\u05D5\u05DD 12\n\u0633\u0644\u0627\u0645")));
  const auto items = added_items(doc);
  ASSERT_EQ(items.size(), 1u);
  const std::string content = decoded(doc, Object::reference(items[0].id));
  // Shaped glyph codes say nothing about the characters, so the line carries its text in logical
  // order as UTF-16BE hex: FEFF, the four Hebrew letters, a space and the two digits.
  EXPECT_NE(content.find("/ActualText <FEFF05E905DC05D505DD002000310032>"), std::string::npos) << content;
  // The digits are a plain piece and use the standard font. In a right-to-left line they stand to
  // the left of the word, so with left alignment they start at the box edge, x = 100.
  EXPECT_NE(content.find("/SVFHelvetica 12 Tf 0 Tw 1 0 0 1 100 688.6 Tm (12) Tj"), std::string::npos)
      << content;
  // The Hebrew and the Arabic clusters share one font, which each line names.
  const auto names = shaped_font_names(doc, items[0].id);
  ASSERT_EQ(names.size(), 2u) << content;
  EXPECT_EQ(names[0], names[1]);
  EXPECT_NE(testing_render::render_page(doc).pixels, blank.pixels);

  // Looks up the page's font dictionary anew on each call, so the checks after the update and the
  // deletion see the current resources. Both /Resources and /Font are resolved, since either may
  // be a reference.
  const auto fonts_of_page = [&] {
    const auto page = doc.get_object(kPage.number, kPage.generation);
    const auto resources = doc.resolve(*page->as_dictionary()->get("Resources"));
    return *doc.resolve(*resources->as_dictionary()->get("Font"))->as_dictionary();
  };
  const auto font = doc.resolve(*fonts_of_page().get(names[0]));
  ASSERT_NE(font->as_dictionary(), nullptr);
  EXPECT_EQ(font->as_dictionary()->get_name("Subtype"), "Type3");
  const auto descriptor = doc.resolve(*font->as_dictionary()->get("FontDescriptor"));
  EXPECT_EQ(descriptor->as_dictionary()->get_name("FontName"), "VEXAShapedText");

  // The new text needs other glyphs. Its font gets a new name, and the old one has to leave the
  // page's resources in the same step.
  ASSERT_TRUE(update_added_item(doc, 0, 0, text_item("\u05D0")));
  EXPECT_FALSE(fonts_of_page().contains(names[0]));
  const auto updated = shaped_font_names(doc, added_items(doc)[0].id);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_TRUE(fonts_of_page().contains(updated[0]));
  ASSERT_TRUE(delete_added_item(doc, 0, 0));
  EXPECT_FALSE(fonts_of_page().contains(updated[0]));
}

}  // namespace
}  // namespace vexa::edit

namespace vexa::edit {
namespace {

// Rewriting the stream in place, as for an item on one page, would change the other page too. The
// updated page has to get a stream of its own, while the first keeps object 10 and its old text.
TEST(AddedEdit, UpdatingAStreamTwoPagesShareChangesOnlyThisPage) {
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [10 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [10 0 R] >>"},
  });
  doc.set_object(10, 0,
                 stream_of("<< /SVMark /Added /SVAdded << /Kind /Text /Text (old) /Rect [0 0 100 20] >> >>",
                           "q 1 0 0 1 0 0 cm Q"));
  ASSERT_TRUE(update_added_item(doc, 1, 0, text_item("new")));
  const auto items = added_items(doc);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<AddedText>(items[0].body).text, "old");
  EXPECT_EQ(items[0].id, (cos::ObjectId{10, 0}));
  EXPECT_EQ(std::get<AddedText>(items[1].body).text, "new");
  EXPECT_NE(items[1].id, items[0].id);
}

}  // namespace
}  // namespace vexa::edit
