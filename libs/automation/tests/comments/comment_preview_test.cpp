/*
 * Drives the comment_image_preview tool through the dispatcher and checks its refusals, the
 * placement facts it answers, the pixels of both layers and that a call leaves the document alone.
 * Each test starts with a fresh three-page document opened by the fixture. A test then places a
 * picture stamp through the session's edit path, builds arguments from the returned index and
 * calls the tool, so the stamp has to exist before the preview. Pixel checks decode the returned
 * PNG to RGBA and compare single points, or a whole page against page_render.
 */
#include "automation/comments/comment_preview.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "annot/lookup.hpp"
#include "automation/dispatcher.hpp"
#include "edit_test_support.hpp"
#include "engine/edit_op.hpp"
#include "testing/image_files.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::test_support {
namespace {

using nlohmann::json;
namespace images = testing::images;

using images::half_red_png;

// Page 1: 400 x 400, white, with a square comment (index 1). Page 2: 400 x
// 400 shown turned by 90 degrees. Page 3: 72 x 36.
std::string three_pages() {
  // A string's place in this list is its object number: the catalog is 1, the page tree 2, the
  // pages 3, 6 and 7. Inserting an object anywhere but at the end means renumbering the
  // references. All three pages share content stream 4, whose 400 x 400 white fill simply
  // overhangs the 72 x 36 page.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /Annots [5 0 R] >>",
      testing::stream("1 1 1 rg 0 0 400 400 re f"),
      "<< /Type /Annot /Subtype /Square /Rect [250 250 350 350] /C [0 0 1] /F 4 /NM (box) >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Rotate 90 /Contents 4 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] /Contents 4 0 R >>",
  });
}

// Decoded PNG as 8-bit RGBA.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  // Rows are stored top down without padding, four bytes a pixel. In a picture 40 wide, (5, 10)
  // starts at byte (10 * 40 + 5) * 4 = 1620. Nothing checks the range, so callers first assert the
  // width, which is 0 after a failed decode.
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// Answers an empty Picture when libpng rejects the data at either stage; width and height are
// filled in only after the pixels have been read.
Picture decode(const PngImage& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture out;
  if (!png_image_begin_read_from_memory(&image, png.bytes.data(), png.bytes.size())) return out;
  // The format has to be set between the two libpng calls: the first fills in the image's own
  // format, and PNG_IMAGE_SIZE computes the buffer from whatever format is set.
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which at() relies on. No background colour is
  // needed because the alpha channel is kept.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

constexpr std::array<std::uint8_t, 4> kWhite = {255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kRed = {255, 0, 0, 255};

class CommentPreviewTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    // A fixed clock: the saved bytes the tests compare carry the edit date.
    session.clock = [] { return std::int64_t{1'709'640'000}; };
    id = open("signed.pdf", three_pages());
  }

  // Places a picture stamp on a 0-based page; answers its 1-based index.
  std::uint64_t stamp(std::uint64_t page, const std::string& name = "Signature",
                      engine::Rect rect = {100, 100, 180, 140}) {
    // The default rectangle is 80 x 40 points, the same 2:1 shape as the 40 x 20 picture.
    engine::EditOp::AddPictureStamp op;
    op.page = page;
    op.rect = rect;
    op.picture = engine::PictureSource{"signature.png", testing::shared(half_red_png()), 0};
    op.stamp_name = name;
    // EXPECT is used because ASSERT can't return from a function that has a result. After a failed
    // edit the search below still runs and gives 0 if the page has no stamp.
    auto applied = session.apply_edit(id, std::move(op));
    EXPECT_TRUE(applied) << (applied ? "" : applied.error().fmt());
    std::uint64_t index = 0;
    // There is no break, so the last stamp listed on the page wins. That is how a second stamp on
    // the same page gets its own index rather than the first one's.
    for (const annot::CommentInfo& comment : session.find(id)->comments())
      if (comment.page == page && comment.subtype == "Stamp") index = comment.index + 1;
    return index;
  }

  // Page and index count from 1 here, while stamp() takes a 0-based page. The three keys are set
  // last and replace any of the same name in extra.
  json args(std::uint64_t page, std::uint64_t index, json extra = json::object()) const {
    extra["doc"] = id;
    extra["page"] = page;
    extra["index"] = index;
    return extra;
  }

  // The two items of a successful call.
  std::pair<json, PngImage> preview(const json& arguments) {
    auto output = dispatch::call_tool(session, "comment_image_preview", arguments);
    EXPECT_TRUE(output) << (output ? "" : output.error().fmt());
    if (!output || output->items.size() != 2) return {};
    const json* facts = std::get_if<json>(&output->items[0]);
    const PngImage* png = std::get_if<PngImage>(&output->items[1]);
    EXPECT_TRUE(facts && png);
    if (!facts || !png) return {};
    return {*facts, *png};
  }

  std::string document_bytes() {
    // The bytes are copied into a string, so a result kept from before a call can be compared with
    // a later one.
    auto bytes = session.document_bytes(id);
    EXPECT_TRUE(bytes);
    return bytes ? std::string((*bytes)->begin(), (*bytes)->end()) : std::string();
  }

  // The document that the helpers work on. Opening another one and assigning its id here redirects
  // them all.
  std::uint64_t id = 0;
};

// The two stamps come from the same edit and differ only in their name, so the "Approved" case
// shows that having a picture is not enough. The case with dpi 0 on the square shows that the dpi
// is checked before the kind of comment.
TEST_F(CommentPreviewTest, RefusesArgumentsAndCommentsItCannotPreview) {
  const std::uint64_t signature = stamp(0);
  const std::uint64_t custom = stamp(0, "Approved");
  struct Case {
    const char* name;
    json arguments;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"square", args(1, 1), "choose an image signature or initials"},
      {"custom picture stamp", args(1, custom), "choose an image signature or initials"},
      {"comment by id", json{{"doc", id}, {"id", "box"}}, "choose an image signature or initials"},
      {"no comment named", json{{"doc", id}}, "pass the comment's id, or page and index"},
      {"no such comment", args(1, 9), "there is no comment 9 on page 1 (see comment_list)"},
      {"dpi below 1", args(1, signature, {{"dpi", 0.5}}), "dpi must be between 1 and 600"},
      {"dpi above 600", args(1, signature, {{"dpi", 601}}), "dpi must be between 1 and 600"},
      {"dpi text", args(1, signature, {{"dpi", "96"}}), "dpi must be a number"},
      {"dpi bad before a non-signature", args(1, 1, {{"dpi", 0}}), "dpi must be between 1 and 600"},
      {"layer case", args(1, signature, {{"layer", "Image"}}), "layer must be background or image"},
      {"layer word", args(1, signature, {{"layer", "foreground"}}), "layer must be background or image"},
      {"layer number", args(1, signature, {{"layer", 1}}), "layer must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call_error(session, "comment_image_preview", c.arguments), c.expected);
  }
}

TEST_F(CommentPreviewTest, AnswersThePlacementFactsAndTheBackground) {
  const std::uint64_t index = stamp(0);
  const auto [facts, png] = preview(args(1, index));
  // Comparing the dumped text is stricter than comparing the values: json treats 96 and 96.0 as
  // equal, but they print differently. The rectangle is measured from the top of the page, so
  // user-space y 100..140 becomes 400 - 140 = 260 to 400 - 100 = 300.
  EXPECT_EQ(facts.dump(), json({{"dpi", 96.0},
                                {"image_rotation", 0},
                                {"index", index},
                                {"layer", "background"},
                                {"opacity", 1.0},
                                {"page", 1},
                                {"rect", {100.0, 260.0, 180.0, 300.0}},
                                {"rotation", 0}})
                              .dump());
  // 400 points at 96 dots per inch.
  EXPECT_NEAR(png.width, 533, 1);
  // 400 * 96 / 72 is 533.33, so the tolerance of 1 accepts rounding either way.
  EXPECT_NEAR(png.height, 533, 1);
}

TEST_F(CommentPreviewTest, TheImageLayerIsTheSignaturesOwnPicture) {
  const std::uint64_t index = stamp(0);
  const auto [facts, png] = preview(args(1, index, {{"layer", "image"}}));
  EXPECT_EQ(facts.at("layer"), "image");
  // These are the picture's own pixels, independent of dpi: 80 points at the default 96 dpi would
  // be about 107 wide.
  EXPECT_EQ(png.width, 40u);
  EXPECT_EQ(png.height, 20u);
  const Picture picture = decode(png);
  ASSERT_EQ(picture.width, 40u);
  EXPECT_EQ(picture.at(5, 10), kRed);
  EXPECT_EQ(picture.at(35, 10)[3], 0);  // transparent where the file is
}

TEST_F(CommentPreviewTest, TheBackgroundLacksTheSignaturesPixels) {
  const std::uint64_t index = stamp(0);
  // At 72 dpi one pixel is one point, so a column equals x and a row equals 400 - y.
  const auto [facts, background] = preview(args(1, index, {{"dpi", 72}}));
  auto shown = dispatch::call_tool(session, "page_render", json{{"doc", id}, {"page", 1}, {"dpi", 72}});
  ASSERT_TRUE(shown) << shown.error().fmt();
  const Picture page = decode(std::get<PngImage>(shown->items.front()));
  const Picture without = decode(background);
  ASSERT_EQ(page.width, 400u);
  ASSERT_EQ(without.width, 400u);
  // The red half of the signature covers x 100..140, y 100..140 in user
  // space: rows 260..300 from the top.
  EXPECT_EQ(page.at(120, 280), kRed);
  EXPECT_EQ(without.at(120, 280), kWhite);
  // Everything away from the signature is as the page shows it: the
  // square comment included.
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < 400; ++x)
      if (page.at(x, y) != without.at(x, y)) {
        ++differing;
        // The stamp's rectangle, 100..180 by 260..300, with two pixels to spare on each side for
        // smoothed edges.
        EXPECT_TRUE(x >= 98 && x <= 182 && y >= 258 && y <= 302) << x << "," << y;
        // The permitted box holds only 85 * 45 = 3825 pixels, so by this count the test has
        // already failed; returning just limits the output.
        if (differing > 20000) return;
      }
  EXPECT_GT(differing, 0u);
  // The square's top edge lies at y 350, which is row 50, and x 300 is its middle.
  EXPECT_NE(without.at(300, 50), kWhite);  // the square's border
}

// On a page 72 points wide the pixel width equals the dpi, and 1 and 600 are themselves accepted.
// The stamp gets a small rectangle because the default one would lie outside this page.
TEST_F(CommentPreviewTest, DpiBoundsSetTheBackgroundScale) {
  // Page 3 is 72 x 36 points: one inch wide.
  const std::uint64_t index = stamp(2, "Signature", {10, 10, 30, 20});
  struct Case {
    double dpi;
    std::uint32_t width;
  };
  for (const Case& c : std::vector<Case>{{1, 1}, {72, 72}, {600, 600}}) {
    SCOPED_TRACE(c.dpi);
    const auto [facts, png] = preview(args(3, index, {{"dpi", c.dpi}}));
    EXPECT_EQ(facts.at("dpi"), c.dpi);
    EXPECT_NEAR(png.width, c.width, 1);
  }
}

TEST_F(CommentPreviewTest, ImageRotationIsThePageRotationLessTheDrawingRotation) {
  struct Case {
    const char* name;
    std::uint64_t page;             // where the signature is placed (0-based)
    std::optional<int> turn_after;  // then the page is turned by this much
    int rotation;
    int image_rotation;
  };
  // The drawing rotation is the page's rotation when the stamp was placed, and turns add to the
  // page's rotation. Page 2 turned by -90 ends at 0, and 0 - 90 wraps to 270; turned by 180 it
  // ends at 270, and 270 - 90 gives 180.
  const std::vector<Case> cases = {
      {"upright page", 0, std::nullopt, 0, 0},     {"placed on a turned page", 1, std::nullopt, 90, 0},
      {"turned page turned back", 1, -90, 0, 270}, {"upright page turned", 0, 90, 90, 90},
      {"turned page turned on", 1, 180, 270, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own document, since stamps and turns would otherwise carry over into the
    // next.
    id = open(fmt::format("{}.pdf", c.name), three_pages());
    const std::uint64_t index = stamp(c.page);
    if (c.turn_after) {
      auto turned = session.apply_edit(id, engine::EditOp::RotatePages{{c.page}, *c.turn_after});
      ASSERT_TRUE(turned) << turned.error().fmt();
    }
    const auto [facts, png] = preview(args(c.page + 1, index, {{"layer", "image"}}));
    EXPECT_EQ(facts.at("rotation"), c.rotation);
    EXPECT_EQ(facts.at("image_rotation"), c.image_rotation);
  }
}

TEST_F(CommentPreviewTest, OpacityAndSizeComeFromTheStoredComment) {
  const std::uint64_t index = stamp(0);
  // The object model is changed directly, without an edit operation, to store values that stamp()
  // has no parameter for.
  cos::Document& model = *session.find(id)->object_model;
  const auto annotation = annot::comment_ref(model, 0, index - 1);
  ASSERT_TRUE(annotation);
  cos::Dictionary dict = *model.resolve_dictionary(cos::Object::reference(annotation->id));
  dict.set("CA", cos::Object::real(0.25));
  // Keeping the number and generation means that the page's reference to the annotation still
  // finds it.
  ASSERT_TRUE(model.replace_object(annotation->id.number, annotation->id.generation,
                                   cos::Object::dictionary(std::move(dict))));
  EXPECT_EQ(preview(args(1, index, {{"layer", "image"}})).first.at("opacity"), 0.25);

  // A picture whose dictionary claims more than 4 megapixels is refused
  // before its data are read.
  const auto picture = annot::picture_stamp_image(model, 0, index - 1);
  // Two checks: the lookup succeeded, and it found a picture.
  ASSERT_TRUE(picture && *picture);
  cos::Object image = *model.get_object((*picture)->number, (*picture)->generation);
  // Only the claimed width changes. With the picture's 20 rows, 5000 columns make 100,000 pixels,
  // so it is the limit of 4096 per side that applies. The call below names no layer, so the
  // refusal covers the default background layer too.
  image.as_stream()->dict.set("Width", cos::Object::integer(5000));
  ASSERT_TRUE(model.replace_object((*picture)->number, (*picture)->generation, std::move(image)));
  EXPECT_EQ(call_error(session, "comment_image_preview", args(1, index)),
            "This signature image is larger than 4 megapixels (or 4096 pixels per side), so it can't be "
            "previewed.");
}

TEST_F(CommentPreviewTest, ChangesNeitherTheDocumentNorItsHistory) {
  const std::uint64_t index = stamp(0);
  const std::string before = document_bytes();
  // A reference, so the checks in the loop read the document's current state, while the sizes and
  // the dirty flag below are copies taken after the stamp was placed.
  const engine::OpenDocument& document = *session.find(id);
  const std::size_t undo = document.undo_stack.size();
  const bool dirty = document.dirty;
  const std::size_t comments = document.comments().size();
  for (const char* layer : {"background", "image"}) {
    SCOPED_TRACE(layer);
    preview(args(1, index, {{"layer", layer}}));
    EXPECT_EQ(document_bytes(), before);
    EXPECT_EQ(document.undo_stack.size(), undo);
    EXPECT_TRUE(document.redo_stack.empty());
    EXPECT_EQ(document.dirty, dirty);
    EXPECT_EQ(document.comments().size(), comments);
  }
}

}  // namespace
}  // namespace vexa::automation::test_support
