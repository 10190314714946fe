// Added text boxes and pictures through the session: a picture without a
// rectangle centred on the page, the same picture pasted twice drawn from
// one image, the refusals of the arms, and the bytes of an added picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "edit/added/added_items.hpp"
#include "engine/edits/added_items.hpp"
#include "engine/edit_op.hpp"
#include "engine/saving.hpp"
#include "engine/session.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// Page indexes 0 and 1 are the only valid ones here, both 612 by 792. `items()` reads the object
// model anew on each call, so a returned vector is a snapshot that later edits do not touch.
struct AddedSession : test::SessionFixture {
  AddedSession() : SessionFixture(testing::text_pages({"first", "second"}, 612, 792)) {}
  std::vector<edit::AddedItem> items() { return edit::added_items(*doc().object_model); }
};

std::string grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 0x40) {
  testing::images::PngRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  // One sample per pixel. The cast makes the product a `std::size_t` before multiplying, so it is
  // not computed in 32 bits.
  recipe.samples.assign(static_cast<std::size_t>(width) * height, shade);
  return testing::images::as_string(testing::images::write_png(recipe));
}

// A JPEG is stored as it is, so that a pasted copy can be recognised.
std::string grey_jpeg(std::uint8_t shade) {
  testing::images::JpegRecipe recipe;
  recipe.components = 1;
  recipe.samples.assign(64, shade);
  return testing::images::as_string(testing::images::write_jpeg(recipe));
}

// The rectangle runs left, bottom, right, top: 228 wide and 100 high, well inside the fixture's
// page. `text` is taken by value and moved into the body.
edit::AddedItem text_item(std::string text) {
  edit::AddedText body;
  body.text = std::move(text);
  body.rect = {72, 600, 300, 700};
  return edit::AddedItem{0, {}, body};
}

// Builds a paste onto page 0. The item's image and the paste's source stay unset, so the session
// has only the bytes to tell which image is meant. Despite its name, `png` also carries JPEG
// bytes, or none at all in the refusal test.
EditOp::Paste pasted_picture(const std::string& png, std::array<double, 4> rect) {
  edit::AddedImage body;
  body.rect = rect;
  return EditOp::Paste{
      0, EditOp::PastedPicture{edit::AddedItem{0, {}, body}, {}, "copy.png", testing::shared(png)}};
}

TEST(AddedItemEdits, PictureWithoutRectangleIsCentredOnThePage) {
  struct Case {
    std::uint32_t width, height;
    std::array<double, 4> rect;
  };
  // The first picture fits, so k is 1 and it keeps its size: left is (612 - 100) / 2 = 256, bottom
  // is (792 - 100) / 2 = 346. The second is scaled to 489.6 by 244.8, which gives left (612 -
  // 489.6) / 2 = 61.2 and bottom (792 - 244.8) / 2 = 273.6.
  const std::vector<Case> cases = {
      {100, 100, {256, 346, 356, 446}},
      // k = min(0.8 × 612 / 2000, 0.8 × 792 / 1000, 1) = 0.2448.
      {2000, 1000, {61.2, 273.6, 550.8, 518.4}},
  };
  for (const auto& c : cases) {
    // A fresh session per case, so the item added is the only one and sits at index 0.
    AddedSession f;
    ASSERT_TRUE(f.session.apply_edit(
        f.id, EditOp::AddImage{0, std::nullopt, "p.png", testing::shared(grey_png(c.width, c.height))}));
    const auto items = f.items();
    ASSERT_EQ(items.size(), 1u);
    const auto& rect = std::get<edit::AddedImage>(items[0].body).rect;
    // The scaled case goes through fractions that binary floating point cannot hold exactly, hence
    // a tolerance and not equality.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], c.rect[i], 1e-9) << c.width;
  }
}

TEST(AddedItemEdits, PastingOnePictureTwiceDrawsOneImage) {
  AddedSession f;
  const std::string png = grey_jpeg(0x40);
  ASSERT_TRUE(f.session.apply_edit(f.id, pasted_picture(png, {10, 10, 40, 30})));
  ASSERT_TRUE(f.session.apply_edit(f.id, pasted_picture(png, {100, 100, 130, 120})));
  ASSERT_TRUE(f.session.apply_edit(f.id, pasted_picture(grey_jpeg(0x90), {200, 200, 230, 220})));
  const auto items = f.items();
  ASSERT_EQ(items.size(), 3u);
  // Reads from the `items` snapshot taken after three pastes, so these ids stay the same when a
  // fourth picture is pasted below.
  const auto image = [&](std::size_t i) { return std::get<edit::AddedImage>(items[i].body).image; };
  EXPECT_EQ(image(0), image(1));
  EXPECT_NE(image(0), image(2));
  // The search goes by the encoded file bytes and must lead to the image both equal pastes share.
  EXPECT_EQ(find_same_added_image(*f.doc().object_model, cos::as_bytes(png)), image(0));

  // Pasting from the picture's own XObject reuses it without a search.
  auto from_source = pasted_picture(png, {0, 0, 30, 20});
  std::get<EditOp::PastedPicture>(from_source.content).source = image(0);
  ASSERT_TRUE(f.session.apply_edit(f.id, from_source));
  // The new item is not in the snapshot, so the list is read again and its last entry taken.
  EXPECT_EQ(std::get<edit::AddedImage>(f.items().back().body).image, image(0));

  // Item 2 is the third paste. It was named "copy.png" but holds a JPEG, so the extension has to
  // follow the stored data and not the name.
  auto bytes = added_image_bytes(f.doc(), 0, 2);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->extension, "jpg");
}

TEST(AddedItemEdits, NewPictureBytesThatAnImageOfThePageHoldsReuseIt) {
  AddedSession f;
  const std::string dark = grey_jpeg(0x40);
  const std::string light = grey_jpeg(0x90);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddImage{0, Rect{10, 10, 40, 30}, "a.jpg", testing::shared(dark)}));
  ASSERT_TRUE(
      f.session.apply_edit(f.id, EditOp::AddImage{0, Rect{100, 100, 130, 120}, "b.jpg", testing::shared(light)}));
  // Unlike a snapshot, this lists the items on each call, so `image(0)` shows the effect of the
  // latest replacement.
  const auto image = [&](std::size_t i) { return std::get<edit::AddedImage>(f.items()[i].body).image; };
  const cos::ObjectId first = image(0), second = image(1);
  // Were both ids equal, the checks below could not tell which image a replacement picked.
  ASSERT_NE(first, second);

  // The item's own picture again, then the picture of the page's other
  // image: neither is stored anew.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ReplaceAddedImage{0, 0, "a.jpg", testing::shared(dark), {}}));
  EXPECT_EQ(image(0), first);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::ReplaceAddedImage{0, 0, "b.jpg", testing::shared(light), {}}));
  EXPECT_EQ(image(0), second);

  // A picture the page does not hold yet is stored.
  ASSERT_TRUE(f.session.apply_edit(
      f.id, EditOp::ReplaceAddedImage{0, 0, "c.jpg", testing::shared(grey_jpeg(0xc0)), {}}));
  // Item 0 drew `second` just before this step, so both known ids have to be ruled out to show
  // that a new image was stored.
  EXPECT_NE(image(0), first);
  EXPECT_NE(image(0), second);
}

TEST(AddedItemEdits, TextItemsAddChangeAndGoAsUndoableSteps) {
  AddedSession f;
  const std::string before = f.bytes();
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddText{0, text_item("hello")}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::UpdateAddedItem{0, 0, text_item("changed")}));
  ASSERT_EQ(f.items().size(), 1u);
  EXPECT_EQ(std::get<edit::AddedText>(f.items()[0].body).text, "changed");
  // The document's own listing is checked beside the object model, here and after the deletion,
  // since it has to follow each edit.
  EXPECT_EQ(f.doc().added_listing().items.size(), 1u);
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::DeleteAddedItem{0, 0}));
  EXPECT_TRUE(f.items().empty());
  EXPECT_TRUE(f.doc().added_listing().items.empty());
  // One undo for each of the three edits: add, update, delete. The bytes must then match those
  // taken before the first.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
}

// The decoded streams of the objects the newest update of `bytes` lists,
// one after another.
std::string update_streams(const SharedFile& bytes) {
  auto saved = cos::Document::open(bytes);
  // The ASSERT macros return without a value and so cannot be used in a function that returns a
  // string; an EXPECT with an early return does the job.
  EXPECT_TRUE(saved) << saved.error().fmt();
  if (!saved) return {};
  std::string text;
  for (const std::uint32_t number : newest_section_numbers(*saved)) {
    auto loaded = saved->load_object(number);
    if (!loaded || !*loaded) continue;
    if (const cos::Dictionary* dict = (*loaded)->as_dictionary()) {
      const cos::Object* subtype = dict->get("Subtype");
      // The marker line gives the caller something to search for, as a font's dictionary is not
      // itself part of the decoded stream text.
      if (subtype && subtype->is_name("Type3")) text.append("[Type 3 font]\n");
    }
    const cos::Stream* stream = (*loaded)->as_stream();
    if (!stream) continue;
    auto data = stream->decode(1 << 30);
    EXPECT_TRUE(data) << number;
    if (data) text.append(data->begin(), data->end()).append("\n");
  }
  return text;
}

// A text box whose text was replaced, and a paragraph that took a font of
// its own and then gave it up, leave only what the page draws in the
// update; undoing after the save brings the earlier text back, and the
// next update writes the content the first one left out.
TEST(AddedItemEdits, AnUpdateHoldsOnlyWhatTheFileStillReaches) {
  AddedSession f;
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddText{0, text_item("abandoned")}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::UpdateAddedItem{0, 0, text_item("kept")}));
  // A character the page's font lacks brings a font of its own, which the
  // text's next version no longer uses.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::EditParagraph{0, 0, "a\u2192b", {}}));
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::EditParagraph{0, 0, "ab", {}}));
  const SharedFile base = f.doc().saved_bytes;
  auto saved = f.session.save_incremental(f.id);
  ASSERT_TRUE(saved) << saved.error().fmt();
  // An incremental save only appends, so the earlier file must be an unchanged prefix of the new
  // one.
  ASSERT_TRUE(std::equal(base->begin(), base->end(), (*saved)->begin()));
  const std::string first = update_streams(*saved);
  EXPECT_EQ(first.find("abandoned"), std::string::npos) << first;
  EXPECT_NE(first.find("kept"), std::string::npos) << first;
  EXPECT_EQ(first.find("[Type 3 font]"), std::string::npos) << first;
  ASSERT_TRUE(f.session.verify_reopens(f.id, *saved));
  ASSERT_TRUE(f.session.commit_saved(f.id, *saved, std::nullopt));

  // Four edits were made, so three undos take back "ab", the arrow text and "kept", leaving just
  // the first box. The undo history therefore has to survive the commit.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session.undo(f.id));
  ASSERT_EQ(f.items().size(), 1u);
  EXPECT_EQ(std::get<edit::AddedText>(f.items()[0].body).text, "abandoned");
  auto again = f.session.save_incremental(f.id);
  ASSERT_TRUE(again) << again.error().fmt();
  // The second update goes on top of the first, whose bytes also stay as they were.
  ASSERT_TRUE(std::equal((*saved)->begin(), (*saved)->end(), (*again)->begin()));
  const std::string second = update_streams(*again);
  EXPECT_NE(second.find("abandoned"), std::string::npos) << second;
  ASSERT_TRUE(f.session.verify_reopens(f.id, *again));
  ASSERT_TRUE(f.session.commit_saved(f.id, *again, std::nullopt));
  // Opened from the bytes alone, without the session, so the check covers what the file itself
  // holds.
  auto reopened = cos::Document::open(*again);
  ASSERT_TRUE(reopened) << reopened.error().fmt();
  const auto items = edit::added_items(*reopened);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::get<edit::AddedText>(items[0].body).text, "abandoned");
}

// Each refused edit runs against a session with one text box, and must leave both the bytes and
// the undo stack as they were. Messages count pages and items from one while the operations count
// from zero: page 5 is reported as "page 6", item 1 as "item 2".
TEST(AddedItemEdits, RefusalsLeaveNoStep) {
  struct Case {
    EditOp op;
    std::string message;
  };
  auto without_bytes = pasted_picture("", {0, 0, 10, 10});
  std::vector<Case> cases;
  cases.push_back({EditOp::AddText{0, text_item(" ")}, "type some text first"});
  // Item 0 exists but is the text box added in the loop, so it is the kind of item that is
  // refused, not the index.
  cases.push_back({EditOp::ReplaceAddedImage{0, 0, "p.png", testing::shared(grey_png(2, 2))},
                   "that item is not an image"});
  cases.push_back({without_bytes, "a pasted image needs its picture"});
  cases.push_back(
      {EditOp::AddImage{5, std::nullopt, "p.png", testing::shared(grey_png(2, 2))}, "page 6 does not exist"});
  cases.push_back({EditOp::DeleteAddedItem{0, 1}, "page 1 has no added item 2"});
  for (auto& c : cases) {
    AddedSession f;
    ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddText{0, text_item("kept")}));
    const std::string before = f.bytes();
    // The operation is moved out since each case runs once; `message` is a separate member and
    // stays readable.
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied) << c.message;
    EXPECT_NE(applied.error().fmt().find(c.message), std::string::npos) << applied.error().fmt();
    // The one step is the text box added above.
    EXPECT_EQ(f.doc().undo_stack.size(), 1u);
    EXPECT_EQ(f.bytes(), before);
  }
  AddedSession f;
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::AddText{0, text_item("text")}));
  // Reading an item's picture is a query and not an edit, so it is tested apart from the loop,
  // with the whole error text compared.
  EXPECT_EQ(added_image_bytes(f.doc(), 0, 0).error(), "item 1 on page 1 is not an added image");
}

}  // namespace
}  // namespace vexa::engine
