// Selecting a page's objects together and moving them as one group.
#include "edit/objects/selection.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cos/writer.hpp"
#include "edit/added/added_edit.hpp"
#include "edit/added/added_items.hpp"
#include "edit/added/added_locate.hpp"
#include "edit/objects/object_move.hpp"
#include "edit_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// Has to match the object number that image_page() gives the image, since selected_image_item()
// places that same image instead of adding another.
constexpr cos::ObjectId kSelectedImage{5, 0};

// A Letter page (3 0 R) whose stream 4 0 R draws `content` with the image
// 5 0 R as /Im0; `media_box` replaces the page's box.
cos::Document image_page(std::string_view content, std::string_view media_box = "[0 0 612 792]") {
  // /Contents is an array even for its single stream, because the tests below read it as an array
  // and insert or reorder entries in it.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} /Resources << /XObject << /Im0 5 0 R >> >> "
                      "/Contents [4 0 R] >>",
                      media_box)},
  });
  doc.set_object(4, 0, stream_of("<< >>", content));
  // 2 × 2 pixels of three 8-bit components take 2 * 2 * 3 = 12 bytes, the length of the data given
  // here. A new size or colour space needs a new length.
  doc.set_object(5, 0,
                 stream_of("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 >>",
                           std::string(12, '\x80')));
  return doc;
}

// The rectangle is left, bottom, right, top in page units. The listed box can be lower than the
// one given, because its height follows the text.
AddedItem selected_text_item(std::string text, std::array<double, 4> rect) {
  AddedText body;
  body.text = std::move(text);
  body.rect = rect;
  return AddedItem{0, {}, body};
}

AddedItem selected_image_item(std::array<double, 4> rect) {
  AddedImage body;
  body.rect = rect;
  body.image = kSelectedImage;
  return AddedItem{0, {}, body};
}

std::string kind_text(ObjectKind kind) { return std::string(object_kind_name(kind)); }

// One object per line: kind, index, type, text, rectangle rounded to
// hundredths.
std::vector<std::string> described(const std::expected<std::vector<SelectedObject>, Error>& selection) {
  // A failure becomes a single line, so tests compare one kind of value for both outcomes, and an
  // error can't be mistaken for an empty page, which gives an empty list.
  if (!selection) return {"error: " + selection.error().fmt()};
  std::vector<std::string> out;
  for (const SelectedObject& o : *selection) {
    // Rounding keeps floating-point noise out of the compared strings. Tests that need finer
    // differences read `rect` or `box` directly.
    auto r = [&](std::size_t i) { return std::round(o.rect[i] * 100) / 100; };
    out.push_back(fmt::format("{} {} {} {} [{} {} {} {}]", kind_text(o.kind), o.index, o.type,
                              o.text.value_or("-"), r(0), r(1), r(2), r(3)));
  }
  return out;
}

// Four images: 50..150 × 50..150; 50..150 × 300..400 clipped to x < 100; one
// clipped away entirely; 400..500 × 400..500.
constexpr std::string_view kFourImages =
    "q 100 0 0 100 50 50 cm /Im0 Do Q "
    "q 0 0 100 792 re W n 100 0 0 100 50 300 cm /Im0 Do Q "
    "q 0 0 10 10 re W n 100 0 0 100 300 300 cm /Im0 Do Q "
    "q 100 0 0 100 400 400 cm /Im0 Do Q";

// The four images with an added text box and an added picture on top.
cos::Document selection_page() {
  cos::Document doc = image_page(kFourImages);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns a document.
  EXPECT_TRUE(add_item_indexed(doc, 0, selected_text_item("Hello", {100, 600, 300, 700})));
  EXPECT_TRUE(add_item_indexed(doc, 0, selected_image_item({300, 100, 400, 150})));
  return doc;
}

// The image clipped away isn't listed but still uses up number 2, so the last one is image 3.
// Image 1 shows its visible part, 50 to 100 instead of 50 to 150. The text box was given as 600 to
// 700 high and is listed from 685.6: the top stays and the bottom follows the text.
TEST(EditSelection, ListsAddedItemsThenParagraphsThenVisibleImages) {
  const cos::Document doc = selection_page();
  EXPECT_EQ(described(select_objects(doc, 0)), (std::vector<std::string>{
                                                   "added 0 text Hello [100 685.6 300 700]",
                                                   "added 1 image - [300 100 400 150]",
                                                   "image 0 image - [50 50 150 150]",
                                                   "image 1 image - [50 300 100 400]",
                                                   "image 3 image - [400 400 500 500]",
                                               }));
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(EditSelection, RefusesPagesItCannotSelect) {
  struct Case {
    cos::Document doc;
    std::size_t page;
    std::string message;
  };
  // The first entry of /Contents is a good stream and the second is null. The null alone must make
  // the selection fail, rather than being skipped with the rest of the page still listed.
  cos::Document null_entry = image_page("");
  {
    cos::Object page = *null_entry.get_object(3, 0);
    page.as_dictionary()->set("Contents", objects::parse("[4 0 R null]"));
    null_entry.set_object(3, 0, page);
  }
  std::vector<Case> cases;
  // Pages are counted from 0 in the call and from 1 in the message, so index 1 on this one-page
  // document is reported as page 2.
  cases.push_back({image_page(""), 1, "page 2 does not exist"});
  cases.push_back({std::move(null_entry), 0, "a page content stream is missing"});
  // The visible part of an image on a huge page lies beyond the coordinates
  // a selection takes.
  cases.push_back({image_page("2000000000 0 0 2000000000 0 0 cm /Im0 Do", "[0 0 2000000000 2000000000]"), 0,
                   "an object has invalid geometry"});
  // 1025 saves without a restore. Depth matters here, not the number of saves:
  // AcceptsAThousandObjects pairs each q with a Q and never goes deeper than one.
  cases.push_back({image_page(repeated("q ", 1025)), 0, "the page graphics state is nested too deeply"});
  for (const Case& c : cases) {
    EXPECT_EQ(described(select_objects(c.doc, c.page)), std::vector<std::string>{"error: " + c.message})
        << c.message;
  }
  // A page with nothing on it is a valid, empty selection and not one of the refusals.
  EXPECT_EQ(described(select_objects(image_page(""), 0)), std::vector<std::string>{});
}

// The page object and every object the selection sees, as text.
std::string snapshot(const cos::Document& doc) {
  // The listing reveals a changed position, kind or text. The written page object adds what the
  // listing can't show, such as another entry in /Contents that leaves all rectangles where they
  // were.
  std::string out = fmt::format("{}", described(select_objects(doc, 0)));
  cos::Bytes page;
  cos::writer::write_object(*doc.get_object(3, 0), page);
  return out + std::string(page.begin(), page.end());
}

TEST(EditObjectMove, RefusesBadRequestsAndChangesNothing) {
  const cos::Document original = selection_page();
  const std::vector<ObjectRef> one = {{0, ObjectKind::Image}};
  // One more than the thousand that AcceptsAThousandObjects moves. All entries are the same image,
  // yet the count message is expected, so the count has to be checked before duplicates are.
  const std::vector<ObjectRef> too_many(1001, ObjectRef{0, ObjectKind::Image});
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<ObjectRef> refs;
    double dx;
    double dy;
    std::string_view message;
  };
  // The list with a missing item in the middle has valid images on both sides of it, so a move
  // that worked through the references one by one would already have shifted image 0 before
  // failing.
  const Case cases[] = {
      {{}, 1, 1, msg::kMoveCount},
      {too_many, 1, 1, msg::kMoveCount},
      {one, 0, 0, msg::kMoveOffset},
      {one, kNaN, 1, msg::kMoveOffset},
      {one, 2e9, 1, msg::kMoveOffset},
      {{{0, ObjectKind::Image}, {0, ObjectKind::Image}}, 1, 1, msg::kSelectedTwice},
      // Image 2 is clipped away, paragraphs are none, added 2 does not exist.
      {{{2, ObjectKind::Image}}, 1, 1, msg::kSelectedGone},
      {{{0, ObjectKind::Text}}, 1, 1, msg::kSelectedGone},
      {{{0, ObjectKind::Image}, {2, ObjectKind::Added}, {1, ObjectKind::Image}}, 1, 1, msg::kSelectedGone},
      // The offset is accepted, the moved rectangle is not.
      {one, 1e9, 0, msg::kObjectMoveTooLarge},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so a change left behind by one request can't hide in or
    // spoil the next.
    cos::Document doc = original;
    const auto moved = move_objects(doc, 0, c.refs, c.dx, c.dy);
    ASSERT_FALSE(moved) << c.message;
    EXPECT_EQ(moved.error().fmt(), c.message);
    // A refusal must leave the document as it was, not merely return an error, so callers can go
    // on using it without restoring a copy.
    EXPECT_EQ(snapshot(doc), snapshot(original)) << c.message;
  }
}

// The references mix kinds and follow neither the listing nor the drawing order, and image 0 is
// left out to show that unselected objects stay in place.
TEST(EditObjectMove, MovesImagesAndAddedItemsTogether) {
  cos::Document doc = selection_page();
  const std::vector<ObjectRef> refs = {
      {3, ObjectKind::Image}, {0, ObjectKind::Added}, {1, ObjectKind::Added}, {1, ObjectKind::Image}};
  // Image 1 tells whether the clip came along: it ends at 110 when both move by 10. Had only the
  // image moved, to 60..160, the old clip would still cut it at 100.
  ASSERT_TRUE(move_objects(doc, 0, refs, 10, -20));
  // The clipped image moves with its clip.
  EXPECT_EQ(described(select_objects(doc, 0)), (std::vector<std::string>{
                                                   "added 0 text Hello [110 665.6 310 680]",
                                                   "added 1 image - [310 80 410 130]",
                                                   "image 0 image - [50 50 150 150]",
                                                   "image 1 image - [60 280 110 380]",
                                                   "image 3 image - [410 380 510 480]",
                                               }));
  // A second move keeps the first move's origin.
  auto first = locate_added_items(doc, 0);
  ASSERT_TRUE(first);
  // Moves only the text box again. Its origin must still be the one recorded by the first move,
  // while the box rises by the new offset; a fresh origin at each move would lose the matrix that
  // Rect was laid out for.
  ASSERT_TRUE(move_objects(doc, 0, std::vector<ObjectRef>{{0, ObjectKind::Added}}, 0, 0.5));
  auto second = locate_added_items(doc, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->placements[0].origin, first->placements[0].origin);
  EXPECT_EQ(second->placements[0].box[1], first->placements[0].box[1] + 0.5);
}

// The page's /Contents with a stream drawing `content` put in front of its
// last entry (the newest added item).
void put_before_last(cos::Document& doc, std::string_view content) {
  // The content becomes an object of its own, so neither the page's stream nor the added item's
  // stream is rewritten.
  const cos::ObjectId added = doc.add_object(stream_of("<< >>", content));
  cos::Object page = *doc.get_object(3, 0);
  cos::Dictionary* dict = page.as_dictionary();
  cos::Array entries = *doc.resolve(*dict->get("Contents"))->as_array();
  // Needs at least one entry, since end() - 1 is the position to insert at. [page, item] becomes
  // [page, added, item], so the new content runs just before the item.
  entries.insert(entries.end() - 1, Object::reference(added));
  dict->set("Contents", Object::array(std::move(entries)));
  doc.set_object(3, 0, page);
}

TEST(EditObjectMove, MovesAnAddedItemDrawnUnderAScaledMatrix) {
  cos::Document doc = image_page("");
  ASSERT_TRUE(add_item_indexed(doc, 0, selected_text_item("Scaled", {100, 600, 300, 700})));
  // There is no q and Q around the matrix, so it stays in force for the entry after it, which is
  // the added item. The page thus draws the item at twice its size.
  put_before_last(doc, "2 0 0 2 0 0 cm");
  const auto before = locate_added_items(doc, 0);
  ASSERT_TRUE(before);
  // Refers into `before`, which is separate from the document and stays as it was after the move,
  // so old and new values can be compared below.
  const AddedPlacement& old = before->placements.at(0);
  EXPECT_EQ(old.ctm, (Matrix{2, 0, 0, 2, 0, 0}));
  // An item that was never moved carries no origin. The first move has to create it, and the check
  // on `origin` further down relies on this starting point.
  EXPECT_FALSE(old.parameters.contains("MoveOrigin"));

  // The offset is in page units: 10 and 20. Under the doubled matrix the item's own cm has to
  // change by 10 / 2 = 5 and 20 / 2 = 10.
  ASSERT_TRUE(move_objects(doc, 0, std::vector<ObjectRef>{{0, ObjectKind::Added}}, 10, 20));
  const auto after = locate_added_items(doc, 0);
  ASSERT_TRUE(after);
  const AddedPlacement& moved = after->placements.at(0);
  // The cm moves by the offset in the item's parent space, half of it.
  EXPECT_EQ(moved.cm[4], old.cm[4] + 5);
  EXPECT_EQ(moved.cm[5], old.cm[5] + 10);
  // The first move keeps the old cm as the origin of Rect.
  EXPECT_EQ(moved.origin, old.cm);
  // The box is in page units, so it shifts by the full offset and not by half. Even positions are
  // x and take 10; odd ones are y and take 20.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(moved.box[i], old.box[i] + (i % 2 == 0 ? 10 : 20), 1e-9) << i;
  }
}

TEST(EditObjectMove, AddedItemsWithoutAreaOrStreamAreRefused) {
  cos::Document doc = image_page("");
  ASSERT_TRUE(add_item_indexed(doc, 0, selected_text_item("Flat", {100, 600, 300, 700})));
  auto located = locate_added_items(doc, 0);
  ASSERT_TRUE(located);
  // Adding an item puts its stream last in /Contents, so the last entry is the item's. It has to
  // be a reference, because set_added_parameters() is given an object number.
  const std::optional<cos::ObjectId> stream =
      doc.resolve(*doc.get_object(3, 0)->as_dictionary()->get("Contents"))->as_array()->back().as_reference();
  ASSERT_TRUE(stream);
  cos::Dictionary parameters = located->placements.at(0).parameters;
  // Replaces the origin with a matrix of zeros, which has no inverse and squeezes everything into
  // one point. The item is still found, but has no area left to move.
  parameters.set("MoveOrigin", objects::parse("[0 0 0 0 0 0]"));
  ASSERT_TRUE(set_added_parameters(doc, *stream, parameters));

  const std::vector<std::uint64_t> first = {0};
  const std::vector<std::uint64_t> second = {1};
  // The three calls that follow are refused, so they can share one copy without affecting each
  // other.
  cos::Document copy = doc;
  EXPECT_EQ(move_added_items(copy, 0, first, 1, 1).error().fmt(), msg::kAddedNoArea);
  // The page has one added item, so number 1 is the first that doesn't exist.
  EXPECT_EQ(move_added_items(copy, 0, second, 1, 1).error().fmt(), msg::kAddedItemGone);
  EXPECT_EQ(move_added_items(copy, 1, first, 1, 1).error().fmt(), "page 2 does not exist");
  // An empty list succeeds even though page index 1 doesn't exist, while the line above is refused
  // for that same page. Having nothing to move is settled before the page is looked up.
  EXPECT_TRUE(move_added_items(copy, 1, {}, 1, 1));
  // The same item asked for through move_objects() is refused with a different message than
  // move_added_items() gives, so callers matching on text must know which of the two they called.
  EXPECT_EQ(move_objects(copy, 0, std::vector<ObjectRef>{{0, ObjectKind::Added}}, 1, 1).error().fmt(),
            msg::kInvalidObjectGeometry);

  // Object 40 exists but holds a number, and object 41 was never set. The two failures have
  // separate messages.
  doc.set_object(40, 0, Object::integer(7));
  EXPECT_EQ(set_added_parameters(doc, {40, 0}, {}).error().fmt(), "object 40 0 R is not a dictionary");
  EXPECT_EQ(set_added_parameters(doc, {41, 0}, {}).error().fmt(), "object 41 is missing");
}

TEST(EditObjectMove, AcceptsAThousandObjects) {
  std::string content;
  // Each image is one unit wide and high. i % 600 and i / 2 keep x below 600 and y below 500,
  // within the 612 × 792 page, so all of them are visible and their numbers run from 0 to 999
  // without gaps.
  for (int i = 0; i < 1000; ++i) content += fmt::format("q 1 0 0 1 {} {} cm /Im0 Do Q\n", i % 600, i / 2);
  cos::Document doc = image_page(content);
  std::vector<ObjectRef> refs;
  for (std::uint64_t i = 0; i < 1000; ++i) refs.push_back({i, ObjectKind::Image});
  ASSERT_TRUE(move_objects(doc, 0, refs, 1, 1));
  auto selection = select_objects(doc, 0);
  ASSERT_TRUE(selection);
  // Image 999 is drawn at x = 999 % 600 = 399 and y = 999 / 2 = 499. Moved by (1, 1), it covers
  // 400 to 401 and 500 to 501. The last image is checked because it shows that the whole list was
  // worked through.
  EXPECT_EQ((*selection)[999].rect, (Rect{400, 500, 401, 501}));
}

// A Letter page drawing `content` with Courier as /F1, a Type 0 font
// writing vertically as /F2 (codes 1 to 3 read A to C) and the image 5 0 R
// as /Im0.
cos::Document text_page(std::string_view content) {
  cos::Document doc = image_page(content);
  cos::Object page = *doc.get_object(3, 0);
  // Replaces the whole /Resources dictionary that image_page() made, so /Im0 has to be named again
  // here or the image would no longer be found.
  page.as_dictionary()->set(
      "Resources",
      objects::parse(
          "<< /XObject << /Im0 5 0 R >> /Font << "
          "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
          "/F2 << /Type /Font /Subtype /Type0 /BaseFont /Tall /Encoding /Identity-V /ToUnicode 6 0 R "
          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Tall "
          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>"));
  doc.set_object(3, 0, page);
  // Object 6 is the /ToUnicode that /F2 refers to. Codes are two bytes long, so <00010002> in a
  // content stream is two characters and reads "AB".
  doc.set_object(6, 0,
                 stream_of("<< >>",
                           "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                           "1 beginbfrange <0001> <0003> <0041> endbfrange endcmap"));
  return doc;
}

// Courier advances 0.6 of the size per character, 6 units at size 10. "First words" has 11
// characters and spans 72 to 72 + 66 = 138; "Second words" has 12 and spans 72 to 144. The listed
// rectangles below rest on this.
constexpr std::string_view kTwoParagraphs =
    "BT /F1 10 Tf 72 700 Td (First words) Tj ET "
    "q 100 0 0 100 400 400 cm /Im0 Do Q "
    "BT /F1 10 Tf 72 300 Td (Second words) Tj ET";

// Drawn last, the added item's text comes after the page's two paragraphs, so leaving it out
// doesn't disturb their numbers 0 and 1. The second half of the test puts it first.
TEST(EditSelection, ListsParagraphsButNotTheTextOfAddedItems) {
  cos::Document doc = text_page(kTwoParagraphs);
  ASSERT_TRUE(add_item_indexed(doc, 0, selected_text_item("Added", {300, 600, 500, 700})));
  EXPECT_EQ(described(select_objects(doc, 0)), (std::vector<std::string>{
                                                   "added 0 text Added [300 685.6 500 700]",
                                                   "text 0 text First words [72 697.5 138 709]",
                                                   "text 1 text Second words [72 297.5 144 309]",
                                                   "image 0 image - [400 400 500 500]",
                                               }));

  // Drawn first, the added item's text is paragraph 0, which is left out;
  // the page's paragraphs keep their numbers.
  cos::Object page = *doc.get_object(3, 0);
  cos::Dictionary* dict = page.as_dictionary();
  cos::Array entries = *doc.resolve(*dict->get("Contents"))->as_array();
  // Brings the last entry, the added item, to the front and keeps the others in order. The item
  // stays "added 0", since added items are numbered separately from paragraphs.
  std::rotate(entries.begin(), entries.end() - 1, entries.end());
  dict->set("Contents", Object::array(std::move(entries)));
  doc.set_object(3, 0, page);
  EXPECT_EQ(described(select_objects(doc, 0)), (std::vector<std::string>{
                                                   "added 0 text Added [300 685.6 500 700]",
                                                   "text 1 text First words [72 697.5 138 709]",
                                                   "text 2 text Second words [72 297.5 144 309]",
                                                   "image 0 image - [400 400 500 500]",
                                               }));
}

// Paragraph 1 goes from 72..144 to 82..154 and from 297.5 down to 277.5. Paragraph 0 isn't
// selected and must keep its place, although both are drawn by the same content stream.
TEST(EditObjectMove, MovesParagraphsWithImagesAndAddedItems) {
  cos::Document doc = text_page(kTwoParagraphs);
  ASSERT_TRUE(add_item_indexed(doc, 0, selected_text_item("Added", {300, 600, 500, 700})));
  const std::vector<ObjectRef> refs = {{1, ObjectKind::Text}, {0, ObjectKind::Image}, {0, ObjectKind::Added}};
  ASSERT_TRUE(move_objects(doc, 0, refs, 10, -20));
  EXPECT_EQ(described(select_objects(doc, 0)), (std::vector<std::string>{
                                                   "added 0 text Added [310 665.6 510 680]",
                                                   "text 0 text First words [72 697.5 138 709]",
                                                   "text 1 text Second words [82 277.5 154 289]",
                                                   "image 0 image - [410 380 510 480]",
                                               }));
}

// The second paragraph uses the vertical font /F2 and can't be moved in a group. The first
// paragraph and the image could be, so the unchanged snapshot shows that they were held back too.
TEST(EditObjectMove, ARefusedParagraphMovesNothing) {
  const cos::Document original = text_page(
      "BT /F1 10 Tf 72 700 Td (Flat) Tj ET BT /F2 10 Tf 300 300 Td <00010002> Tj ET "
      "q 100 0 0 100 400 400 cm /Im0 Do Q");
  auto selection = select_objects(original, 0);
  ASSERT_TRUE(selection) << selection.error().fmt();
  std::vector<ObjectRef> refs;
  // The kind and number from a listing are all a move needs to find the object again, so a
  // selection can be turned into a request directly.
  for (const SelectedObject& object : *selection) refs.push_back({object.index, object.kind});
  ASSERT_EQ(refs.size(), 3u);
  cos::Document doc = original;
  const auto moved = move_objects(doc, 0, refs, 5, 5);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().fmt(), "vertical text cannot be moved in a group");
  EXPECT_EQ(snapshot(doc), snapshot(original));
}

// Text shown at size 0, or with no horizontal scale, has no width: the page's
// other objects are still listed and moved, the flat paragraph is listed with
// its empty box, moves up and down and refuses a move along its line.
TEST(EditObjectMove, AParagraphWithoutWidthLeavesThePageSelectable) {
  // Two ways to a width of zero: a font size of 0, and a horizontal scale of 0 at a normal size.
  const std::vector<std::string> hidden_shows = {
      "BT /F1 0 Tf 72 600 Td (Hidden) Tj ET",
      "BT /F1 10 Tf 0 Tz 72 600 Td (Hidden) Tj ET",
  };
  for (const std::string& hidden : hidden_shows) {
    SCOPED_TRACE(hidden);
    // The visible paragraph is drawn before the hidden one, because the scale set by Tz outlasts
    // ET and would flatten text shown later as well. The image isn't text and isn't affected.
    const cos::Document original = text_page("BT /F1 10 Tf 72 700 Td (Visible words) Tj ET " + hidden +
                                             " q 100 0 0 100 400 400 cm /Im0 Do Q");
    auto selection = select_objects(original, 0);
    ASSERT_TRUE(selection) << selection.error().fmt();
    ASSERT_EQ(selection->size(), 3u);
    const SelectedObject flat = selection->at(1);
    EXPECT_EQ(flat.text, "Hidden");
    EXPECT_EQ(flat.kind, ObjectKind::Text);
    // Left and right edges coincide at the starting point, x = 72. The height isn't fixed, only
    // that the box includes the baseline at 600, so the checks hold for both ways of hiding the
    // text.
    EXPECT_EQ(flat.rect[0], 72);
    EXPECT_EQ(flat.rect[2], 72);
    EXPECT_LE(flat.rect[1], 600);
    EXPECT_GE(flat.rect[3], 600);
    // Taken before any move, so that the entry for the flat paragraph can be expected back
    // unchanged when its neighbours move.
    const std::vector<std::string> listed = described(selection);

    cos::Document doc = original;
    ASSERT_TRUE(
        move_objects(doc, 0, std::vector<ObjectRef>{{0, ObjectKind::Text}, {0, ObjectKind::Image}}, 10, -20));
    std::vector<std::string> expected = listed;
    // The expected text comes from a page that draws the same words at (72 + 10, 700 - 20) = (82,
    // 680), so a moved paragraph has to match one drawn there in the first place.
    expected[0] =
        described(select_objects(text_page("BT /F1 10 Tf 82 680 Td (Visible words) Tj ET"), 0)).at(0);
    expected[2] = "image 0 image - [410 380 510 480]";
    EXPECT_EQ(described(select_objects(doc, 0)), expected);

    doc = original;
    // With a horizontal offset of 0 nothing has to move along the line, so the missing width
    // doesn't matter and the paragraph can rise by 15.
    ASSERT_TRUE(move_objects(doc, 0, std::vector<ObjectRef>{{1, ObjectKind::Text}}, 0, 15));
    auto after = select_objects(doc, 0);
    ASSERT_TRUE(after) << after.error().fmt();
    // Odd positions are the y edges and rise by 15; the x edges must stay where they were, which
    // keeps the box at zero width.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(after->at(1).rect[i], flat.rect[i] + (i % 2 == 1 ? 15 : 0), 1e-9) << i;
    }
    EXPECT_EQ(after->at(0).rect, selection->at(0).rect);

    doc = original;
    // The image comes first in the list and could be moved on its own. The paragraph after it has
    // no advance to shift along its line by 5, so the whole request is refused and the image stays
    // too.
    const auto along =
        move_objects(doc, 0, std::vector<ObjectRef>{{0, ObjectKind::Image}, {1, ObjectKind::Text}}, 5, 5);
    ASSERT_FALSE(along);
    EXPECT_EQ(along.error().fmt(), "a selected paragraph has no horizontal advance");
    EXPECT_EQ(snapshot(doc), snapshot(original));
  }
}

}  // namespace
}  // namespace vexa::edit
