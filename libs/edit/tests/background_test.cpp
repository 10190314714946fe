// Backgrounds: the unit behind the page content, the page's own white
// backdrop switched off and recorded, and switched on again on removal only
// while the content before it is unchanged.
#include "edit/marks/background.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "edit/apply.hpp"
#include "edit/marks/backdrop.hpp"
#include "edit/marks/place.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::apply {
namespace {

namespace objects = testing::objects;
using cos::Object;

constexpr std::uint32_t kOwn = 10;
// Must match the page object written by background_page, since the helpers and tests fetch the
// page by this id.
constexpr cos::ObjectId kBackgroundPage{3, 0};

// The page's own content: a white backdrop, then a blue square.
constexpr std::string_view kWhiteThenSquare = "q 1 1 1 rg 0 0 200 200 re f Q\n0 0 1 rg 50 50 40 40 re f\n";

// A one-page document (page 3 0 R, 200 x 200) whose own content stream is
// object 10; object 20 is a 1 x 1 grey image.
cos::Document background_page(std::string_view content, std::string_view page_extra = "") {
  // page_extra lands at the end of the page dictionary, which lets a test add /Rotate or /CropBox
  // without another fixture.
  cos::Document doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 20 "
                   "0 R >> >> /Contents [10 0 R] {} >>",
                   page_extra)},
  });
  // The dictionary is empty, so no filter applies and the stored bytes are exactly the content
  // given.
  doc.set_object(kOwn, 0,
                 Object::stream(cos::Stream::create({}, cos::Bytes(content.begin(), content.end()))));
  const Object image = objects::parse(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
  // The one sample, 0x80, is 128 of 255; the drawing test looks for that grey in the page corners.
  doc.set_object(20, 0, Object::stream(cos::Stream::create(*image.as_dictionary(), cos::Bytes{0x80})));
  return doc;
}

// Returns a copy, so entries read before a change can still be compared afterwards. A /Contents
// that is missing or not an array gives an empty list, which the size checks in the tests then
// catch.
std::vector<Object> contents(const cos::Document& doc) {
  const cos::ObjectPtr page = doc.get_object(kBackgroundPage.number, kBackgroundPage.generation);
  const cos::Object* value = page->as_dictionary()->get("Contents");
  if (value == nullptr || !value->as_array()) return {};
  return *value->as_array();
}

// Failures come back as text, so a comparison shows what went wrong instead of dereferencing
// nothing. Decoding is limited to 1 << 20 bytes, far above what these pages hold.
std::string data_of(const cos::Document& doc, const Object& entry) {
  const cos::ObjectPtr value = doc.resolve(entry);
  if (!value->as_stream()) return "<not a stream>";
  auto data = value->as_stream()->decode(1 << 20);
  return data ? std::string(data->begin(), data->end()) : "<undecodable>";
}

std::optional<std::string> mark_of(const cos::Document& doc, const Object& entry) {
  return place::mark_of_stream(doc, entry);
}

// Returns null both when the stream has no record and when the entry is not a dictionary. The
// pointer looks into the stream's own dictionary, so read it before that stream is replaced.
const cos::Dictionary* record_of(const cos::Document& doc, const Object& entry) {
  const cos::ObjectPtr value = doc.resolve(entry);
  if (!value->as_stream()) return nullptr;
  const cos::Object* record = value->as_stream()->dict.get(kBackdropKey);
  return record ? record->as_dictionary() : nullptr;
}

// Sets the colour and leaves the rest at its defaults. The tests that expect a backdrop to be
// switched off through this helper rely on replace_backdrop being on by default.
BackgroundSpec colour(double r, double g, double b) {
  BackgroundSpec spec;
  spec.colour = {r, g, b};
  return spec;
}

const std::vector<std::size_t> kFirst{0};

using testing_render::render_page;

// Four bytes per pixel, rows counted from the top, unlike PDF coordinates. Pixel (70, 130) of a
// 200 wide raster starts at (130 * 200 + 70) * 4 = 104280. There is no range check, so tests
// assert the raster size before they read from it.
std::array<std::uint8_t, 4> pixel(const render::Raster& raster, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * raster.width + x) * 4;
  return {raster.pixels[at], raster.pixels[at + 1], raster.pixels[at + 2], raster.pixels[at + 3]};
}

TEST(Background, WhiteBackdropSwitchedOffIntoARecordedCopy) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  const std::vector<Object> entries = contents(doc);
  // The unit goes in front because later streams paint over earlier ones. The size is asserted,
  // since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(mark_of(doc, entries[0]), "Background");
  // The page now points at a new object; the stream it had before is left for removal to go back
  // to.
  EXPECT_NE(entries[1].as_reference(), (cos::ObjectId{kOwn, 0}));

  // The copy differs only in its fill operator.
  std::string expected(kWhiteThenSquare);
  // Searching for " f Q" finds the white fill and not the square's f, which is followed by a line
  // break. Both operators are one byte long, so the rest of the copy keeps its offsets.
  expected.replace(expected.find(" f Q"), 2, " n");
  EXPECT_EQ(data_of(doc, entries[1]), expected);
  const cos::Dictionary* record = record_of(doc, entries[1]);
  ASSERT_NE(record, nullptr);
  // Operations are counted from zero: q is 0, rg 1, re 2 and the fill 3.
  EXPECT_EQ(record->get("Index")->as_integer(), 3);
  EXPECT_EQ(record->get("Op")->as_string()->bytes, "f");
  // The fingerprint of the operations before the fill is kept as a hex string of 32 bytes, the
  // length of a SHA-256 digest.
  EXPECT_TRUE(record->get("Before")->as_string()->hex);
  EXPECT_EQ(record->get("Before")->as_string()->bytes.size(), 32u);
  // The original is named by two plain numbers, object and generation, and not by a reference.
  EXPECT_EQ(objects::written(*record->get("Was")), "[10 0]");
  // The original stream is still there, untouched.
  EXPECT_EQ(data_of(doc, Object::reference(kOwn, 0)), kWhiteThenSquare);

  // The unit fills the page with the colour, fully opaque.
  const std::string unit = data_of(doc, entries[0]);
  // Full opacity gives the state named 100, and the rectangle is the page box.
  EXPECT_NE(unit.find("/SVGS100 gs\n1 0 0 rg\n0 0 200 200 re f\n"), std::string::npos) << unit;
  EXPECT_TRUE(
      unit.starts_with("q\n/Artifact <</Type /Pagination /Subtype /Background /SVMark /Background>> BDC\n"))
      << unit;
  EXPECT_TRUE(unit.ends_with("EMC\nQ\n"));
}

TEST(Background, RemovalPointsBackAtTheVeryStreamObject) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  auto removed = remove_marks(doc, kFirst, MarkKind::Background);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  const std::vector<Object> entries = contents(doc);
  ASSERT_EQ(entries.size(), 1u);
  // Since object 10 still holds what the copy restores to, the page gets the old reference back
  // and no third stream is made.
  EXPECT_EQ(entries[0].as_reference(), (cos::ObjectId{kOwn, 0}));
  EXPECT_TRUE(backdrop_records(doc).empty());
}

TEST(Background, RestoredUnderAWrapperThatMarksOnTopStillNeed) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  // A mark on top wraps the switched-off copy.
  const std::string mark = "q 1 0 0 rg 0 0 10 10 re f Q";
  ASSERT_TRUE(place::place_on_top(doc, pages::list(doc)[0], place::kAdded, cos::as_bytes(mark), false));
  // The five entries are the background, a wrapper on either side of the switched-off copy, the
  // copy itself and the mark.
  ASSERT_EQ(contents(doc).size(), 5u);
  auto removed = remove_marks(doc, kFirst, MarkKind::Background);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 1u);
  const std::vector<Object> entries = contents(doc);
  // Just the background unit goes. The wrappers stay because the mark on top still depends on
  // them, and the copy is replaced in its place between them.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(mark_of(doc, entries[0]), "Wrap");
  EXPECT_EQ(entries[1].as_reference(), (cos::ObjectId{kOwn, 0}));
  EXPECT_EQ(mark_of(doc, entries[2]), "Wrap");
  EXPECT_EQ(data_of(doc, entries[3]), mark);
}

TEST(Background, RestoredIntoANewStreamWhenTheOriginalChanged) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  const cos::ObjectId copy = *contents(doc)[1].as_reference();
  // The original object no longer holds what the copy restores to.
  doc.set_object(kOwn, 0, Object::stream(cos::Stream::create({}, cos::Bytes{'n'})));
  ASSERT_TRUE(remove_marks(doc, kFirst, MarkKind::Background));
  const std::vector<Object> entries = contents(doc);
  ASSERT_EQ(entries.size(), 1u);
  const cos::ObjectId now = *entries[0].as_reference();
  // Neither old object fits: the original has changed and the copy carries the record. The
  // restored data therefore goes into a new stream without one.
  EXPECT_NE(now, (cos::ObjectId{kOwn, 0}));
  EXPECT_NE(now, copy);
  EXPECT_EQ(data_of(doc, entries[0]), kWhiteThenSquare);
  EXPECT_EQ(record_of(doc, entries[0]), nullptr);
}

// Changes the record stream of the page (its second /Contents entry) with
// `edit` applied to its data and dictionary.
template <class F>
void edit_copy(cos::Document& doc, F edit) {
  // Entry 1 is the copy only while a background is in front and no wrapper has been added, so call
  // this straight after apply_background.
  const cos::ObjectId id = *contents(doc)[1].as_reference();
  const cos::ObjectPtr stream = doc.get_object(id.number, id.generation);
  cos::Dictionary dict = stream->as_stream()->dict;
  // The data is edited in decoded form and stored as it is, so a filter left in the dictionary
  // would make the stream unreadable.
  dict.remove("Filter");
  std::string data = data_of(doc, Object::reference(id));
  edit(data, dict);
  // Reuses the same object id, so /Contents needs no change and the test can still recognise the
  // copy by its reference.
  doc.set_object(id.number, id.generation,
                 Object::stream(cos::Stream::create(std::move(dict), cos::Bytes(data.begin(), data.end()))));
}

TEST(Background, RecordsThatNoLongerFitStaySwitchedOff) {
  struct Case {
    std::string name;
    std::function<void(std::string&, cos::Dictionary&)> edit;
    bool restored;
  };
  // Returns an edit that overwrites one key of the record. Key and value are captured by copy
  // because the returned lambda runs after these parameters are gone.
  const auto record_set = [](std::string key, std::string value) {
    return [key, value](std::string&, cos::Dictionary& dict) {
      // Works on a copy of the record and sets it back, so the other keys keep the values written
      // by apply_background.
      cos::Dictionary record = *dict.get(kBackdropKey)->as_dictionary();
      record.set(key, objects::parse(value));
      dict.set(std::string(kBackdropKey), Object::dictionary(record));
    };
  };
  // Restoring needs a usable index, n at that index, a fill operator to put back, a matching
  // fingerprint and a readable original id. Adding "2 w" in front moves n from 3 to 4 and changes
  // the fingerprint. Edits after the fill do not matter, as the fingerprint stops before it.
  // 4294967296 is 2 to the power 32, one more than a 32-bit object number can hold.
  const std::vector<Case> cases = {
      {"unchanged", [](std::string&, cos::Dictionary&) {}, true},
      // A comment is no operation: the fingerprint still matches.
      {"comment added in front", [](std::string& data, cos::Dictionary&) { data = "% note\n" + data; }, true},
      {"operation added before it", [](std::string& data, cos::Dictionary&) { data = "2 w " + data; }, false},
      // Still a covering white rectangle, but not the one recorded.
      {"operation before it edited",
       [](std::string& data, cos::Dictionary&) {
         // The 11 is the length of the old text; the new one is longer. The wider rectangle would
         // still pass as a backdrop, so the fingerprint is what has to reject it.
         data.replace(data.find("0 0 200 200"), 11, "-1 -1 202 202");
       },
       false},
      {"operation after it edited",
       [](std::string& data, cos::Dictionary&) { data.replace(data.find("0 0 1 rg"), 8, "1 0 0 rg"); }, true},
      {"no-op turned into a fill",
       [](std::string& data, cos::Dictionary&) { data.replace(data.find(" n"), 2, " f"); }, false},
      {"index past the operations", record_set("Index", "99"), false},
      {"negative index", record_set("Index", "-1"), false},
      {"integral real index", record_set("Index", "3.0"), true},
      {"other operator", record_set("Op", "(B)"), false},
      {"even-odd fill", record_set("Op", "(f*)"), true},
      {"digest not a string", record_set("Before", "/x"), false},
      {"was of three numbers", record_set("Was", "[10 0 0]"), true},
      {"was with a huge number", record_set("Was", "[4294967296 0]"), false},
      {"was with a fraction", record_set("Was", "[10.5 0]"), false},
      {"record not a dictionary",
       [](std::string&, cos::Dictionary& dict) { dict.set(std::string(kBackdropKey), Object::integer(1)); },
       false},
  };
  for (const Case& c : cases) {
    cos::Document doc = background_page(kWhiteThenSquare);
    ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
    edit_copy(doc, c.edit);
    const cos::ObjectId copy = *contents(doc)[1].as_reference();
    // Removal succeeds even when the record cannot be used: the background goes and the page keeps
    // the switched-off copy.
    ASSERT_TRUE(remove_marks(doc, kFirst, MarkKind::Background)) << c.name;
    const std::vector<Object> entries = contents(doc);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    // Any reference other than the copy's counts as restored, whether it is object 10 again or a
    // new stream.
    const bool restored = entries[0].as_reference() != copy;
    EXPECT_EQ(restored, c.restored) << c.name;
    // A copy left switched off keeps its record, so the page is still reported as lacking its own
    // backdrop.
    EXPECT_EQ(backdrop_records(doc), restored ? std::vector<std::size_t>{} : std::vector<std::size_t>{0})
        << c.name;
    if (restored) {
      EXPECT_EQ(record_of(doc, entries[0]), nullptr) << c.name;
      // The restored fill must be recognised again, otherwise a second background could not switch
      // it off. For the f* row this also shows that the even-odd operator was put back as a
      // working fill.
      EXPECT_EQ(classify_backdrop(doc, pages::list(doc)[0]).kind, BackdropKind::Fill) << c.name;
    }
  }
}

TEST(Background, FillThatWouldNoLongerBeTheBackdropStaysOff) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  const cos::ObjectId copy = *contents(doc)[1].as_reference();
  // The page grew: the white rectangle no longer covers it.
  cos::Dictionary page = *doc.get_object(kBackgroundPage.number, kBackgroundPage.generation)->as_dictionary();
  page.set("MediaBox", objects::parse("[0 0 400 400]"));
  doc.set_object(kBackgroundPage.number, kBackgroundPage.generation, Object::dictionary(page));
  ASSERT_TRUE(remove_marks(doc, kFirst, MarkKind::Background));
  const std::vector<Object> entries = contents(doc);
  ASSERT_EQ(entries.size(), 1u);
  // The record itself is intact, but 200 x 200 covers a quarter of the new 400 x 400 page. Turning
  // the fill on again would paint a white block, not a backdrop.
  EXPECT_EQ(entries[0].as_reference(), copy);
  EXPECT_EQ(backdrop_records(doc), (std::vector<std::size_t>{0}));
}

TEST(Background, PagesWithoutAWhiteFillKeepTheirContent) {
  struct Case {
    std::string content;
    bool replace_backdrop;
  };
  // The third row has a usable white backdrop but turns replacement off. In the last, the 5 before
  // f is an extra operand, and the fill is left alone although it covers the page.
  const std::vector<Case> cases = {
      {"0 0 1 rg 50 50 40 40 re f", true},
      // A scan: the picture is never changed.
      {"q 200 0 0 200 0 0 cm /Im0 Do Q", true},
      {std::string(kWhiteThenSquare), false},
      // A fill with a stray operand could not be put back in place.
      {"1 g 0 0 200 200 re 5 f 0 0 1 rg 50 50 40 40 re f", true},
  };
  for (const Case& c : cases) {
    cos::Document doc = background_page(c.content);
    BackgroundSpec spec = colour(0, 1, 0);
    spec.replace_backdrop = c.replace_backdrop;
    ASSERT_TRUE(apply_background(doc, kFirst, spec, false));
    const std::vector<Object> entries = contents(doc);
    ASSERT_EQ(entries.size(), 2u) << c.content;
    EXPECT_EQ(mark_of(doc, entries[0]), "Background");
    // The page still refers to object 10 itself, so no copy was made and there is nothing to
    // restore later.
    EXPECT_EQ(entries[1].as_reference(), (cos::ObjectId{kOwn, 0})) << c.content;
  }
}

TEST(Background, OpacityNamesTheGraphicsState) {
  struct Case {
    double opacity;
    std::string state;
  };
  // The name holds the opacity in percent: 0.4 gives 40. Values outside 0 to 1 are clamped, and
  // NaN or infinity counts as fully opaque, so no odd number reaches the name.
  const std::vector<Case> cases = {
      {std::nan(""), "/SVGS100 gs"},
      {std::numeric_limits<double>::infinity(), "/SVGS100 gs"},
      {0.4, "/SVGS40 gs"},
      {1.5, "/SVGS100 gs"},
      {-1, "/SVGS0 gs"},
  };
  for (const Case& c : cases) {
    cos::Document doc = background_page("0 0 1 rg 50 50 40 40 re f");
    BackgroundSpec spec = colour(0, 1, 0);
    spec.opacity = c.opacity;
    ASSERT_TRUE(apply_background(doc, kFirst, spec, false));
    // The slash in front and the operator behind pin the whole name, so a search for state 0
    // cannot match inside 100.
    EXPECT_NE(data_of(doc, contents(doc)[0]).find(c.state), std::string::npos) << c.opacity;
  }
}

TEST(Background, UpdateRestoresThenSwitchesOffAgain) {
  cos::Document doc = background_page(kWhiteThenSquare);
  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  const cos::ObjectId first_copy = *contents(doc)[1].as_reference();
  // The last argument asks for an update, which removes the old unit and restores its backdrop
  // before adding the new one.
  ASSERT_TRUE(apply_background(doc, kFirst, colour(0, 1, 0), true));
  const std::vector<Object> entries = contents(doc);
  // Still two entries, so the red unit was replaced and not covered by a second one.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(data_of(doc, entries[0]).find("0 1 0 rg"), std::string::npos);
  const cos::ObjectId second_copy = *entries[1].as_reference();
  EXPECT_NE(second_copy, first_copy);
  EXPECT_NE(second_copy, (cos::ObjectId{kOwn, 0}));
  const cos::Dictionary* record = record_of(doc, entries[1]);
  ASSERT_NE(record, nullptr);
  // The record names object 10 and not the first copy. Had the update skipped the restore, the
  // fill would have been off already and there would be nothing to record.
  EXPECT_EQ(objects::written(*record->get("Was")), "[10 0]");
}

TEST(Background, PictureCentredAndScaled) {
  cos::Document doc = background_page("0 0 1 rg 50 50 40 40 re f");
  BackgroundSpec spec;
  // A 100 x 50 image on a 200 x 200 page: fit 2, scale 0.5, so 100 x 50.
  spec.picture = Picture{20, 0, 100, 50, Picture::Kind::Image};
  spec.scale = 0.5;
  ASSERT_TRUE(apply_background(doc, kFirst, spec, false));
  const std::string unit = data_of(doc, contents(doc)[0]);
  // The first matrix moves the origin to the page centre; the second scales the unit square to 100
  // x 50 and shifts it back by half, -50 and -25.
  EXPECT_NE(unit.find("1 0 0 1 100 100 cm\n100 0 0 50 -50 -25 cm\n/SVPic20 Do\n"), std::string::npos) << unit;
  const cos::ObjectPtr page = doc.get_object(kBackgroundPage.number, kBackgroundPage.generation);
  // The picture is added next to the page's own Im0 under a name made from its object number, so
  // the existing content keeps working.
  EXPECT_EQ(objects::written(*page->as_dictionary()->get("Resources")->as_dictionary()->get("XObject")),
            "<</Im0 20 0 R/SVPic20 20 0 R>>");
}

TEST(BackgroundDrawing, PictureFillsAPageOfItsProportionsBehindTheContent) {
  cos::Document doc = background_page(kWhiteThenSquare);
  BackgroundSpec spec;
  spec.picture = Picture{20, 0, 10, 10, Picture::Kind::Image};
  ASSERT_TRUE(apply_background(doc, kFirst, spec, false));
  // A 10 x 10 picture fits 20 times, giving 200 x 200 centred by a shift of -100.
  EXPECT_NE(data_of(doc, contents(doc)[0]).find("200 0 0 200 -100 -100 cm\n"), std::string::npos);
  const render::Raster raster = render_page(doc);
  ASSERT_EQ(raster.width, 200u);
  // The grey picture shows in every corner; the square stays on top.
  for (const auto& [x, y] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {199, 0}, {0, 199}, {199, 199}}) {
    const std::array<std::uint8_t, 4> p = pixel(raster, x, y);
    // Allows a small rounding difference around the 0x80 sample. Equal red and blue rule out a
    // tint.
    EXPECT_NEAR(p[0], 128, 2) << x << "," << y;
    EXPECT_EQ(p[0], p[2]);
  }
  EXPECT_EQ(pixel(raster, 70, 130), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(Background, MissingPageChangesNothing) {
  cos::Document doc = background_page(kWhiteThenSquare);
  // The first page is valid and the second does not exist, so this catches code that changes pages
  // before it has checked the whole list.
  const std::vector<std::size_t> pages{0, 1};
  auto applied = apply_background(doc, pages, colour(1, 0, 0), false);
  ASSERT_FALSE(applied);
  // The message counts pages from one, so index 1 is reported as page 2.
  EXPECT_EQ(applied.error().fmt(), "page 2 does not exist");
  EXPECT_EQ(contents(doc).size(), 1u);
}

TEST(BackgroundDrawing, ShowsBehindAPageWhoseBackdropWasSwitchedOff) {
  cos::Document doc = background_page(kWhiteThenSquare);
  const render::Raster before = render_page(doc);
  ASSERT_EQ(before.width, 200u);
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  const std::array<std::uint8_t, 4> red{255, 0, 0, 255};
  const std::array<std::uint8_t, 4> blue{0, 0, 255, 255};
  EXPECT_EQ(pixel(before, 10, 10), white);

  // Without switching the backdrop off the background stays hidden.
  cos::Document hidden = doc;
  BackgroundSpec keep = colour(1, 0, 0);
  keep.replace_backdrop = false;
  ASSERT_TRUE(apply_background(hidden, kFirst, keep, false));
  EXPECT_EQ(pixel(render_page(hidden), 10, 10), white);

  ASSERT_TRUE(apply_background(doc, kFirst, colour(1, 0, 0), false));
  const render::Raster after = render_page(doc);
  ASSERT_EQ(after.width, 200u);
  EXPECT_EQ(pixel(after, 10, 10), red);
  // The square (x 50..90, y 50..90 from the bottom) stays on top.
  EXPECT_EQ(pixel(after, 70, 200 - 70), blue);

  ASSERT_TRUE(remove_marks(doc, kFirst, MarkKind::Background));
  const render::Raster restored = render_page(doc);
  ASSERT_EQ(restored.width, before.width);
  ASSERT_EQ(restored.height, before.height);
  // Compares the full raster and not a few samples, so a leftover change anywhere on the page
  // would show.
  EXPECT_EQ(restored.pixels, before.pixels);
}

TEST(BackgroundDrawing, FillsTheDisplayedPageWhateverItsTurnAndCrop) {
  struct Case {
    std::string page_extra;
    std::uint32_t width;
    std::uint32_t height;
  };
  // The content paints nothing; the page is 200 x 200 unless cropped.
  const std::vector<Case> cases = {
      {"", 200, 200},
      {"/Rotate 90 /CropBox [0 0 200 100]", 100, 200},
      {"/Rotate 180 /CropBox [20 40 120 100]", 100, 60},
      {"/Rotate 270 /CropBox [50 0 200 80]", 80, 150},
  };
  const std::array<std::uint8_t, 4> green{0, 255, 0, 255};
  for (const Case& c : cases) {
    cos::Document doc = background_page("", c.page_extra);
    ASSERT_TRUE(apply_background(doc, kFirst, colour(0, 1, 0), false));
    const render::Raster raster = render_page(doc);
    ASSERT_EQ(raster.width, c.width) << c.page_extra;
    ASSERT_EQ(raster.height, c.height) << c.page_extra;
    std::size_t other = 0;
    // Counts the pixels that differ and checks the total once, so a uncovered strip gives one
    // failure with its size instead of thousands of messages.
    for (std::uint32_t y = 0; y < raster.height; ++y) {
      for (std::uint32_t x = 0; x < raster.width; ++x) other += pixel(raster, x, y) != green;
    }
    EXPECT_EQ(other, 0u) << c.page_extra;
  }
}

}  // namespace
}  // namespace vexa::edit::apply
