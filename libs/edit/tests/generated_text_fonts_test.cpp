// Type 3 fonts for text the program writes itself: the written font and its
// glyph procedures, widths and ToUnicode map, the limit of 255 glyphs, and
// binding one plan's fonts on several pages without writing them twice.
#include "edit/fonts/generated_text_fonts.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "fonts/pdf_font.hpp"
#include "render_fixture.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;
using fonts::plan::FontPlan;
using fonts::plan::PlanEntry;
using fonts::plan::PlanGlyph;

// A document whose pages (objects 3, 4, ...) have the given Resources text,
// and whose Pages node (object 2) has `inherited` as its Resources.
cos::Document pages_with(const std::vector<std::string>& resources, const std::string& inherited = "") {
  // The Pages node needs the finished list of kids, so object 2 is added last. Page i gets object
  // 3 + i, which makes a document with one page end at object 3 and one with two pages at object
  // 4. The object numbers expected in the tests below count on from there.
  std::string kids;
  std::vector<objects::Obj> objs = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto number = static_cast<std::uint32_t>(3 + i);
    kids += fmt::format(" {} 0 R", number);
    // An empty string leaves the Resources key out altogether, so the page inherits from object 2.
    // "<< >>" is different: the page then has a dictionary of its own with nothing in it.
    const std::string own = resources[i].empty() ? "" : " /Resources " + resources[i];
    objs.push_back({number, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]{} >>", own)});
  }
  objs.push_back({2, fmt::format("<< /Type /Pages /Kids [{}] /Count {}{} >>", kids, resources.size(),
                                 inherited.empty() ? "" : " /Resources " + inherited)});
  return objects::document(objs);
}

// No contours and a box of zeros: the glyph only moves the pen. The advance is a fraction of the
// font size, so 0.5 comes out as 500 in glyph space.
PlanGlyph blank(std::uint32_t ch, double advance) { return PlanGlyph{ch, {}, advance, {}}; }

// The square runs from 0.1 to 0.5 across and from the baseline up to 0.5, with an advance of 0.6.
// That leaves 0.1 free on both sides, so two squares in a row never touch. At 40 points it is 16
// wide and 20 high and starts 4 right of the pen.
PlanGlyph square(std::uint32_t ch) {
  return PlanGlyph{ch, {{{0.1, 0}, {0.5, 0}, {0.5, 0.5}, {0.1, 0.5}}}, 0.6, {0.1, 0, 0.5, 0.5}};
}

// The entry starts with no resource name and no font. build_type3_fallback_font fills in both, and
// an entry whose font is already set is only bound, not written again.
PlanEntry entry_of(std::vector<PlanGlyph> glyphs) { return PlanEntry{std::move(glyphs), "", "Inter", {}}; }

// The characters run from U+0400 upward without repeats, so n glyphs need n codes. With n = 255
// the last one is 0x400 + 254 = U+04FE.
std::vector<PlanGlyph> squares(std::size_t n) {
  std::vector<PlanGlyph> glyphs;
  for (std::size_t k = 0; k < n; ++k) glyphs.push_back(square(static_cast<std::uint32_t>(0x400 + k)));
  return glyphs;
}

// Only a Resources dictionary held directly in the page, with a direct Font dictionary inside it,
// is read. Inherited or referenced ones give an empty result, so a test that finds fonts here also
// shows that the page has its own copy.
cos::Dictionary fonts_of_page(const cos::Document& doc, std::uint32_t page_object) {
  const auto page = doc.get_object(page_object, 0);
  const auto* dict = page->as_dictionary();
  if (!dict || !dict->get("Resources") || !dict->get("Resources")->as_dictionary()) return {};
  const auto* fonts = dict->get("Resources")->as_dictionary()->get("Font");
  return fonts && fonts->as_dictionary() ? *fonts->as_dictionary() : cos::Dictionary{};
}

// An id that does not resolve to a dictionary gives an empty one.
cos::Dictionary font_object(const cos::Document& doc, cos::ObjectId id) {
  return doc.resolve_dictionary(Object::reference(id)).value_or(cos::Dictionary{});
}

// A wrong kind of object comes back as a marker text, so the caller's comparison fails with a
// readable message. The dictionary must hold Length and nothing else: with no Filter entry, the
// bytes compared are the plain procedure or map.
std::string referenced_stream_text(const cos::Document& doc, const Object* ref) {
  if (!ref || !ref->as_reference()) return "<not a reference>";
  const auto object = doc.get_object(ref->as_reference()->number, ref->as_reference()->generation);
  const auto* stream = object->as_stream();
  if (!stream) return "<not a stream>";
  EXPECT_EQ(stream->dict.size(), 1u);
  EXPECT_EQ(stream->dict.get_integer("Length"), static_cast<std::int64_t>(stream->data.size()));
  return std::string(cos::as_chars(stream->data.bytes()));
}

// The plain name is tried first, then the suffixes from 1 up, and the first free one wins. In the
// last case SVOcr1 is taken but SVOcr is not, so no number is added.
TEST(GeneratedTextFonts, FreshOcrNames) {
  const struct {
    const char* taken;
    const char* name;
  } cases[] = {{"", "SVOcr"}, {"SVOcr", "SVOcr1"}, {"SVOcr SVOcr1", "SVOcr2"}, {"SVOcr1 F1", "SVOcr"}};
  for (const auto& c : cases) {
    cos::Dictionary fonts;
    std::istringstream in(c.taken);
    // An empty string yields no words and so an empty dictionary. The value stored under a name
    // plays no part: a null is enough to make the name count as taken.
    for (std::string name; in >> name;) fonts.set(name, Object::null());
    EXPECT_EQ(fresh_ocr_font_name(fonts), c.name) << c.taken;
  }
}

// Glyph coordinates are scaled by 1000. The d1 operator takes the advance, a zero and the box, and
// the box is rounded outward while the points keep their fractions: 125.5 and -10.5 become 125 and
// -11, 750.5 becomes 751. Contours without points write nothing, yet the closing fill is still
// there.
TEST(GeneratedTextFonts, GlyphProcedures) {
  const struct {
    const char* label;
    PlanGlyph glyph;
    const char* procedure;
  } cases[] = {
      {"blank", blank(' ', 0.5004), "500.4 0 0 0 0 0 d1\nf\n"},
      {"no points in any contour", PlanGlyph{'x', {{}}, 0.25, {0.1, 0.2, 0.3, 0.4}},
       "250 0 100 200 300 400 d1\nf\n"},
      {"one point", PlanGlyph{'.', {{{0.25, 0.125}}}, 0.515625, {0.25, 0.125, 0.25, 0.125}},
       "515.625 0 250 125 250 125 d1\n250 125 m\nh\nf\n"},
      {"box outward",
       PlanGlyph{'o', {{{0.1255, -0.0105}, {0.7505, 0.5}}, {}}, 0.6, {0.1255, -0.0105, 0.7505, 0.5}},
       "600 0 125 -11 751 500 d1\n125.5 -10.5 m\n750.5 500 l\nh\nf\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(generated_glyph_procedure(c.glyph), c.procedure) << c.label;
}

// Three glyphs get the codes 1, 2 and 3 in plan order. The document ends at object 3, so the
// procedures become 4 to 6, the ToUnicode map 7 and the font 8.
TEST(GeneratedTextFonts, WritesTheFontAndBindsItOnThePage) {
  auto doc = pages_with({"<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"});
  FontPlan plan;
  plan.entries.push_back(entry_of({square('A'), blank(' ', 0.5004), blank(0x1F600, 0.515625)}));
  ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));

  // Objects in order: three procedures, the ToUnicode map, the font.
  const auto& entry = plan.entries[0];
  EXPECT_EQ(entry.resource_name, "SVOcr");
  ASSERT_TRUE(entry.font);
  EXPECT_EQ(*entry.font, (cos::ObjectId{8, 0}));
  const auto fonts = fonts_of_page(doc, 3);
  // Comparing the written text also fixes the order of the keys: the page's own F1 stays in front
  // and the new name is appended.
  EXPECT_EQ(objects::written(fonts),
            objects::written(objects::parse(
                "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /SVOcr 8 0 R >>")));

  const auto font = font_object(doc, *entry.font);
  std::vector<std::string> keys;
  for (const auto& e : font.entries()) keys.push_back(e.key);
  // The keys are compared as a list, so a change in the order in which the font dictionary is
  // filled fails here, even if the values are the same.
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Name", "FontBBox", "FontMatrix", "FirstChar",
                                            "LastChar", "Widths", "Encoding", "CharProcs", "ToUnicode"}));
  EXPECT_EQ(font.get_name("Name"), "SVFallback");
  EXPECT_EQ(*font.get("FontBBox"), objects::parse("[0 -300 1000 1000]"));
  EXPECT_EQ(*font.get("FontMatrix"), objects::parse("[0.001 0 0 0.001 0 0]"));
  EXPECT_EQ(font.get_integer("FirstChar"), 1);
  EXPECT_EQ(font.get_integer("LastChar"), 3);
  // Widths are rounded to whole numbers, while the procedures keep the exact advance: 500.4
  // becomes 500 and 515.625 becomes 516. The two may therefore differ by up to half a unit.
  EXPECT_EQ(*font.get("Widths"), objects::parse("[600.0 500.0 516.0]"));
  // One run starting at code 1 names the glyphs. A name is "g" and the code in two hex digits, and
  // CharProcs uses the same names as its keys. If the two disagreed, a reader would find no
  // procedure for the code.
  EXPECT_EQ(*font.get("Encoding"), objects::parse("<< /Type /Encoding /Differences [1 /g01 /g02 /g03] >>"));
  EXPECT_EQ(*font.get("CharProcs"), objects::parse("<< /g01 4 0 R /g02 5 0 R /g03 6 0 R >>"));
  const auto* procs = font.get("CharProcs")->as_dictionary();
  EXPECT_EQ(referenced_stream_text(doc, procs->get("g01")),
            "600 0 100 0 500 500 d1\n100 0 m\n500 0 l\n500 500 l\n100 500 l\nh\nf\n");
  EXPECT_EQ(referenced_stream_text(doc, procs->get("g03")), "515.625 0 0 0 0 0 d1\nf\n");
  // The map takes codes of one byte and writes the characters in UTF-16, so U+1F600, which lies
  // beyond the 16-bit range, needs the surrogate pair D83D DE00.
  EXPECT_EQ(referenced_stream_text(doc, font.get("ToUnicode")),
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapType 2 def\n"
            "1 begincodespacerange\n<01> <FF>\nendcodespacerange\n3 beginbfchar\n<01> <0041>\n<02> <0020>\n"
            "<03> <D83DDE00>\nendbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  // The font reader takes the codes back to the characters with their widths.
  const auto read = fonts::pdf::load_font(doc, font);
  EXPECT_EQ(read.kind, fonts::FontKind::Type3);
  const std::uint8_t codes[] = {1, 2, 3};
  EXPECT_EQ(fonts::PdfFont::decode_text(read, codes), "A \xF0\x9F\x98\x80");
  // The width read back comes from Widths and FontMatrix, 500 × 0.001 = 0.5, and not from the
  // 0.5004 of the plan.
  EXPECT_DOUBLE_EQ(fonts::PdfFont::code_width(read, 2), 0.5);
}

// Codes are one byte and start at 1, which leaves 255 of them. A font without glyphs is still
// written: its FirstChar stays 1 and its LastChar is 0, an empty range.
TEST(GeneratedTextFonts, EntriesWithoutGlyphsAndTheGlyphLimit) {
  const struct {
    const char* label;
    std::size_t glyphs;
    bool ok;
    const char* last_name;
  } cases[] = {
      {"no glyphs", 0, true, nullptr},
      {"255 glyphs", 255, true, "gFF"},
      {"256 glyphs", 256, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = pages_with({"<< >>"});
    const auto page_before = doc.get_object(3, 0);
    FontPlan plan;
    plan.entries.push_back(entry_of(squares(c.glyphs)));
    auto built = build_type3_fallback_font(doc, 0, plan);
    if (!c.ok) {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error(), Error::message("too many unique characters for one font"));
      // The refusal must come before the page is touched, or a font name would be left in its
      // Resources with no usable font behind it.
      EXPECT_EQ(*doc.get_object(3, 0), *page_before);
      continue;
    }
    ASSERT_TRUE(built);
    const auto font = font_object(doc, *plan.entries[0].font);
    EXPECT_EQ(font.get_integer("FirstChar"), 1);
    EXPECT_EQ(font.get_integer("LastChar"), static_cast<std::int64_t>(c.glyphs));
    const auto* widths = font.get("Widths")->as_array();
    ASSERT_TRUE(widths);
    EXPECT_EQ(widths->size(), c.glyphs);
    const auto* differences = font.get("Encoding")->as_dictionary()->get("Differences")->as_array();
    ASSERT_TRUE(differences);
    // The extra element is the starting code 1 in front of the glyph names.
    EXPECT_EQ(differences->size(), c.glyphs + 1);
    EXPECT_EQ(font.get("CharProcs")->as_dictionary()->size(), c.glyphs);
    const std::string cmap = referenced_stream_text(doc, font.get("ToUnicode"));
    // The line break in front ties the count to the start of its line, so that "0 beginbfchar"
    // can't match the end of a larger number such as 10.
    EXPECT_NE(cmap.find(fmt::format("\n{} beginbfchar\n", c.glyphs)), std::string::npos);
    if (c.last_name) {
      EXPECT_TRUE(font.get("CharProcs")->as_dictionary()->contains(c.last_name));
      EXPECT_NE(cmap.find("<FF> <04FE>\n"), std::string::npos);
    }
  }
}

// An empty plan succeeds even for page index 7 of a document with one page, because there is
// nothing to bind. With an entry in the plan the page must exist. Indexes count from 0, so 1 is
// already past the end.
TEST(GeneratedTextFonts, EmptyPlanAndMissingPage) {
  auto doc = pages_with({"<< >>"});
  const auto before = doc.object_numbers();
  FontPlan empty;
  EXPECT_TRUE(build_type3_fallback_font(doc, 7, empty));
  EXPECT_EQ(doc.object_numbers(), before);

  FontPlan plan;
  plan.entries.push_back(entry_of({square('A')}));
  auto built = build_type3_fallback_font(doc, 1, plan);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), Error::page_does_not_exist(1));
  // The refused call adds no objects, not even glyph procedures that nothing would refer to.
  EXPECT_EQ(doc.object_numbers(), before);
  EXPECT_FALSE(plan.entries[0].font);
}

// The first call writes the font and the second only binds it. With two pages the document ends at
// object 4, so two procedures (5 and 6) and the map (7) put the font at object 8, the number the
// second case refers to in advance.
TEST(GeneratedTextFonts, LaterPagesBindTheWrittenFonts) {
  // Page 2's SVOcr: absent, the entry's own font (object 8), another font.
  const struct {
    const char* label;
    const char* page2_fonts;
    const char* name;
  } cases[] = {
      {"free name", "<< /F1 1 0 R >>", "SVOcr"},
      {"own font", "<< /SVOcr 8 0 R >>", "SVOcr"},
      {"taken by another font", "<< /SVOcr 12 0 R /SVOcr1 << >> >>", "SVOcr2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = pages_with({"<< >>", fmt::format("<< /Font {} >>", c.page2_fonts)});
    FontPlan plan;
    plan.entries.push_back(entry_of({square('A'), square('B')}));
    ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));
    ASSERT_EQ(plan.entries[0].font, (cos::ObjectId{8, 0}));
    const auto written = doc.object_numbers();
    ASSERT_TRUE(build_type3_fallback_font(doc, 1, plan));
    EXPECT_EQ(doc.object_numbers(), written);
    // The plan holds a single name per entry, that of the page bound last. Content for a page has
    // to be written with the name the entry has after that page's call: in the third case page 1
    // uses SVOcr and page 2 uses SVOcr2.
    EXPECT_EQ(plan.entries[0].resource_name, c.name);
    const auto fonts = fonts_of_page(doc, 4);
    ASSERT_TRUE(fonts.get(c.name));
    EXPECT_EQ(*fonts.get(c.name), Object::reference({8, 0}));
    // The first page keeps its binding.
    EXPECT_EQ(*fonts_of_page(doc, 3).get("SVOcr"), Object::reference({8, 0}));
  }
}

TEST(GeneratedTextFonts, WrittenEntryWithoutANameGetsAFreshOne) {
  auto doc = pages_with({"<< /Font << /SVOcr 1 0 R >> >>"});
  FontPlan plan;
  plan.entries.push_back(entry_of({square('A')}));
  // Object 1 is the catalog and only serves as an id that marks the entry as written. The page's
  // SVOcr already refers to it, yet the entry gets SVOcr1: a font found under a name is reused
  // only if that is the entry's own name.
  plan.entries[0].font = cos::ObjectId{1, 0};
  ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));
  EXPECT_EQ(plan.entries[0].resource_name, "SVOcr1");
  EXPECT_FALSE(fonts_of_page(doc, 3).contains(""));
}

TEST(GeneratedTextFonts, SharedResourcesStayUnchanged) {
  // Page 1 inherits its Resources; page 2 refers to a shared dictionary.
  auto doc = pages_with({"", "10 0 R"}, "<< /ProcSet [/PDF /Text] /Font << /F1 11 0 R >> >>");
  doc.set_object(10, 0, objects::parse("<< /Font 13 0 R >>"));
  doc.set_object(13, 0, objects::parse("<< /F2 11 0 R >>"));
  const auto parent = doc.get_object(2, 0);
  FontPlan plan;
  // Object 13 is the highest number in use, so the first entry takes 14 to 16 (procedure, map,
  // font) and the second 17 to 19. Both want SVOcr; the second finds it taken by the first and
  // becomes SVOcr1.
  plan.entries.push_back(entry_of({square('A')}));
  plan.entries.push_back(entry_of({square('B')}));
  ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));
  ASSERT_TRUE(build_type3_fallback_font(doc, 1, plan));

  EXPECT_EQ(*doc.get_object(2, 0), *parent);
  EXPECT_EQ(*doc.get_object(10, 0), objects::parse("<< /Font 13 0 R >>"));
  EXPECT_EQ(*doc.get_object(13, 0), objects::parse("<< /F2 11 0 R >>"));
  const auto page1 = doc.get_object(3, 0)->as_dictionary();
  ASSERT_TRUE(page1 && page1->get("Resources"));
  // The copy must carry over everything inherited, here ProcSet and F1. A Resources dictionary on
  // the page replaces the parent's as a whole, so anything left out would be lost to the page.
  EXPECT_EQ(objects::written(page1->get("Resources")),
            objects::written(objects::parse(
                "<< /ProcSet [/PDF /Text] /Font << /F1 11 0 R /SVOcr 16 0 R /SVOcr1 19 0 R >> >>")));
  EXPECT_EQ(objects::written(fonts_of_page(doc, 4)),
            objects::written(objects::parse("<< /F2 11 0 R /SVOcr 16 0 R /SVOcr1 19 0 R >>")));
}

using testing_render::dark_pixels;

TEST(GeneratedTextFonts, RenderedGlyphsFillTheirPolygonsAndAdvance) {
  // Square, blank, square at 40 points from (20, 30) on a 200 × 100 page:
  // the squares cover x 24..40 and 60..76, y 30..50 (50..70 from the top).
  auto doc = objects::document({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>"},
      {4, "<< >>"},  // the content, written once the font's name is known
  });
  FontPlan plan;
  // The blank advances 0.3 × 40 = 12 points and a square 24, so the second square's origin is at
  // 20 + 24 + 12 = 56 and its left edge at 60. A wrong advance of either glyph moves the second
  // square out of the area counted below.
  plan.entries.push_back(entry_of({square('A'), blank(' ', 0.3)}));
  ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));
  const std::string content =
      fmt::format("BT /{} 40 Tf 20 30 Td <010201> Tj ET", plan.entries[0].resource_name);
  doc.set_object(4, 0, Object::stream(cos::Stream::create({}, cos::Bytes(content.begin(), content.end()))));

  const auto raster = testing_render::render_page(doc);
  ASSERT_EQ(raster.width, 200u);
  ASSERT_EQ(raster.height, 100u);
  // The counted areas stay a pixel inside the expected edges, and the empty ones below a pixel
  // outside, so partly covered edge pixels don't matter. Here that is 39 - 25 = 14 columns and 69
  // - 51 = 18 rows.
  EXPECT_EQ(dark_pixels(raster, 25, 51, 39, 69), 14u * 18u);
  EXPECT_EQ(dark_pixels(raster, 61, 51, 75, 69), 14u * 18u);
  EXPECT_EQ(dark_pixels(raster, 0, 0, 23, 100), 0u);
  EXPECT_EQ(dark_pixels(raster, 41, 0, 59, 100), 0u);
  EXPECT_EQ(dark_pixels(raster, 77, 0, 200, 100), 0u);
  EXPECT_EQ(dark_pixels(raster, 0, 0, 200, 49), 0u);
  EXPECT_EQ(dark_pixels(raster, 0, 71, 200, 100), 0u);
}

// ---- Outside readers ---------------------------------------------------------

using testing::have_tool;
const auto run_tool = &testing::run_command;

// Either tool is enough to run the test, and each block is skipped on its own if its tool is
// missing. The codes 1 to 4 stand for U+0416, U+03A9, a blank and z, none of which can be
// recovered from the codes without the ToUnicode map.
TEST(GeneratedTextFonts, ReadersListTheFontWithToUnicodeAndExtractTheText) {
  const bool fonts_tool = have_tool("pdffonts");
  const bool text_tool = have_tool("pdftotext");
  if (!fonts_tool && !text_tool) GTEST_SKIP() << "pdffonts and pdftotext are not installed";
  auto doc = pages_with({"<< >>"});
  FontPlan plan;
  plan.entries.push_back(entry_of({square(0x0416), square(0x03A9), blank(' ', 0.3), square('z')}));
  ASSERT_TRUE(build_type3_fallback_font(doc, 0, plan));
  const std::string content =
      fmt::format("BT /{} 24 Tf 72 700 Td <01020304> Tj ET", plan.entries[0].resource_name);
  const auto contents = doc.add_object(
      Object::stream(cos::Stream::create(objects::parse_dict(fmt::format("<< /Length {} >>", content.size())),
                                         cos::Bytes(content.begin(), content.end()))));
  // This is a copy of the page taken after the font was bound, so its Resources hold the new font.
  // Copying it earlier and storing it back would undo the binding.
  auto page = *doc.get_object(3, 0);
  page.as_dictionary()->set("Contents", Object::reference(contents));
  doc.set_object(3, 0, std::move(page));

  // The process id keeps test processes that run at the same time from writing the same file.
  const auto path =
      std::filesystem::temp_directory_path() / fmt::format("vexa-generated-fonts-{}.pdf", ::getpid());
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  ASSERT_TRUE(bytes);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // tool opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (fonts_tool) {
    const auto [status, out] = run_tool(fmt::format("pdffonts '{}' 2>&1", path.string()));
    EXPECT_EQ(status, 0) << out;
    // name, type, encoding, emb, sub, uni, object, generation
    EXPECT_NE(out.find("Type 3"), std::string::npos) << out;
    // The document has one font, so the last line with text is its row, below the headings.
    std::istringstream lines(out);
    std::string line, last;
    while (std::getline(lines, line))
      if (!line.empty()) last = line;
    std::istringstream fields(last);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 5u) << out;
    // emb and uni: a Type 3 font is drawn from the file itself.
    EXPECT_EQ(words[words.size() - 5], "yes") << out;
    EXPECT_EQ(words[words.size() - 3], "yes") << out;
  }
  if (text_tool) {
    const auto [status, out] = run_tool(fmt::format("pdftotext -enc UTF-8 '{}' - 2>&1", path.string()));
    EXPECT_EQ(status, 0) << out;
    // The bytes are the UTF-8 of U+0416 and U+03A9. The space before z has to come from the blank
    // glyph, which draws nothing.
    EXPECT_NE(out.find("\xD0\x96\xCE\xA9 z"), std::string::npos) << out;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vexa::edit
