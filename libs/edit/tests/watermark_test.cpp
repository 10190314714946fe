// Watermarks: the text layout and fitted size, the picture placement of
// images and page forms, opacity names, the refusals (which leave the
// document as it was), resource names that never take the page's own,
// marks behind and on top, replacing, and drawing: the watermark shows on
// upright and rotated pages, and removing it brings back the same pixels
// and text.
#include "edit/marks/watermark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/apply.hpp"
#include "edit/marks/place.hpp"
#include "render/session.hpp"
#include "render/text/capture.hpp"
#include "render/text/page_text.hpp"
#include "render/text/queries.hpp"
#include "mark_pages.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::apply {
namespace {

namespace objects = testing::objects;
using cos::Object;

// Pages are numbered from 3 and content streams from 100, so these two numbers stay free for
// documents of up to 47 pages.
constexpr std::uint32_t kImage = 50;
constexpr std::uint32_t kForm = 51;

// A document of `count` pages (objects 3, 4, ...) with `page_extra` in each
// page dictionary and, unless `content` is empty, a content stream of its
// own (objects 100, 101, ...). Object 50 is a red image of 2 x 1 pixels,
// object 51 a form of 100 x 50 filled blue.
cos::Document pages_doc(std::size_t count, const std::string& page_extra = "/MediaBox [0 0 200 300]",
                        const std::string& content = "0 0 0 rg 10 10 5 5 re f") {
  std::string kids;
  for (std::size_t i = 0; i < count; ++i) kids += fmt::format("{} 0 R ", kFirstPage + i);
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count)},
  };
  // With empty content the page gets no /Contents key at all, rather than a reference to a missing
  // stream.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string contents = content.empty() ? "" : fmt::format("/Contents {} 0 R", kFirstContent + i);
    objs.push_back({static_cast<std::uint32_t>(kFirstPage + i),
                    fmt::format("<< /Type /Page /Parent 2 0 R {} {} >>", page_extra, contents)});
  }
  cos::Document doc = objects::document(objs);
  // Streams are added once the document exists, since the object list above takes objects as text
  // and these need raw bytes.
  auto stream = [&](std::uint32_t number, std::string_view dict, std::string_view data) {
    doc.set_object(
        number, 0,
        Object::stream(cos::Stream::create(objects::dict_of(dict), cos::Bytes(data.begin(), data.end()))));
  };
  // The test on content is part of the loop condition, so no stream is created when the pages have
  // no /Contents to point at one.
  for (std::size_t i = 0; i < count && !content.empty(); ++i) {
    stream(static_cast<std::uint32_t>(kFirstContent + i), "<< >>", content);
  }
  // The length 6 is passed explicitly because the pixel data contains zero bytes, and a plain C
  // string would end at the first of them.
  stream(kImage,
         "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
         std::string("\xFF\x00\x00\xFF\x00\x00", 6));
  stream(kForm, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 50] >>", "0 0 1 rg 0 0 100 50 re f");
  return doc;
}

// The last two numbers are the natural size that the placement fits to the page: pixels for the
// image, /BBox units for the form. They have to agree with the objects built in pages_doc.
constexpr Picture kRedImage{kImage, 0, 2, 1, Picture::Kind::Image};
constexpr Picture kBlueForm{kForm, 0, 100, 50, Picture::Kind::Form};

// The data of the page's Watermark marks in /Contents order.
std::vector<std::string> watermarks(const cos::Document& doc, std::size_t index) {
  // A failed listing is recorded as a test failure and gives an empty result. ASSERT_TRUE can't be
  // used here because it returns without a value.
  std::vector<std::string> out;
  auto marks = place::list_marks(doc, page_id(index));
  EXPECT_TRUE(marks);
  if (!marks) return out;
  for (const place::PageMark& mark : *marks) {
    if (mark.kind == place::kWatermark) out.push_back(decoded(doc, mark.id));
  }
  return out;
}

// Returns the data of the single watermark, or a text such as "<2 watermarks>" when there is
// another number of them. A comparison or search on the result then fails and shows the count,
// with no separate size check.
std::string only_watermark(const cos::Document& doc, std::size_t index) {
  const std::vector<std::string> found = watermarks(doc, index);
  return found.size() == 1 ? found.front() : fmt::format("<{} watermarks>", found.size());
}

// The /SVMark kind of every /Contents entry, "own" for the page's own.
std::string layout_of(cos::Document& doc, std::size_t index) {
  auto entries = page_content_streams(doc, page_id(index));
  if (!entries) return "<error>";
  std::string out;
  for (const Object& entry : *entries) {
    if (!out.empty()) out += ' ';
    // A stream without a mark kind belongs to the page itself. A wrapped page with one mark on top
    // reads "Wrap own Wrap Watermark".
    out += place::mark_of_stream(doc, entry).value_or("own");
  }
  return out;
}

// Writes one line per page, made of its /Contents entries and its page dictionary. Comparing it
// before and after a refused call shows whether a content entry or an inline resource was added to
// some page, including pages handled before the one that failed.
std::string contents_of_all(cos::Document& doc) {
  std::string out;
  for (std::size_t i = 0; i < pages::list(doc).size(); ++i) {
    auto entries = page_content_streams(doc, page_id(i));
    out += entries ? objects::written(Object::array(*entries)) : "<error>";
    out += objects::written(*doc.get_object(page_id(i).number, 0));
    out += '\n';
  }
  return out;
}

// Sets the text and leaves the other settings at their defaults, so a test spells out just what it
// depends on.
WatermarkSpec text_spec(std::string text) {
  WatermarkSpec spec;
  spec.text = std::move(text);
  return spec;
}

// The start shared by watermarks on an upright page whose box begins at 0 0, for which the first
// cm is the identity. The q is matched by the Q after EMC, and /SVMark is the key that carries the
// mark's kind.
constexpr std::string_view kOpening =
    "q\n/Artifact <</Type /Pagination /Subtype /Watermark /SVMark /Watermark>> BDC\n1 0 0 1 0 0 cm\n";

TEST(Watermark, TextLinesAreCentredAboutTheMovedPageCentre) {
  // Size 20: lines 23 apart, the two baselines at +11.5 and -11.5 about the
  // centre line lowered by 7. "AB" is 1.334 wide at 1 point, "C" 0.722.
  cos::Document doc = pages_doc(1);
  // The text mixes both kinds of line break with blanks at the outer ends and a trailing break. It
  // must come out as exactly two lines, "AB" and "C", without an empty third one that would shift
  // the baselines.
  WatermarkSpec spec = text_spec("  AB\r\nC \n");
  spec.font_size = 20;
  spec.rotation = 0;
  // The page centre 100 150 moved by 10 and -5 gives the 110 145 in the second cm.
  spec.offset_x = 10;
  spec.offset_y = -5;
  // The 2 is out of range on purpose and must be written as 1, giving "1 0 1 rg".
  spec.colour = {1, 0, 2};
  spec.opacity = 0.25;
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
  EXPECT_EQ(only_watermark(doc, 0), std::string(kOpening) +
                                        "/SVGS25 gs\n"
                                        "1 0 0 1 110 145 cm\n"
                                        "BT\n/SVHelv 20 Tf\n1 0 1 rg\n"
                                        "1 0 0 1 -13.34 4.5 Tm (AB) Tj\n"
                                        "1 0 0 1 -7.22 -18.5 Tm (C) Tj\n"
                                        "ET\nEMC\nQ\n");
}

// Positive angles turn counterclockwise. At 90 and 180 degrees the computed sine or cosine leaves
// a tiny remainder instead of zero, so rounding must give a clean 0, and no "-0" either.
TEST(Watermark, TurnIsWrittenWithThreeDecimals) {
  const std::vector<std::pair<double, std::string>> cases = {
      {45, "0.707 0.707 -0.707 0.707 100 150 cm"},
      {0, "1 0 0 1 100 150 cm"},
      {90, "0 1 -1 0 100 150 cm"},
      {-90, "0 -1 1 0 100 150 cm"},
      {180, "-1 0 0 -1 100 150 cm"},
  };
  for (const auto& [rotation, matrix] : cases) {
    cos::Document doc = pages_doc(1);
    WatermarkSpec spec = text_spec("X");
    spec.rotation = rotation;
    ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
    // Including the following BT in the search ties the match to the matrix directly before the
    // text, not to the earlier page matrix.
    EXPECT_NE(only_watermark(doc, 0).find(matrix + "\nBT"), std::string::npos) << rotation << "\n"
                                                                               << only_watermark(doc, 0);
  }
}

TEST(Watermark, FittedSizeSpansHalfTheDiagonal) {
  struct Case {
    std::string text;
    double font_size;
    double width;
    double height;
    double size;
  };
  // A font size of 0 asks for the fitted size. DRAFT on 612 x 792 gets 500.45 / 3.333, about
  // 150.15 points. The short "i" on a huge page and the 500 letters W run past the two limits and
  // are held at them, while an explicit 12.5 is returned unchanged.
  const std::vector<Case> cases = {
      // Helvetica D, R, A, F, T: 3.333 at 1 point; half of 612 x 792's
      // diagonal is 500.45.
      {"DRAFT", 0, 612, 792, std::hypot(612.0, 792.0) * 0.5 / 3.333},
      // The widest of the lines counts.
      {"I\nDRAFT\nA", 0, 612, 792, std::hypot(612.0, 792.0) * 0.5 / 3.333},
      {"i", 0, 5000, 5000, kMaxFittedSize},
      {std::string(500, 'W'), 0, 612, 792, kMinFittedSize},
      {"DRAFT", 12.5, 612, 792, 12.5},
  };
  for (const Case& c : cases) {
    WatermarkSpec spec = text_spec(c.text);
    spec.font_size = c.font_size;
    EXPECT_NEAR(watermark_font_size(spec, c.width, c.height), c.size, 1e-9) << c.text.substr(0, 10);
  }
}

TEST(Watermark, OpacityIsClampedAndNamesItsGraphicsState) {
  // The name is the clamped opacity in whole percent. 0.125 is 12.5 percent and rounds up to
  // SVGS13, while 1.5 and -0.2 are first brought to 1 and 0.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, "SVGS100"}, {-0.2, "SVGS0"}, {0.25, "SVGS25"}, {0.125, "SVGS13"}, {0.5, "SVGS50"}};
  for (const auto& [opacity, name] : cases) {
    cos::Document doc = pages_doc(1);
    WatermarkSpec spec = text_spec("X");
    spec.opacity = opacity;
    ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
    EXPECT_NE(only_watermark(doc, 0).find("/" + name + " gs\n"), std::string::npos) << opacity;
    const std::string page = objects::written(*doc.get_object(kFirstPage, 0));
    // The dictionary keeps the exact clamped value although the name is rounded: SVGS13 holds
    // 0.125, not 0.13. Both CA for strokes and ca for fills are set.
    const double clamped = std::clamp(opacity, 0.0, 1.0);
    EXPECT_NE(page.find(fmt::format("/{} <</Type /ExtGState/CA {}/ca {}>>", name, clamped, clamped)),
              std::string::npos)
        << page;
  }
}

TEST(Watermark, RefusalsLeaveTheDocumentAsItWas) {
  // Each case starts from the valid text "DRAFT" on a document of two pages, and change spoils or
  // varies one thing.
  struct Case {
    std::string name;
    std::function<void(WatermarkSpec&)> change;
    std::vector<std::size_t> selected;
    std::string error;  // empty: accepted
  };
  const std::string undrawable =
      "the standard fonts can't draw \"\xE2\x86\x92\" (U+2192); only Western European characters can be "
      "added as text for now";
  // Page indexes count from 0 while messages count from 1, so index 2 is reported as page 3. That
  // case also selects the valid page 0, which must stay untouched even though it comes first.
  const std::vector<Case> cases = {
      {"page past the end", [](WatermarkSpec&) {}, {0, 2}, "page 3 does not exist"},
      {"only white space", [](WatermarkSpec& s) { s.text = " \t\r\n "; }, {0}, std::string(kNoWatermarkText)},
      {"white space with a picture",
       [](WatermarkSpec& s) {
         // With a picture set the text is not drawn, so blank text is no reason to refuse.
         s.text = "  ";
         s.picture = kRedImage;
       },
       {0},
       ""},
      {"undrawable", [](WatermarkSpec& s) { s.text = "ok\nnot \xE2\x86\x92 ok"; }, {0}, undrawable},
      {"any script with a picture",
       [](WatermarkSpec& s) {
         // For the same reason characters the standard fonts lack are accepted here, though the
         // case above refuses one of them as text.
         s.text = "\xE2\x86\x92 \xE6\xBC\xA2";
         s.picture = kBlueForm;
       },
       {0},
       ""},
      {"tabs and euro", [](WatermarkSpec& s) { s.text = "a\tb \xE2\x82\xAC"; }, {0}, ""},
      {"infinite opacity",
       [](WatermarkSpec& s) { s.opacity = INFINITY; },
       {0},
       std::string(kInvalidWatermarkSettings)},
      {"NaN rotation",
       [](WatermarkSpec& s) { s.rotation = std::nan(""); },
       {0},
       std::string(kInvalidWatermarkSettings)},
      {"infinite offset",
       [](WatermarkSpec& s) { s.offset_y = -INFINITY; },
       {1},
       std::string(kInvalidWatermarkSettings)},
      {"negative size",
       [](WatermarkSpec& s) { s.font_size = -1; },
       {0},
       std::string(kInvalidWatermarkSettings)},
      {"NaN size",
       [](WatermarkSpec& s) { s.font_size = std::nan(""); },
       {0},
       std::string(kInvalidWatermarkSettings)},
      {"unusable scale counts as 1",
       [](WatermarkSpec& s) {
         s.picture = kRedImage;
         // A NaN scale is replaced by 1, unlike a NaN rotation or font size, which is refused.
         s.scale = std::nan("");
       },
       {0},
       ""},
  };
  for (const Case& c : cases) {
    // A fresh document per case keeps an accepted watermark from showing up in the next
    // comparison.
    cos::Document doc = pages_doc(2);
    WatermarkSpec spec = text_spec("DRAFT");
    c.change(spec);
    const std::string before = contents_of_all(doc);
    auto result = apply_watermark(doc, c.selected, spec, false);
    // An empty error means the call must succeed and leave one watermark on the first selected
    // page. The refusal checks below are then skipped, because a successful result has no error to
    // read.
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().fmt();
      EXPECT_EQ(watermarks(doc, c.selected.front()).size(), 1u) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().fmt(), c.error) << c.name;
    // Returning an error is not enough: pages and content entries must read exactly as before the
    // call.
    EXPECT_EQ(contents_of_all(doc), before) << c.name;
  }
}

TEST(WatermarkPicture, PlacementFitsScalesAndTurns) {
  struct Case {
    std::string name;
    double scale;
    double rotation;
    Picture picture;
    std::string expected;
  };
  // A 200 x 300 displayed page. The image (2 x 1) fits at 100 per point,
  // the form (100 x 50) at 2.
  const std::vector<Case> cases = {
      {"image at full size", 1, 0, kRedImage, "1 0 0 1 100 150 cm\n200 0 0 100 -100 -50 cm\n/SVPic50 Do\n"},
      {"image at half size", 0.5, 0, kRedImage, "1 0 0 1 100 150 cm\n100 0 0 50 -50 -25 cm\n/SVPic50 Do\n"},
      {"form in its own units", 0.5, 90, kBlueForm, "0 1 -1 0 100 150 cm\n1 0 0 1 -50 -25 cm\n/SVPic51 Do\n"},
      {"unusable scale counts as 1", -2, 0, kBlueForm,
       "1 0 0 1 100 150 cm\n2 0 0 2 -100 -50 cm\n/SVPic51 Do\n"},
      {"no natural size", 1, 0, Picture{7, 0, 0, 0, Picture::Kind::Image},
       "1 0 0 1 100 150 cm\n200 0 0 200 -100 -100 cm\n/SVPic7 Do\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_placement(200, 300, c.scale, c.rotation, 0, 0, c.picture), c.expected) << c.name;
  }
  // The offsets move the centre from 100 150 to 80 180.5 and leave the size alone. The last
  // argument replaces the default resource name, which is needed when the page already uses
  // SVPic50.
  EXPECT_EQ(picture_placement(200, 300, 1, 0, -20, 30.5, kRedImage, "SVPic50_1"),
            "1 0 0 1 80 180.5 cm\n200 0 0 100 -100 -50 cm\n/SVPic50_1 Do\n");
}

TEST(WatermarkPicture, ResourceNamesNeverTakeThePagesOwn) {
  // The page uses SVPic50 for an XObject of its own, SVGS50 for a graphics
  // state of its own and SVHelv for a font of its own.
  cos::Document doc =
      pages_doc(1,
                "/MediaBox [0 0 200 300] /Resources << /XObject << /SVPic50 9 0 R /Im1 8 0 R >> "
                "/ExtGState << /SVGS50 << /ca 0.1 >> >> /Font << /SVHelv 7 0 R >> >>");
  WatermarkSpec spec = text_spec("X");
  // The picture takes the place of the text "X", so the names at stake are those of the picture
  // and of the opacity.
  spec.picture = kRedImage;
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
  const std::string unit = only_watermark(doc, 0);
  // The page's SVGS50 has /ca 0.1, not the 0.5 wanted here. Using it would draw the mark too
  // faintly, and overwriting it would change the page's own drawing, so a suffix is added.
  EXPECT_NE(unit.find("/SVGS50_1 gs\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("/SVPic50_1 Do\n"), std::string::npos) << unit;
  const cos::ObjectPtr page = doc.get_object(kFirstPage, 0);
  const Object* resources = page->as_dictionary()->get("Resources");
  ASSERT_NE(resources, nullptr);
  const std::string written = objects::written(*resources);
  // The page's own entries keep their names and targets, and the new name is the one that points
  // at object 50.
  EXPECT_NE(written.find("/SVPic50 9 0 R/Im1 8 0 R/SVPic50_1 50 0 R"), std::string::npos) << written;
  EXPECT_NE(written.find("/SVGS50 <</ca 0.1>>"), std::string::npos) << written;
  EXPECT_NE(written.find("/SVHelv 7 0 R"), std::string::npos) << written;

  // A second watermark of the same picture reuses the entry it installed.
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, true));
  EXPECT_NE(only_watermark(doc, 0).find("/SVPic50_1 Do\n"), std::string::npos);
  // SVPic50_1 already refers to the same picture, so it is used again. Otherwise each replacement
  // would add one more entry to the page's resources.
  const std::string again =
      objects::written(*doc.get_object(kFirstPage, 0)->as_dictionary()->get("Resources"));
  EXPECT_EQ(again.find("SVPic50_2"), std::string::npos) << again;
}

TEST(WatermarkPicture, InheritedResourcesStayWithThePage) {
  // The page has no /Resources of its own and inherits them from the page tree node, object 2.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Im1 8 0 R >> >> >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>"},
  });
  const std::vector<pages::PageEntry> listed = pages::list(doc);
  ASSERT_EQ(listed.size(), 1u);
  // Object 50 doesn't exist in this document. The call is expected to add a reference to it
  // without needing the object itself.
  auto name = add_picture_resource(doc, listed[0], kRedImage);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "SVPic50");
  // A /Resources entry on the page hides the inherited one completely. Im1 therefore has to be
  // copied along with the new name, or the page's content could no longer find it.
  EXPECT_EQ(objects::written(*doc.get_object(3, 0)->as_dictionary()->get("Resources")),
            "<</XObject <</Im1 8 0 R/SVPic50 50 0 R>>>>");
}

TEST(Watermark, BehindGoesAfterBackgroundsWithoutWrapping) {
  // Loose content needs a wrapper for marks on top, none for marks behind.
  cos::Document doc = pages_doc(1);
  // A background mark is put in first, so that the test can tell "before the page's content" from
  // "before everything".
  ASSERT_TRUE(
      place::place_on_top(doc, pages::list(doc)[0], place::kBackground, cos::as_bytes("q Q\n"), true));
  WatermarkSpec spec = text_spec("under");
  spec.behind = true;
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
  // The mark is drawn over the background but under the page's content. There is no Wrap entry, as
  // content that comes later can't disturb what is already drawn.
  EXPECT_EQ(layout_of(doc, 0), "Background Watermark own");
  spec.behind = false;
  spec.text = "over";
  // The last argument is false, so the watermark behind stays and a second one is added.
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
  // The wrapper encloses the page's own content alone, and the marks already placed behind it stay
  // in front of the first Wrap.
  EXPECT_EQ(layout_of(doc, 0), "Background Watermark Wrap own Wrap Watermark");
}

TEST(Watermark, ReplaceRemovesTheSelectedPagesEarlierWatermarks) {
  cos::Document doc = pages_doc(3);
  // All three pages get a watermark on top, so page 0 can later show that pages outside the
  // selection are left alone.
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0, 1, 2}, text_spec("OLD"), false));
  WatermarkSpec behind = text_spec("OLD BEHIND");
  behind.behind = true;
  // Page 1 now has two watermarks, one on each side of its content, and replacing must remove
  // both.
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{1}, behind, false));
  ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{1, 2}, text_spec("NEW"), true));
  EXPECT_EQ(watermarks(doc, 0).size(), 1u);
  EXPECT_NE(only_watermark(doc, 0).find("(OLD)"), std::string::npos);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_NE(only_watermark(doc, i).find("(NEW)"), std::string::npos) << i;
    // The old mark behind is gone as well, and there is one pair of Wrap entries, not a second
    // pair around the first.
    EXPECT_EQ(layout_of(doc, i), "Wrap own Wrap Watermark") << i;
  }
}

// --- Drawing ------------------------------------------------------------

using testing_render::render_page;

// The channels are int so that the differences taken in is() can go below zero.
struct Rgb {
  int r, g, b;
};

// Pixels lie row by row with four bytes each and no padding between rows. The fourth byte is not
// read. The point must lie inside the raster, as x and y are used as an index unchecked.
Rgb rgb_at(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
  return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2]};
}

// Each channel may be off by up to 3, which absorbs rounding: half of 255 is 127.5 and may come
// out as 127 or 128.
bool is(const render::Raster& raster, std::uint32_t x, std::uint32_t y, Rgb want) {
  const Rgb got = rgb_at(raster, x, y);
  return std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3;
}

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// Saves the document and reads the text of its first page from those bytes in a new session, so
// the result also depends on the marks surviving a save. The texts in angle brackets stand for a
// failed step and match no expected text.
std::string page_text(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes);
  if (!bytes) return "<unsaved>";
  render::RenderSession session(cos::ByteBuffer::make(bytes->begin(), bytes->end()), {});
  auto text = session.page_text(0, {});
  if (!text) return "<no text>";
  const render::text::PageText& page = **text;
  return render::text::text_of_range(page, 0, page.glyphs.size());
}

TEST(WatermarkDrawing, PicturesShowOnUprightAndRotatedPages) {
  struct Case {
    std::string name;
    std::string page;
    Picture picture;
    double scale;
    // Displayed points that show the picture's colour and points that stay
    // white.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inside;
    // Displayed points serve directly as pixel positions, so the raster must have one pixel per
    // point.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outside;
    Rgb colour;
  };
  // The points lie a few pixels either side of the expected edges. The upright image covers y from
  // 100 to 200, tested at 95, 105, 195 and 205. The form at half size fits 300 x 200 at 3 per
  // unit, so it measures 150 x 75 and covers x from 75 to 225 and y from 62.5 to 137.5.
  const std::vector<Case> cases = {
      // 200 x 100 across the middle of 200 x 300.
      {"image upright",
       "/MediaBox [0 0 200 300]",
       kRedImage,
       1,
       {{100, 105}, {5, 195}},
       {{100, 95}, {100, 205}},
       kRed},
      // Displayed 300 x 200: the image fits at 150 per point, 300 x 150.
      {"image on a page turned 90",
       "/MediaBox [0 0 200 300] /Rotate 90",
       kRedImage,
       1,
       {{150, 100}, {5, 30}, {295, 170}},
       {{150, 20}, {150, 180}},
       kRed},
      // Half size: 150 x 75 about the centre of 300 x 200.
      {"form on a page turned 270",
       "/MediaBox [0 0 200 300] /Rotate 270",
       kBlueForm,
       0.5,
       {{150, 100}, {80, 70}, {220, 130}},
       {{70, 100}, {230, 100}, {150, 60}},
       kBlue},
      {"form on a shifted crop box",
       "/MediaBox [0 0 400 400] /CropBox [100 50 300 350]",
       kBlueForm,
       1,
       {{100, 150}, {5, 105}},
       {{100, 95}, {100, 205}},
       kBlue},
  };
  for (const Case& c : cases) {
    // The page has no content, so whatever isn't white comes from the watermark. This also covers
    // marking a page without /Contents.
    cos::Document doc = pages_doc(1, c.page, "");
    WatermarkSpec spec;
    spec.picture = c.picture;
    spec.scale = c.scale;
    // Full opacity and no turn are set explicitly, so that the colour is pure and the edges are
    // parallel to the page's.
    spec.opacity = 1;
    spec.rotation = 0;
    ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false)) << c.name;
    const render::Raster raster = render_page(doc);
    for (const auto& [x, y] : c.inside)
      EXPECT_TRUE(is(raster, x, y, c.colour)) << c.name << " " << x << "," << y;
    for (const auto& [x, y] : c.outside)
      EXPECT_TRUE(is(raster, x, y, kWhite)) << c.name << " " << x << "," << y;
  }
}

TEST(WatermarkDrawing, OpacityAndBehindShowInThePixels) {
  // The page is blue all over. A red image on top at opacity 0.5 blends;
  // behind the blue it does not show.
  struct Case {
    bool behind;
    double opacity;
    Rgb centre;
  };
  // At opacity 0.5 red and blue each contribute half of 255, about 128, and green stays 0.
  const std::vector<Case> cases = {
      {false, 1, kRed},
      {false, 0.5, {128, 0, 128}},
      {true, 1, kBlue},
  };
  for (const Case& c : cases) {
    cos::Document doc = pages_doc(1, "/MediaBox [0 0 200 300]", "0 0 1 rg 0 0 200 300 re f");
    WatermarkSpec spec;
    spec.picture = kRedImage;
    spec.scale = 1;
    spec.rotation = 0;
    spec.opacity = c.opacity;
    spec.behind = c.behind;
    ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
    const render::Raster raster = render_page(doc);
    const Rgb got = rgb_at(raster, 100, 150);
    EXPECT_TRUE(is(raster, 100, 150, c.centre))
        << c.behind << " " << c.opacity << ": " << got.r << " " << got.g << " " << got.b;
    // The image covers y from 100 to 200, so this point lies outside it and must keep the page's
    // blue in each case.
    EXPECT_TRUE(is(raster, 100, 20, kBlue));
  }
}

TEST(WatermarkDrawing, RemovalBringsBackTheSamePixelsAndText) {
  // The page's own content leaves a q open and a colour set: the wrapper
  // keeps the watermark clear of it, and removal takes the wrapper too.
  const std::vector<std::string> pages_tried = {
      "/MediaBox [0 0 200 300]", "/MediaBox [0 0 200 300] /Rotate 90", "/MediaBox [0 0 200 300] /Rotate 180"};
  for (const std::string& page : pages_tried) {
    for (bool picture : {false, true}) {
      for (bool behind : {false, true}) {
        SCOPED_TRACE(fmt::format("{} picture {} behind {}", page, picture, behind));
        // The green box and the word "Own" lie away from the middle of the page, so a picture
        // placed behind them is still visible at the centre.
        cos::Document doc = pages_doc(
            1,
            page + " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
            "q 0 1 0 rg 20 20 60 40 re f BT /F1 12 Tf 30 250 Td (Own) Tj ET");
        const render::Raster before = render_page(doc);
        const std::string before_text = page_text(doc);
        // Checked before marking, because a failed save or read would otherwise give the same
        // wrong text on both sides of the later comparisons.
        ASSERT_EQ(before_text, "Own");

        WatermarkSpec spec = text_spec("SECRET");
        // The text stays set beside the picture but isn't drawn, so "SECRET" must not turn up in
        // the page text in these runs.
        if (picture) spec.picture = kBlueForm;
        spec.colour = {1, 0, 0};
        spec.opacity = 1;
        spec.behind = behind;
        ASSERT_TRUE(apply_watermark(doc, std::vector<std::size_t>{0}, spec, false));
        const render::Raster marked = render_page(doc);
        EXPECT_NE(marked.pixels, before.pixels);
        if (picture) {
          // The centre is the same point in all three page rotations, and the picture is centred
          // on it whatever the watermark's default turn is.
          EXPECT_TRUE(is(marked, marked.width / 2, marked.height / 2, kBlue));
          EXPECT_EQ(page_text(doc), before_text);
        } else {
          // A search rather than an exact match, as the page's own word is still there and its
          // place relative to the mark depends on behind.
          EXPECT_NE(page_text(doc).find("SECRET"), std::string::npos);
          // A single pixel could fall into a gap between letters, so red pixels are counted over
          // the whole page. Those blended at the letter edges mostly fall outside the tolerance
          // and don't count.
          std::size_t red = 0;
          for (std::uint32_t y = 0; y < marked.height; ++y) {
            for (std::uint32_t x = 0; x < marked.width; ++x) red += is(marked, x, y, kRed) ? 1 : 0;
          }
          EXPECT_GT(red, 500u);
        }

        auto removed = remove_marks(doc, std::vector<std::size_t>{0}, MarkKind::Watermark);
        ASSERT_TRUE(removed);
        // A mark behind is one stream. A mark on top also brought the two Wrap streams, which no
        // longer serve a purpose once it is gone, so the count is 3.
        EXPECT_EQ(*removed, behind ? 1u : 3u);
        const render::Raster after = render_page(doc);
        // No tolerance is allowed here: the same content must render to identical bytes.
        EXPECT_EQ(after.pixels, before.pixels);
        EXPECT_EQ(page_text(doc), before_text);
        // The page's contents are the page's own again.
        auto entries = page_content_streams(doc, page_id(0));
        ASSERT_TRUE(entries);
        // Equal pixels could also come from leftover empty streams, so the entries are compared
        // too. The single reference to object 100 is what pages_doc created.
        EXPECT_EQ(objects::written(Object::array(*entries)), "[100 0 R]");
      }
    }
  }
}

}  // namespace
}  // namespace vexa::edit::apply
