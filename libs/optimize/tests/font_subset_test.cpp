/*
 * Checks how keep_truetype_glyphs and subset_font_programs cut a TrueType font down to the glyphs
 * in use. A small font is written here table by table, so the tests know the outline, name and
 * advance of each glyph. The first tests hand that font straight to keep_truetype_glyphs and read
 * the result back through FreeType. The later ones embed it as object 7 of a one-page document,
 * vary the content and the objects that name the font, run the pass and look at which glyphs still
 * have an outline. Glyph ids must survive a cut, so a dropped glyph shows as an empty outline.
 */
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fonts/program.hpp"
#include "optimize/passes.hpp"
#include "optimize/truetype_glyphs.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::optimize {
namespace {

namespace objects = testing::objects;
using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v, high byte first, as TrueType stores numbers. The casts drop any
// higher bits. Negative values arrive already cast to 16 bits: -64 is written as FF C0.
void be16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& out, std::uint32_t v) {
  be16(out, v >> 16);
  be16(out, v & 0xFFFF);
}

// A rectangle as one contour of four on-curve points.
Bytes box_glyph(int x0, int y0, int x1, int y1) {
  Bytes g;
  // The header is the contour count, then the bounding box as x min, y min, x max, y max, so the
  // lower left corner has to be passed first.
  be16(g, 1);
  for (int v : {x0, y0, x1, y1}) be16(g, static_cast<std::uint16_t>(v));
  be16(g, 3);  // last point of the contour
  be16(g, 0);  // no instructions
  // Flag 0x01 marks the point as on the curve and leaves the short and repeat bits clear, so each
  // coordinate below takes two bytes and each point has a flag of its own.
  for (int i = 0; i < 4; ++i) g.push_back(0x01);
  // Coordinates are stored as steps from the previous point, the first from the origin. For the
  // box 100, 0, 600, 700 the steps are x 100, 500, 0, -500 and y 0, 0, 700, 0, which gives (100,
  // 0), (600, 0), (600, 700), (100, 700). The contour closes by itself.
  const int xs[] = {x0, x1 - x0, 0, x0 - x1};
  const int ys[] = {y0, 0, y1 - y0, 0};
  for (int x : xs) be16(g, static_cast<std::uint16_t>(x));
  for (int y : ys) be16(g, static_cast<std::uint16_t>(y));
  return g;
}

// A glyph made of other glyphs, each moved by (dx, 0).
Bytes composite_glyph(const std::vector<std::pair<std::uint16_t, int>>& parts) {
  Bytes g;
  // A contour count of -1 marks a composite. The bounding box that follows is fixed and not worked
  // out from the parts.
  be16(g, 0xFFFF);
  for (int v : {0, 0, 900, 900}) be16(g, static_cast<std::uint16_t>(v));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Bit 0x0020 announces another component, so it has to be clear on the last one or a reader
    // would run on past the glyph. Two parts get the flags 0x0023 and 0x0003.
    const std::uint16_t more = i + 1 < parts.size() ? 0x0020 : 0;
    be16(g, 0x0001 | 0x0002 | more);  // word arguments, as x and y offsets
    be16(g, parts[i].first);
    be16(g, static_cast<std::uint16_t>(parts[i].second));
    be16(g, 0);
  }
  return g;
}

// A TrueType program of six glyphs: 0 .notdef, 1 "A", 2 "B", 3 "C" made of
// glyph 1 and glyph 5, 4 "D", and 5 an accent no character maps to. The
// Unicode character map gives A..D glyphs 1..4. A DSIG table rides along.
Bytes test_program(const std::vector<Bytes>& glyphs, const std::vector<std::string>& post_names = {}) {
  std::map<std::string, Bytes> tables;
  // This count goes into hhea, maxp and post and sets the length of loca and hmtx; these tables
  // must agree for the font to be readable. When post_names is given it holds one name fewer than
  // there are glyphs.
  const auto count = static_cast<std::uint32_t>(glyphs.size());
  Bytes glyf;
  Bytes loca;
  for (const Bytes& g : glyphs) {
    // The offset is taken before the glyph is added, and the padding below keeps the next one on a
    // four-byte boundary. A box takes 34 bytes and a two-part composite 26, padded to 36 and 28,
    // so the six glyphs used below start at 0, 36, 72, 108, 136 and 172.
    be32(loca, static_cast<std::uint32_t>(glyf.size()));
    glyf.insert(glyf.end(), g.begin(), g.end());
    while (glyf.size() % 4 != 0) glyf.push_back(0);
  }
  // A glyph's length is the next offset minus its own, so the last glyph needs a closing entry
  // too: 208 for the six glyphs.
  be32(loca, static_cast<std::uint32_t>(glyf.size()));
  tables["glyf"] = glyf;
  tables["loca"] = loca;
  Bytes head;
  be32(head, 0x00010000);
  be32(head, 0x00010000);
  be32(head, 0);
  be32(head, 0x5F0F3CF5);
  be16(head, 0);
  // With 1000 units to the em, the advance of 1000 written to hmtx reads back as 1.0 in the tests.
  be16(head, 1000);
  for (int i = 0; i < 16; ++i) head.push_back(0);
  for (int v : {0, 0, 900, 900}) be16(head, static_cast<std::uint16_t>(v));
  be16(head, 0);
  be16(head, 8);
  be16(head, 2);
  be16(head, 1);  // long offsets
  be16(head, 0);
  tables["head"] = head;
  Bytes hhea;
  be32(hhea, 0x00010000);
  be16(hhea, 800);
  be16(hhea, static_cast<std::uint16_t>(-200));
  be16(hhea, 0);
  be16(hhea, 1000);
  for (int i = 0; i < 11; ++i) be16(hhea, i == 3 ? 1 : 0);
  // The number of full hmtx entries. Being equal to the glyph count, it gives each glyph its own
  // advance instead of letting trailing glyphs share the last one.
  be16(hhea, count);
  tables["hhea"] = hhea;
  Bytes hmtx;
  for (std::uint32_t i = 0; i < count; ++i) {
    be16(hmtx, 1000);
    be16(hmtx, 0);
  }
  tables["hmtx"] = hmtx;
  Bytes maxp;
  be32(maxp, 0x00010000);
  be16(maxp, count);
  // The limits have to cover the largest glyph: a composite of two boxes has 8 points in 2
  // contours, from 2 components nested 1 deep.
  for (int v : {8, 2, 8, 2, 2, 0, 0, 0, 0, 0, 0, 2, 1}) be16(maxp, static_cast<std::uint16_t>(v));
  tables["maxp"] = maxp;
  Bytes cmap;
  be16(cmap, 0);
  be16(cmap, 1);
  be16(cmap, 3);
  be16(cmap, 1);
  be32(cmap, 12);
  be16(cmap, 4);
  // Length of the format 4 subtable: 14 bytes of header, 2 of padding and 8 for each of the two
  // segments make 32. It has to change along with the segments.
  be16(cmap, 32);
  be16(cmap, 0);
  be16(cmap, 4);  // two segments
  be16(cmap, 4);
  be16(cmap, 1);
  be16(cmap, 0);
  // End codes come first, then padding, start codes, deltas and range offsets. The first segment
  // covers 0x41 to 0x44; the second holds 0xFFFF alone, the closing segment that format 4 demands.
  be16(cmap, 0x44);
  be16(cmap, 0xFFFF);
  be16(cmap, 0);
  be16(cmap, 0x41);
  be16(cmap, 0xFFFF);
  // The delta is added to the code modulo 65536: for C, 0x43 + 1 - 0x41 gives glyph 3. In the
  // closing segment 0xFFFF + 1 wraps to glyph 0.
  be16(cmap, static_cast<std::uint16_t>(1 - 0x41));
  be16(cmap, 1);
  be16(cmap, 0);
  be16(cmap, 0);
  tables["cmap"] = cmap;
  // Version 3 (no names), or version 2 with a name of its own for each
  // glyph but the first (.notdef).
  Bytes post;
  be32(post, post_names.empty() ? 0x00030000 : 0x00020000);
  for (int i = 0; i < 7; ++i) be32(post, 0);
  if (!post_names.empty()) {
    be16(post, count);
    // Indices below 258 mean the standard Macintosh names, where 0 is .notdef; from 258 on they
    // count through the strings stored after this array. Glyph 5 gets 262, the fifth string.
    for (std::uint32_t g = 0; g < count; ++g) be16(post, g == 0 ? 0 : 258 + g - 1);
    for (const std::string& name : post_names) {
      post.push_back(static_cast<std::uint8_t>(name.size()));
      post.insert(post.end(), name.begin(), name.end());
    }
  }
  tables["post"] = post;
  tables["DSIG"] = Bytes{0, 0, 0, 1, 0, 0, 0, 0};
  // Windows Unicode names: the family, and a licence text.
  Bytes name;
  const std::pair<std::uint16_t, std::u16string> records[] = {{1, u"Test"}, {13, u"Licence text of the font"}};
  be16(name, 0);
  be16(name, 2);
  // Where the strings begin: after the 6-byte header and two records of 12 bytes each. A third
  // record would need this factor and the count above raised.
  be16(name, 6 + 12 * 2);
  Bytes strings;
  for (const auto& [id, text] : records) {
    // Lengths and offsets are in bytes, two to a character: "Test" is 8 bytes at 0, the licence
    // text 48 bytes at 8. The offset is read before the text is appended, so it points at this
    // record's own string.
    for (std::uint32_t v : {3u, 1u, 0x409u, std::uint32_t{id}, static_cast<std::uint32_t>(text.size() * 2),
                            static_cast<std::uint32_t>(strings.size())})
      be16(name, v);
    for (char16_t c : text) be16(strings, c);
  }
  name.insert(name.end(), strings.begin(), strings.end());
  tables["name"] = name;

  Bytes font;
  be32(font, 0x00010000);
  be16(font, static_cast<std::uint32_t>(tables.size()));
  // Search fields for the ten tables: the largest power of two not above 10 is 8, so 8 * 16 = 128,
  // then its exponent 3, then 160 - 128 = 32. The two constants hold for 8 to 15 tables.
  be16(font, 128);
  be16(font, 3);
  be16(font, static_cast<std::uint32_t>(tables.size() * 16 - 128));
  std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(tables.size());
  Bytes body;
  // The map yields the tags in byte order, which the directory needs, so DSIG comes before the
  // lower-case tags. Offsets count from the start of the font: with ten records the first table
  // lies at 12 + 160 = 172. The checksum field stays zero.
  for (const auto& [tag, data] : tables) {
    for (char c : tag) font.push_back(static_cast<std::uint8_t>(c));
    be32(font, 0);
    be32(font, offset + static_cast<std::uint32_t>(body.size()));
    be32(font, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    while (body.size() % 4 != 0) body.push_back(0);
  }
  font.insert(font.end(), body.begin(), body.end());
  return font;
}

Bytes six_glyph_program(const std::vector<std::string>& post_names = {}) {
  return test_program({box_glyph(0, 0, 500, 700), box_glyph(100, 0, 600, 700), box_glyph(50, 0, 550, 650),
                       composite_glyph({{1, 0}, {5, 200}}), box_glyph(0, 0, 700, 700),
                       box_glyph(200, 750, 300, 850)},
                      post_names);
}

// The glyphs of the program that have an outline.
std::vector<std::uint32_t> inked(const Bytes& program) {
  std::vector<std::uint32_t> out;
  auto face = fonts::detail::FtFace::open(program);
  // EXPECT and an explicit return, because ASSERT macros only work in functions returning void. A
  // glyph whose outline fails to load is left out just as an empty one is.
  EXPECT_TRUE(face.has_value());
  if (!face) return out;
  for (std::uint32_t g = 0; g < face->glyph_count(); ++g) {
    const auto outline = fonts::detail::load_outline(*face, g, {10.0, true});
    if (outline && !outline->contours.empty()) out.push_back(g);
  }
  return out;
}

// The length of a table, 0 when the program has none.
std::uint32_t table_length(const Bytes& program, std::string_view tag) {
  // The table count sits at byte 4 and the 16-byte records start at byte 12, each with tag,
  // checksum, offset and length, hence the length at 12 within a record. The caller passes a
  // program whose directory is complete.
  const std::uint32_t count = (program[4] << 8) | program[5];
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 12 + std::size_t{16} * i;
    if (std::string_view(reinterpret_cast<const char*>(program.data()) + at, 4) == tag)
      return (std::uint32_t{program[at + 12]} << 24) | (std::uint32_t{program[at + 13]} << 16) |
             (std::uint32_t{program[at + 14]} << 8) | program[at + 15];
  }
  return 0;
}
bool has_table(const Bytes& program, std::string_view tag) { return table_length(program, tag) > 0; }

TEST(KeepTrueTypeGlyphs, KeepsTheAskedGlyphsTheirComponentsAndNotdefUnderTheirIds) {
  const Bytes program = six_glyph_program();
  ASSERT_EQ(inked(program), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  struct Case {
    std::vector<std::uint32_t> asked;
    std::vector<std::uint32_t> inked;
  };
  const Case cases[] = {
      {{}, {0}},
      {{2}, {0, 2}},
      {{3}, {0, 1, 3, 5}},        // the composite pulls in both its parts
      {{4, 3, 4, 99}, {0, 1, 3, 4, 5}},  // repeats and ids past the count ignored
  };
  auto original = fonts::detail::FtFace::open(program);
  ASSERT_TRUE(original);
  for (const Case& c : cases) {
    const auto kept = keep_truetype_glyphs(program, c.asked);
    ASSERT_TRUE(kept);
    // Dropped glyphs keep their slots. Closing the gaps would shift later ids and break both the
    // character map and the composite's references.
    EXPECT_EQ(kept->glyph_count, 6u);
    EXPECT_EQ(inked(kept->program), c.inked);
    EXPECT_LT(kept->program.size(), program.size());
    EXPECT_FALSE(has_table(kept->program, "DSIG"));
    EXPECT_TRUE(has_table(kept->program, "cmap"));
    EXPECT_EQ(table_length(kept->program, "name"), table_length(program, "name"));
    auto face = fonts::detail::FtFace::open(kept->program);
    ASSERT_TRUE(face);
    // The character map is kept whole: B still leads to glyph 2 even where glyph 2 has lost its
    // outline.
    for (char32_t ch : {U'A', U'B', U'C', U'D'}) EXPECT_EQ(face->glyph_index(ch), original->glyph_index(ch));
    // Kept outlines are the same outlines.
    for (const std::uint32_t g : c.inked) {
      const auto before = fonts::detail::load_outline(*original, g, {10.0, true});
      const auto after = fonts::detail::load_outline(*face, g, {10.0, true});
      ASSERT_TRUE(before && after);
      EXPECT_EQ(before->contours, after->contours) << g;
      EXPECT_EQ(before->bbox, after->bbox) << g;
    }
  }
}

TEST(KeepTrueTypeGlyphs, CutForDrawingOnlyKeepsTheNamesAndTheMetricsOfKeptGlyphs) {
  const Bytes program = six_glyph_program();
  const std::uint32_t asked[] = {1};
  const auto kept = keep_truetype_glyphs(program, asked, {.drop_layout = true});
  ASSERT_TRUE(kept);
  EXPECT_EQ(inked(kept->program), (std::vector<std::uint32_t>{0, 1}));
  // The licence text goes, the family name stays.
  EXPECT_EQ(table_length(kept->program, "name"), 6u + 12u + 8u);
  const auto family = fonts::family_name(kept->program);
  ASSERT_TRUE(family);
  EXPECT_EQ(family->name, "Test");
  auto face = fonts::detail::FtFace::open(kept->program);
  ASSERT_TRUE(face);
  // Kept glyphs keep their advance; the others' advances read zero.
  EXPECT_DOUBLE_EQ(fonts::detail::load_outline(*face, 1, {10.0, true})->advance, 1.0);
  EXPECT_DOUBLE_EQ(fonts::detail::load_outline(*face, 2, {10.0, true})->advance, 0.0);

  // Glyph names: the kept glyphs' stay, found under the same ids.
  const Bytes named = six_glyph_program({"A", "B", "C", "D", "acute"});
  const std::uint32_t composite[] = {3};
  const auto cut = keep_truetype_glyphs(named, composite, {.drop_layout = true});
  ASSERT_TRUE(cut);
  EXPECT_LT(table_length(cut->program, "post"), table_length(named, "post"));
  auto named_face = fonts::detail::FtFace::open(cut->program);
  ASSERT_TRUE(named_face);
  // Asking for glyph 3 also keeps its parts 1 and 5, and their names with them. FT_Get_Name_Index
  // answers 0 for a name it does not find, so B and D must read 0.
  const std::pair<const char*, FT_UInt> lookups[] = {{"A", 1}, {"B", 0}, {"C", 3}, {"D", 0}, {"acute", 5}};
  for (const auto& [name, glyph] : lookups)
    EXPECT_EQ(FT_Get_Name_Index(named_face->get(), name), glyph) << name;
}

TEST(KeepTrueTypeGlyphs, RefusesProgramsThatDoNotReadConsistently) {
  // A component naming a glyph past the count.
  const Bytes bad_component = test_program({box_glyph(0, 0, 1, 1), composite_glyph({{7, 0}})});
  const std::uint32_t one[] = {1};
  EXPECT_FALSE(keep_truetype_glyphs(bad_component, one));
  // A composite that names itself is kept once.
  const Bytes self = test_program({box_glyph(0, 0, 1, 1), composite_glyph({{1, 0}})});
  EXPECT_TRUE(keep_truetype_glyphs(self, one));
  // Not a TrueType program, and a directory running past the data.
  const Bytes otto{'O', 'T', 'T', 'O', 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(keep_truetype_glyphs(otto, one));
  Bytes cut = six_glyph_program();
  // Forty bytes end inside the second directory record, which runs from 28 to 44, though the
  // header still announces ten tables.
  cut.resize(40);
  EXPECT_FALSE(keep_truetype_glyphs(cut, one));
}

// A page showing text in one TrueType font (object 5, named /F1) whose
// program is object 7, with extra objects and content.
struct FontDoc {
  cos::Document document;
  // The page ids handed to subset_font_programs; the pages built here have just object 3.
  std::vector<cos::ObjectId> pages;
};

FontDoc font_doc(std::string_view content, std::string_view catalog_extra = "",
                 const std::vector<objects::Obj>& extra = {}, std::string_view page_resources_extra = "") {
  // The page's fonts: /F1 alone unless the extra resources name others.
  const std::string fonts =
      page_resources_extra.find("/Font") == std::string_view::npos ? "/Font << /F1 5 0 R >>" : "";
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + fonts + " " +
              std::string(page_resources_extra) + " >> >>"},
      {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Test /FirstChar 65 /LastChar 68 /Widths [1000 1000 1000 "
          "1000] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"},
      {6, "<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontBBox [0 0 900 900] /ItalicAngle 0 /Ascent 800 "
          "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
  };
  objs.insert(objs.end(), extra.begin(), extra.end());
  FontDoc doc{objects::document(objs), {{3, 0}}};
  // Objects 4 and 7 are streams built from raw bytes, so they are added after the dictionaries
  // written as text. Numbers 8 and up are free for a test's extra objects.
  doc.document.set_object(4, 0,
                          cos::Object::stream(cos::Stream::create({}, cos::Bytes(content.begin(), content.end()))));
  const Bytes program = six_glyph_program();
  cos::Dictionary dict;
  dict.set("Length1", cos::Object::integer(static_cast<std::int64_t>(program.size())));
  doc.document.set_object(7, 0, cos::Object::stream(cos::Stream::create(std::move(dict), program)));
  return doc;
}

Bytes program_of(const cos::Document& document) {
  const cos::ObjectPtr object = document.get_object(7, 0);
  auto bytes = object->as_stream()->decode(1 << 20);
  // A failed decode gives empty bytes; no case expects an empty glyph list, so such a case fails
  // in its comparison.
  return bytes ? *bytes : Bytes{};
}

std::string name_at(const cos::Document& document, std::uint32_t number, std::string_view key) {
  const cos::ObjectPtr object = document.get_object(number, 0);
  const cos::Object* value = object->as_dictionary()->get(key);
  // A missing key and a value that is not a name both read as an empty string.
  return value && value->as_name() ? std::string(*value->as_name()) : "";
}

TEST(SubsetFontPrograms, CutsToTheGlyphsShownWhereEveryUseIsKnown) {
  const std::vector<std::uint32_t> whole{0, 1, 2, 3, 4, 5};
  const std::vector<objects::Obj> other_font = {
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
  struct Case {
    const char* what;
    std::string content;
    std::string catalog_extra;
    std::vector<objects::Obj> extra;
    std::string resources_extra;
    std::vector<std::uint32_t> inked;
  };
  // WinAnsi codes 65 to 68 reach glyphs 1 to 4 through the character map, so (AC) shows 1 and 3,
  // and 3 brings in 5; glyph 0 is kept as well. A case expecting the whole font is one where some
  // use of it cannot be pinned to known codes. In the Q case, missing the restore would charge (B)
  // to /F2 and lose glyph 2.
  const Case cases[] = {
      {"the shown codes and the composite's parts", "BT /F1 12 Tf (AC) Tj ET", "", {}, "", {0, 1, 3, 5}},
      {"TJ arrays and quote operators", "BT /F1 12 Tf [(B) 20 (A)] TJ (D) ' ET", "", {}, "", {0, 1, 2, 4}},
      {"the font restored by Q", "BT /F1 12 Tf ET q BT /F2 9 Tf ET Q BT (B) Tj ET", "", other_font,
       "/Font << /F1 5 0 R /F2 9 0 R >>", {0, 2}},
      {"named from the form's default resources", "BT /F1 12 Tf (A) Tj ET",
       "/AcroForm << /Fields [] /DR << /Font << /Helv 5 0 R >> >> >>", {}, "", whole},
      {"a font name a /DA string sets", "BT /F1 12 Tf (A) Tj ET", "/AcroForm << /Fields [] /DA (/F1 0 Tf 0 g) >>",
       {}, "", whole},
      {"content that does not parse", "BT /F1 12 Tf (A) Tj ET >> >>", "", {}, "", whole},
      {"a font name the resources lack", "BT /F1 12 Tf (A) Tj /F3 12 Tf (B) Tj ET", "", {}, "", {0, 1}},
      {"text shown before any font", "BT (A) Tj ET", "", {}, "", whole},
      {"also named from an object no walk reads", "BT /F1 12 Tf (A) Tj ET", "/Extra << /F1 5 0 R >>", {}, "",
       whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pass rewrites the document, so each case builds its own.
    FontDoc doc = font_doc(c.content, c.catalog_extra, c.extra, c.resources_extra);
    WorkBudget budget{std::uint64_t{1} << 30};
    const std::uint64_t cut = subset_font_programs(doc.document, doc.pages, budget);
    EXPECT_EQ(inked(program_of(doc.document)), c.inked);
    // The result counts programs cut, and the document holds one: 0 when it was left whole,
    // otherwise 1.
    EXPECT_EQ(cut, c.inked == whole ? 0u : 1u);
    const std::string base = name_at(doc.document, 5, "BaseFont");
    const std::string font_name = name_at(doc.document, 6, "FontName");
    if (cut == 0) {
      EXPECT_EQ(base, "Test");
    } else {
      // A cut font is renamed with a six-character tag and a plus sign: 6 + 1 + 4 for "Test" is
      // 11. The font and its descriptor must end up with the same tag.
      ASSERT_EQ(base.size(), 11u);
      EXPECT_EQ(base.substr(6), "+Test");
      EXPECT_EQ(font_name, base);
    }
  }

  // Text in a form is counted with the font its resources name.
  const std::string_view form_content = "BT /G 5 Tf (D) Tj ET";
  // The page shows only A with /F1, while the form shows D with the same font object under the
  // name /G. Both glyphs must stay, so uses are gathered by font object and not by resource name.
  FontDoc doc = font_doc("BT /F1 12 Tf (A) Tj ET /X Do", "", {}, "/XObject << /X 8 0 R >>");
  doc.document.set_object(8, 0,
                          cos::Object::stream(cos::Stream::create(
                              objects::parse_dict("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources "
                                                  "<< /Font << /G 5 0 R >> >> >>"),
                              cos::Bytes(form_content.begin(), form_content.end()))));
  WorkBudget budget{std::uint64_t{1} << 30};
  EXPECT_EQ(subset_font_programs(doc.document, doc.pages, budget), 1u);
  EXPECT_EQ(inked(program_of(doc.document)), (std::vector<std::uint32_t>{0, 1, 4}));

  // And so is text in the glyphs of a Type 3 font the page uses.
  FontDoc type3 = font_doc("BT /F1 12 Tf (A) Tj ET", "",
                           {{10, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                                 "/CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                                 "/LastChar 97 /Widths [1] /Resources << /Font << /T 5 0 R >> >> >>"}},
                           "/Font << /F1 5 0 R /F3 10 0 R >>");
  const std::string_view glyph_content = "0 0 d0 BT /T 1 Tf (B) Tj ET";
  type3.document.set_object(
      11, 0, cos::Object::stream(cos::Stream::create({}, cos::Bytes(glyph_content.begin(), glyph_content.end()))));
  // The page's content never selects /F3; that its resources name the font is enough for the B in
  // its glyph procedure to count.
  EXPECT_EQ(subset_font_programs(type3.document, type3.pages, budget), 1u);
  EXPECT_EQ(inked(program_of(type3.document)), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(SubsetFontPrograms, CutsCidFontsByTheirGlyphMap) {
  // Object 5 is a Type 0 font over the CID font 8; its descriptor 6 names
  // the program 7.
  struct Case {
    const char* what;
    std::string encoding;
    std::string cid_font_extra;
    std::vector<std::uint32_t> inked;
  };
  const std::vector<std::uint32_t> whole{0, 1, 2, 3, 4, 5};
  const Case cases[] = {
      {"Identity: CIDs 1 and 4", "/Identity-H", "/CIDToGIDMap /Identity", {0, 1, 4}},
      {"no map, Identity ordering", "/Identity-H", "", {0, 1, 4}},
      // The glyphs the CIDs name as ids are kept too.
      {"a map stream: CID 1 shows the composite glyph 3", "/Identity-H", "/CIDToGIDMap 9 0 R", {0, 1, 3, 4, 5}},
      {"an encoding other than Identity", "/UniJIS-UCS2-H", "", whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two-byte codes: under Identity-H this string is CID 1 followed by CID 4.
    FontDoc doc = font_doc("BT /F1 12 Tf <00010004> Tj ET");
    doc.document.set_object(5, 0, objects::parse("<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding " +
                                                 c.encoding + " /DescendantFonts [8 0 R] >>"));
    doc.document.set_object(
        8, 0,
        objects::parse("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) "
                       "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R " +
                       c.cid_font_extra + " >>"));
    // CID 0..4 -> glyphs 0, 3, 0, 0, 4.
    const cos::Bytes map{0, 0, 0, 3, 0, 0, 0, 0, 0, 4};
    doc.document.set_object(9, 0, cos::Object::stream(cos::Stream::create({}, map)));
    WorkBudget budget{std::uint64_t{1} << 30};
    subset_font_programs(doc.document, doc.pages, budget);
    EXPECT_EQ(inked(program_of(doc.document)), c.inked);
    // CID fonts keep their names.
    EXPECT_EQ(name_at(doc.document, 8, "BaseFont"), "Test");
  }
}

}  // namespace
}  // namespace vexa::optimize
