// Watermarks through the session: text and pictures (an image file, a page
// of a PDF) added, updated and removed as undoable edits; refusals, a bad
// picture included, leave no undo step and no stored picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/marks/place.hpp"
#include "engine/edit_op.hpp"
#include "engine/session.hpp"
#include "pages/page_tree.hpp"
#include "session_fixture.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::engine {
namespace {

// Runs watermark edits through a session on a two-page document and reads the outcome back from
// the object model. The helpers build an operation, a test hands it to apply_edit, and the fixture
// then decodes each page's marks or follows the first page's resources to see what was written.
// Undo and refusals are judged by comparing the document's bytes with a copy taken before the
// edit. Every table case starts with its own fixture, so no edit carries over into the next case.
struct WatermarkSession : test::SessionFixture {
  WatermarkSession() : SessionFixture(testing::text_pages({"first", "second"})) {}

  const cos::Document& model() { return *doc().object_model; }

  // The data of each page's Watermark marks, joined per page.
  std::vector<std::string> watermarks() {
    std::vector<std::string> out;
    for (const pages::PageEntry& page : pages::list(model())) {
      std::string joined;
      // A page whose marks can't be listed still adds an empty string below, so an index into the
      // result is always a page index.
      auto marks = edit::place::list_marks(model(), page.id);
      if (marks) {
        for (const edit::place::PageMark& mark : *marks) {
          if (mark.kind != edit::place::kWatermark) continue;
          // Data that fails to decode adds nothing, so such a mark reads the same as no watermark.
          auto data = model().get_object(mark.id.number, mark.id.generation)->as_stream()->decode(1 << 20);
          if (data) joined += std::string(data->begin(), data->end());
        }
      }
      out.push_back(joined);
    }
    return out;
  }

  // The /Subtype of the XObject the first page's resources hold under
  // `name`, or "<none>".
  std::string xobject_subtype(const std::string& name) {
    const pages::PageEntry page = pages::list(model()).front();
    const cos::ObjectPtr object = model().get_object(page.id.number, page.id.generation);
    const cos::Object* value = object->as_dictionary()->get("Resources");
    if (value == nullptr) return "<none>";
    // Resources, the XObject dictionary and its entry may each be written in place or as a
    // reference in a PDF, so each level is resolved before it is read.
    const cos::ObjectPtr resources = model().resolve(*value);
    const cos::Object* xobjects =
        resources->as_dictionary() ? resources->as_dictionary()->get("XObject") : nullptr;
    if (xobjects == nullptr) return "<none>";
    const cos::ObjectPtr listed = model().resolve(*xobjects);
    const cos::Object* entry = listed->as_dictionary() ? listed->as_dictionary()->get(name) : nullptr;
    if (entry == nullptr) return "<none>";
    const cos::ObjectPtr target = model().resolve(*entry);
    // A separate answer for the wrong kind of object tells a bad entry from an absent one when a
    // comparison fails.
    if (!target->as_stream()) return "<not a stream>";
    const cos::Object* subtype = target->as_stream()->dict.get("Subtype");
    return subtype && subtype->as_name() ? std::string(*subtype->as_name()) : "<none>";
  }
};

EditOp::ApplyWatermark text_watermark(std::string text, PageList pages, bool update) {
  EditOp::ApplyWatermark op;
  op.pages = std::move(pages);
  op.update = update;
  op.spec.text = std::move(text);
  return op;
}

// The mark always goes on the document's first page; `page` is the zero-based page inside the
// picture file, not in the document.
EditOp::ApplyWatermark picture_watermark(std::string name, std::string bytes, std::uint64_t page = 0) {
  EditOp::ApplyWatermark op;
  op.pages = {0};
  op.picture = PictureSource{std::move(name), testing::shared(std::move(bytes)), page};
  return op;
}

std::string grey_png() {
  testing::images::PngRecipe recipe;
  recipe.width = 4;
  recipe.height = 2;
  // One sample for each of the 4 × 2 pixels; the count has to follow the width and height.
  recipe.samples.assign(8, 0x40);
  return testing::images::as_string(testing::images::write_png(recipe));
}

// The XObject name a unit draws, or "".
std::string drawn_picture(const std::string& unit) {
  // For "q /SVPic1 Do\n" the operator is found at 9 and the slash at 2, which gives the six
  // characters "SVPic1". Later drawing operators are not looked at.
  const auto end = unit.find(" Do\n");
  if (end == std::string::npos) return "";
  const auto start = unit.rfind('/', end);
  return unit.substr(start + 1, end - start - 1);
}

TEST(WatermarkEdits, AddUpdateRemoveAndUndo) {
  WatermarkSession f;
  const std::string before = f.bytes();
  const EditOp add = text_watermark("DRAFT", {0, 1}, false);
  EXPECT_EQ(add.label().text, "Add watermark");
  ASSERT_TRUE(f.session.apply_edit(f.id, add));
  auto marks = f.watermarks();
  EXPECT_NE(marks[0].find("(DRAFT) Tj"), std::string::npos);
  EXPECT_NE(marks[1].find("(DRAFT) Tj"), std::string::npos);

  // Only page index 1 is named, so the first page has to keep its old text.
  const EditOp update = text_watermark("COPY", {1}, true);
  EXPECT_EQ(update.label().text, "Update watermark");
  ASSERT_TRUE(f.session.apply_edit(f.id, update));
  marks = f.watermarks();
  EXPECT_NE(marks[0].find("(DRAFT) Tj"), std::string::npos);
  EXPECT_NE(marks[1].find("(COPY) Tj"), std::string::npos);
  // Finding COPY alone would also hold if the update had put a second mark beside the old one;
  // this shows that it replaced it.
  EXPECT_EQ(marks[1].find("(DRAFT) Tj"), std::string::npos);

  // The removal names no pages, so both must come back empty.
  ASSERT_TRUE(f.session.apply_edit(f.id, EditOp::RemoveMarks{MarkKind::Watermark}));
  EXPECT_EQ(f.watermarks(), (std::vector<std::string>{"", ""}));

  EXPECT_EQ(f.doc().undo_stack.size(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.session.undo(f.id));
  EXPECT_EQ(f.bytes(), before);
}

TEST(WatermarkEdits, PicturesBecomeImagesOrPageForms) {
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t page;
    std::string subtype;
  };
  // The PDF case takes page index 1, the second page of its file, so a picture page other than the
  // default is covered too.
  const std::vector<Case> cases = {
      {"mark.png", grey_png(), 0, "Image"},
      {"mark.pdf", testing::text_pages({"one", "two"}, 200, 100), 1, "Form"},
  };
  for (const Case& c : cases) {
    WatermarkSession f;
    EditOp::ApplyWatermark op = picture_watermark(c.name, c.bytes, c.page);
    // The text goes unchecked and undrawn beside a picture.
    op.spec.text = "\xE6\xBC\xA2";
    ASSERT_TRUE(f.session.apply_edit(f.id, op)) << c.name;
    const std::string unit = f.watermarks()[0];
    EXPECT_EQ(unit.find("Tj"), std::string::npos) << c.name;
    const std::string drawn = drawn_picture(unit);
    // The name taken from the drawing operator is the key for the resource lookup that follows, so
    // the two must agree.
    EXPECT_TRUE(drawn.starts_with("SVPic")) << unit;
    EXPECT_EQ(f.xobject_subtype(drawn), c.subtype) << c.name;
    EXPECT_EQ(f.watermarks()[1], "") << c.name;
  }
}

TEST(WatermarkEdits, RefusalsLeaveNoUndoStep) {
  struct Case {
    EditOp op;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({text_watermark(" ", {0}, false), "type the watermark text first"});
  // Page index 0 is valid and 2 is not; the unchanged bytes below show that the valid page isn't
  // marked either.
  cases.push_back({text_watermark("x", {0, 2}, false), "page 3 does not exist"});
  EditOp::ApplyWatermark bad_settings = text_watermark("x", {0}, false);
  bad_settings.spec.opacity = INFINITY;
  cases.push_back({std::move(bad_settings), "invalid watermark settings"});
  // Only the start of the message is compared, so the detail after the colon is left open.
  cases.push_back({picture_watermark("mark.pdf", "%PDF-1.7 broken"), "couldn't use mark.pdf: "});
  // The document's first page exists, so page 4 here can only be the picture file's, which has a
  // single page.
  cases.push_back({picture_watermark("mark.pdf", testing::text_pages({"one"}), 3), "page 4 does not exist"});
  // The reverse case: the picture is good and the target page is missing.
  EditOp::ApplyWatermark missing_page = picture_watermark("mark.png", grey_png());
  missing_page.pages = {5};
  cases.push_back({std::move(missing_page), "page 6 does not exist"});
  for (Case& c : cases) {
    WatermarkSession f;
    const std::string before = f.bytes();
    // The operation is moved out of the case, which is why the loop takes it by non-const
    // reference; afterwards only the message is read.
    auto applied = f.session.apply_edit(f.id, std::move(c.op));
    ASSERT_FALSE(applied) << c.message;
    EXPECT_TRUE(applied.error().fmt().starts_with(c.message)) << applied.error().fmt();
    EXPECT_TRUE(f.doc().undo_stack.empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

}  // namespace
}  // namespace vexa::engine
