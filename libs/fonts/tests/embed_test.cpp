// Fonts for new text: the ToUnicode maps and subset tags written, the subset
// programs, the font objects and their checks; and a document drawn with
// the embedded fonts, checked with qpdf, pdffonts, pdftotext and mutool
// (each check is skipped when its tool is not installed).
#include "fonts/embed.hpp"

#include <fmt/format.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/wait.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/subset.hpp"

namespace vexa::fonts {
namespace {

using Program = std::span<const std::uint8_t>;

// A family that isn't built in marks the test as failed but doesn't stop it, since EXPECT_TRUE
// carries on; the caller then gets an empty span instead of a dereferenced empty optional.
Program face_program(std::string_view family) {
  const auto face = builtin_face(family, "Regular");
  EXPECT_TRUE(face.has_value()) << family;
  return face ? face->program : Program{};
}
Program inter() { return face_program("Inter"); }
Program noto_thai() { return face_program("Noto Sans Thai"); }

// A program opened with HarfBuzz, for looking at what was written.
struct HbFont {
  // The declaration order matters: members are initialised in this order, and the face is made
  // from the blob and the font from the face.
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  // The duplicate mode makes HarfBuzz copy the bytes, so the font stays usable after the span's
  // owner is gone.
  explicit HbFont(Program p)
      : blob(hb_blob_create(reinterpret_cast<const char*>(p.data()), static_cast<unsigned>(p.size()),
                            HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr)),
        face(hb_face_create(blob, 0)),
        font(hb_font_create(face)) {}
  // Gives up the three references the constructor took, in the reverse of the order they were
  // made.
  ~HbFont() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  // A copy would hold the same three pointers, and its destructor would release them a second
  // time.
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;
  // Gives the glyph id a character maps to, or 0 when the font has no mapping, because g starts at
  // 0 and a failed lookup is not treated apart. The tests rely on 0 meaning "not in the map".
  std::uint32_t glyph(char32_t c) const {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(font, c, &g);
    return g;
  }
  unsigned upem() const { return hb_face_get_upem(face); }
  // HarfBuzz hands back an empty blob for a table the face lacks, so the length is what tells. The
  // blob is a reference of our own and has to be released.
  bool has_table(hb_tag_t tag) const {
    hb_blob_t* t = hb_face_reference_table(face, tag);
    const bool present = hb_blob_get_length(t) > 0;
    hb_blob_destroy(t);
    return present;
  }
  // Whether the glyph draws anything.
  bool has_ink(std::uint32_t g) const {
    // The extents are compared with zero rather than tested for being positive: HarfBuzz measures
    // height downwards from the top edge, so an ordinary glyph has a negative height. A glyph id
    // with no extents counts as having no ink.
    hb_glyph_extents_t e{};
    return hb_font_get_glyph_extents(font, g, &e) && e.width != 0 && e.height != 0;
  }
};

// Follows an indirect reference to a dictionary, or to a stream's dictionary. A null pointer, a
// direct object or another kind of object gives the shared empty dictionary, so a chain of lookups
// needs no null checks and a broken link shows up as a failed expectation. The object is looked up
// with generation 0.
const cos::Dictionary& dict_at(const cos::Document& doc, const cos::Object* ref) {
  static const cos::Dictionary empty;
  if (ref == nullptr || !ref->as_reference()) return empty;
  const cos::ObjectPtr object = doc.get_object(ref->as_reference()->number, 0);
  static thread_local std::vector<cos::ObjectPtr> keep;  // the dictionaries stay alive for the test
  keep.push_back(object);
  if (const auto* d = object->as_dictionary()) return *d;
  if (const auto* s = object->as_stream()) return s->dict;
  return empty;
}

// Returns the decoded bytes of a referenced stream. A missing reference, an object that is no
// stream and a failed decode all give empty bytes, which the checks on the content then reject.
cos::Bytes stream_data(const cos::Document& doc, const cos::Object* ref) {
  if (ref == nullptr || !ref->as_reference()) return {};
  const cos::ObjectPtr object = doc.get_object(ref->as_reference()->number, 0);
  const auto* s = object->as_stream();
  if (s == nullptr) return {};
  auto data = s->decode_strict();
  return data ? *data : cos::Bytes{};
}

// ---- ToUnicode maps and tags ----

std::string cmap_body(std::string_view cmap) {
  // Cuts out what lies between the codespace section and the closing endcmap, which is the bfchar
  // and bfrange sections alone. If either marker is missing the result is empty, which matches no
  // expected body.
  const auto from = cmap.find("endcodespacerange\n");
  const auto to = cmap.find("endcmap");
  if (from == std::string_view::npos || to == std::string_view::npos) return "";
  const auto start = from + std::string_view("endcodespacerange\n").size();
  return std::string(cmap.substr(start, to - start));
}

TEST(ToUnicodeCmap, WritesCharactersAndRisingRunsAsEntries) {
  using Entries = std::vector<std::pair<std::uint16_t, std::string>>;
  // Each case gives codes with their texts and the exact sections expected for them, single
  // characters before ranges.
  struct Case {
    std::string name;
    Entries entries;
    std::string body;
  };
  // In the rising run, codes 0x24 to 0x26 and texts U+0041 to U+0043 climb together, so one range
  // with its first text covers them, while 0x30 stands apart. Texts are written as UTF-16: U+1D400
  // less 0x10000 is 0xD400, whose upper ten bits give D835 and lower ten bits DC00.
  const std::vector<Case> cases = {
      {"one character", {{3, " "}}, "1 beginbfchar\n<0003> <0020>\nendbfchar\n"},
      {"a rising run becomes a range",
       {{0x24, "A"}, {0x25, "B"}, {0x26, "C"}, {0x30, "x"}},
       "1 beginbfchar\n<0030> <0078>\nendbfchar\n1 beginbfrange\n<0024> <0026> <0041>\nendbfrange\n"},
      {"a run stops at a block of 256 codes",
       {{0x1FF, "a"}, {0x200, "b"}},
       "2 beginbfchar\n<01FF> <0061>\n<0200> <0062>\nendbfchar\n"},
      {"a run stops where the text's low byte would wrap",
       {{0x10, "\xC3\xBF"}, {0x11, "\xC4\x80"}},  // U+00FF, U+0100
       "2 beginbfchar\n<0010> <00FF>\n<0011> <0100>\nendbfchar\n"},
      {"ligatures and characters beyond the BMP",
       {{7, "fi"}, {8, "\xF0\x9D\x90\x80"}},  // U+1D400
       "2 beginbfchar\n<0007> <00660069>\n<0008> <D835DC00>\nendbfchar\n"},
      {"empty texts are left out", {{1, ""}, {2, "a"}}, "1 beginbfchar\n<0002> <0061>\nendbfchar\n"},
      {"invalid UTF-8 becomes U+FFFD", {{2, "\xFF"}}, "1 beginbfchar\n<0002> <FFFD>\nendbfchar\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cmap = tounicode_cmap(c.entries);
    EXPECT_EQ(cmap_body(cmap), c.body);
    // cmap_body leaves the codespace section out, so it is checked here: codes are two bytes long
    // and span the whole range.
    EXPECT_NE(cmap.find("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"), std::string::npos);
  }
}

TEST(ToUnicodeCmap, SplitsSectionsAtHundredEntriesAndCutsLongTexts) {
  std::vector<std::pair<std::uint16_t, std::string>> entries;
  // Doubling the code leaves a gap after each one, so no two entries can join into a range and all
  // must appear as single characters.
  for (std::uint16_t code = 0; code < 250; ++code) entries.emplace_back(code * 2, "a");  // no runs
  entries.emplace_back(1000, std::string(300, 'x'));
  const std::string body = cmap_body(tounicode_cmap(entries));
  // The 250 short entries and the long one make 251, split as 100, 100 and 51. The second section
  // starts at entry 100, code 200 (0x00C8), and the third at entry 200, code 400 (0x0190).
  EXPECT_NE(body.find("100 beginbfchar\n<0000>"), std::string::npos);
  EXPECT_NE(body.find("100 beginbfchar\n<00C8>"), std::string::npos);
  EXPECT_NE(body.find("51 beginbfchar\n<0190>"), std::string::npos);
  // Code 1000 is 0x03E8 and "x" is 0078. The closing bracket right after the last allowed unit
  // shows that the text stops there, not merely that it begins this way.
  const std::string cut = "<03E8> <" + [] {
    std::string hex;
    for (std::size_t i = 0; i < kMaxGlyphTextUnits; ++i) hex += "0078";
    return hex;
  }() + ">\n";
  EXPECT_NE(body.find(cut), std::string::npos);
}

TEST(SubsetTag, IsSixCapitalsThatFollowTheBytes) {
  const std::vector<std::uint8_t> a = {1, 2, 3}, b = {1, 2, 4};
  const std::regex six("[A-Z]{6}");
  EXPECT_TRUE(std::regex_match(subset_tag(a), six));
  EXPECT_TRUE(std::regex_match(subset_tag({}), six));
  // The same bytes in a different vector give the same tag, so it depends on the content and not
  // on where the bytes live or how many tags were made before.
  EXPECT_EQ(subset_tag(a), subset_tag(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_NE(subset_tag(a), subset_tag(b));
}

// ---- The subset programs ----

TEST(SubsetProgram, KeepsAskedGlyphsAtTheirIdsAndDropsTheRest) {
  struct Case {
    std::string name;
    Program program;
    std::u32string kept;
    char32_t dropped;
    hb_tag_t outline_table;
  };
  const std::vector<Case> cases = {
      {"Inter (CFF)", inter(), U"Aжλ", U'B', HB_TAG('C', 'F', 'F', ' ')},
      {"Noto Sans Thai (TrueType)", noto_thai(), U"กข", U'ค', HB_TAG('g', 'l', 'y', 'f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HbFont full(c.program);
    std::vector<std::uint32_t> glyphs;
    // The ids come from the full font; the subset has to keep them, because the PDF codes are
    // glyph ids.
    for (const char32_t ch : c.kept) glyphs.push_back(full.glyph(ch));
    // The dropped character is passed among the characters while its glyph is left out of the
    // glyph list, to show that being listed as a character is not enough to stay in the map.
    const std::u32string unicodes = c.kept + c.dropped;
    auto subset = subset_program(c.program, {glyphs, {unicodes.data(), unicodes.size()}});
    ASSERT_TRUE(subset.has_value()) << subset.error();
    EXPECT_LT(subset->size(), c.program.size() / 4);

    const HbFont sub(*subset);
    EXPECT_TRUE(sub.has_table(c.outline_table));
    EXPECT_FALSE(sub.has_table(HB_TAG('G', 'S', 'U', 'B')));
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(sub.glyph(c.kept[i]), glyphs[i]) << "the character map keeps the glyph id";
      EXPECT_TRUE(sub.has_ink(glyphs[i]));
      // Both advances are in font units and are compared unscaled, so this also fails if the
      // subset changed the units per em without scaling the advances to match.
      EXPECT_EQ(hb_font_get_glyph_h_advance(sub.font, glyphs[i]),
                hb_font_get_glyph_h_advance(full.font, glyphs[i]));
    }
    const std::uint32_t dropped = full.glyph(c.dropped);
    // Without this, a character the full font lacks would give 0 in the subset too, and the next
    // check would pass without proving anything.
    ASSERT_NE(dropped, 0u);
    EXPECT_EQ(sub.glyph(c.dropped), 0u) << "a character whose glyph is not kept leaves the map";
    // The subset may end before the dropped glyph's id. Where the id still exists, it must be an
    // empty slot that holds the later ids in place.
    if (dropped < hb_face_get_glyph_count(sub.face)) {
      EXPECT_FALSE(sub.has_ink(dropped));
    }
  }
}

TEST(SubsetProgram, RefusesWhatItCannotSubset) {
  const std::vector<std::uint8_t> junk(64, 0x41);
  EXPECT_EQ(subset_program(junk, {}).error(), "the font program can't be read");
  const std::uint32_t far = 1'000'000;
  // The first 36 characters end inside the number, after six digits of 1000000, so the comparison
  // doesn't depend on the glyph count that follows in the message.
  EXPECT_EQ(subset_program(inter(), {{&far, 1}, {}}).error().substr(0, 36),
            "the font program has no glyph 100000");
}

// ---- The font objects ----

struct Written {
  // The dictionaries met on the way from a font resource to its program, copied out of the
  // document. `file` is the font file stream's dictionary; `program` and `cmap` hold decoded
  // stream data.
  cos::Dictionary type0, cid_font, descriptor, file;
  cos::Bytes program;
  std::string cmap;
};

// Walks from the resource entry to the Type 0 font, its descendant, the descriptor and the font
// file. A missing link leaves what follows it empty instead of stopping the test.
Written read_font(const cos::Document& doc, const cos::Dictionary& fonts, const std::string& name) {
  Written w;
  w.type0 = dict_at(doc, fonts.get(name));
  const auto* descendants = w.type0.get("DescendantFonts");
  if (descendants && descendants->as_array() && descendants->as_array()->size() == 1) {
    w.cid_font = dict_at(doc, &descendants->as_array()->front());
  }
  w.descriptor = dict_at(doc, w.cid_font.get("FontDescriptor"));
  // CFF programs sit under FontFile3 and TrueType ones under FontFile2, so the second key is tried
  // when the first is absent.
  const cos::Object* file = w.descriptor.get("FontFile3");
  if (file == nullptr) file = w.descriptor.get("FontFile2");
  w.file = dict_at(doc, file);
  w.program = stream_data(doc, file);
  const cos::Bytes cmap = stream_data(doc, w.type0.get("ToUnicode"));
  w.cmap.assign(cmap.begin(), cmap.end());
  return w;
}

// A missing name reads as an empty string, so two missing names compare equal. The pattern check
// on the Type 0 BaseFont is what rules that out when the other names are compared with it.
std::string name_of(const cos::Dictionary& d, std::string_view key) {
  return std::string(d.get_name(key).value_or(""));
}

// The widths of /W as code → width.
std::map<std::int64_t, std::int64_t> widths_of(const cos::Dictionary& cid_font) {
  std::map<std::int64_t, std::int64_t> out;
  const auto* w = cid_font.get("W");
  if (w == nullptr || !w->as_array()) return out;
  const auto& items = *w->as_array();
  // Reads the form of /W in which a first code is followed by an array of widths: 36 [650 610]
  // gives 36 → 650 and 37 → 610. Reading stops at the first pair of another shape, so later widths
  // would be missing from the map.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const auto first = items[i].as_integer();
    const auto* run = items[i + 1].as_array();
    if (!first || run == nullptr) break;
    // A width that isn't an integer becomes -1, which no expected advance equals.
    for (std::size_t k = 0; k < run->size(); ++k) out[*first + k] = (*run)[k].as_integer().value_or(-1);
  }
  return out;
}

TEST(WriteCidFont, WritesCffAndTrueTypeProgramsAsTheirOwnKindOfCidFont) {
  struct Case {
    std::string name;
    Program program;
    std::u32string text;
    std::string base_font;
    std::string subtype, file_key;
  };
  const std::vector<Case> cases = {
      {"Inter", inter(), U"Hiж", "Inter-Regular", "CIDFontType0", "FontFile3"},
      {"Noto Sans Thai", noto_thai(), U"กข", "NotoSansThai-Regular", "CIDFontType2", "FontFile2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HbFont full(c.program);
    std::vector<UsedGlyph> used;
    for (const char32_t ch : c.text) {
      std::string text;
      cos::append_utf8(text, ch);
      used.push_back({full.glyph(ch), text});
    }
    cos::Document doc = cos::Document::create();
    cos::Dictionary fonts;
    // The name is already taken, even though its value is null, so the writer has to move on to
    // SVText1.
    fonts.set("SVText0", cos::Object::null());
    // With an empty family argument the name is expected to come from the program itself, as in
    // Inter-Regular.
    auto name = write_cid_font(doc, fonts, c.program, "", used);
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, "SVText1");
    const Written w = read_font(doc, fonts, *name);

    EXPECT_EQ(name_of(w.type0, "Subtype"), "Type0");
    EXPECT_EQ(name_of(w.type0, "Encoding"), "Identity-H");
    EXPECT_TRUE(std::regex_match(name_of(w.type0, "BaseFont"), std::regex("[A-Z]{6}\\+" + c.base_font)));
    EXPECT_EQ(name_of(w.cid_font, "BaseFont"), name_of(w.type0, "BaseFont"));
    EXPECT_EQ(name_of(w.descriptor, "FontName"), name_of(w.type0, "BaseFont"));
    EXPECT_EQ(name_of(w.cid_font, "Subtype"), c.subtype);
    EXPECT_TRUE(w.descriptor.contains(c.file_key));
    if (c.file_key == "FontFile3") {
      EXPECT_EQ(name_of(w.file, "Subtype"), "OpenType");
      // CIDToGIDMap belongs to CIDFontType2 fonts, so it must be absent from the CFF font and be
      // Identity for the TrueType one, whose codes are glyph ids.
      EXPECT_FALSE(w.cid_font.contains("CIDToGIDMap"));
    } else {
      // Length1 is the length of the program before compression, so it is compared with the
      // decoded bytes and not with the stream's stored size.
      EXPECT_EQ(w.file.get_integer("Length1"), static_cast<std::int64_t>(w.program.size()));
      EXPECT_EQ(name_of(w.cid_font, "CIDToGIDMap"), "Identity");
    }
    EXPECT_EQ(name_of(w.file, "Filter"), "FlateDecode");

    // The embedded program is the subset: it draws the glyphs at their ids.
    const HbFont sub(w.program);
    ASSERT_GT(hb_face_get_glyph_count(sub.face), 0u);
    const auto widths = widths_of(w.cid_font);
    // The sample texts repeat no character, so there should be one width per character and none
    // for glyphs that weren't used.
    EXPECT_EQ(widths.size(), c.text.size());
    for (const UsedGlyph& g : used) {
      EXPECT_TRUE(sub.has_ink(g.glyph));
      // PDF widths are thousandths of an em: an advance of 1408 units at 2048 per em is 687.5,
      // which rounds to 688.
      const double advance = hb_font_get_glyph_h_advance(full.font, g.glyph) * 1000.0 / full.upem();
      EXPECT_EQ(widths.at(g.glyph), std::llround(advance));
      EXPECT_NE(w.cmap.find(fmt::format("<{:04X}>", g.glyph)), std::string::npos);
    }

    // Descriptor values in thousandths of an em, in their usual order.
    const auto ascent = w.descriptor.get_integer("Ascent").value_or(0);
    const auto descent = w.descriptor.get_integer("Descent").value_or(0);
    const auto cap = w.descriptor.get_integer("CapHeight").value_or(0);
    EXPECT_GT(ascent, 500);
    EXPECT_LT(descent, -100);
    EXPECT_GT(cap, 400);
    EXPECT_LE(cap, ascent);
    EXPECT_GT(w.descriptor.get_integer("StemV").value_or(0), 0);
    // Flags and ItalicAngle are compared without a default, because an absent ItalicAngle read as
    // 0 would wrongly pass.
    EXPECT_EQ(w.descriptor.get_integer("Flags"), 4);
    EXPECT_EQ(w.descriptor.get_integer("ItalicAngle"), 0);
    const auto* bbox = w.descriptor.get("FontBBox");
    ASSERT_TRUE(bbox && bbox->as_array() && bbox->as_array()->size() == 4);
    const auto& box = *bbox->as_array();
    // The box is left, bottom, right, top: the bottom must lie below the baseline and the top
    // above the capitals.
    EXPECT_LT(box[0].as_number().value_or(0), box[2].as_number().value_or(0));
    EXPECT_LT(box[1].as_number().value_or(0), 0);
    EXPECT_GT(box[3].as_number().value_or(0), cap);
  }
}

TEST(WriteCidFont, GivesTheFirstTextOfAGlyphAndRefusesGlyphsOutsideTheProgram) {
  const HbFont full(inter());
  const std::uint32_t a = full.glyph(U'a');
  cos::Document doc = cos::Document::create();
  cos::Dictionary fonts;
  // One glyph is given two texts, and the family name holds a space. The map must keep "a" and not
  // list "b", and the space must be gone from BaseFont.
  auto name = write_cid_font(doc, fonts, inter(), "My Font", std::vector<UsedGlyph>{{a, "a"}, {a, "b"}});
  ASSERT_TRUE(name.has_value()) << name.error();
  const Written w = read_font(doc, fonts, *name);
  EXPECT_NE(w.cmap.find(fmt::format("<{:04X}> <0061>", a)), std::string::npos);
  EXPECT_EQ(w.cmap.find("<0062>"), std::string::npos);
  EXPECT_TRUE(std::regex_match(name_of(w.type0, "BaseFont"), std::regex("[A-Z]{6}\\+MyFont")));

  // Glyph ids start at 0, so the count itself is the first id outside the program, the tightest
  // case to refuse.
  const std::uint32_t count = hb_face_get_glyph_count(full.face);
  auto refused = write_cid_font(doc, fonts, inter(), "", std::vector<UsedGlyph>{{count, "x"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            fmt::format("the font program has no glyph {} (it has {} glyphs)", count, count));
  EXPECT_EQ(fonts.size(), 1u) << "a refused font adds no entry";
}

// A copy of Inter whose OS/2 fsType says `fs_type`.
std::vector<std::uint8_t> with_fs_type(std::uint16_t fs_type) {
  std::vector<std::uint8_t> bytes(inter().begin(), inter().end());
  // Font files are big-endian; the number of tables is the 16-bit value at byte 4.
  const std::uint16_t tables = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  for (std::size_t i = 0; i < tables; ++i) {
    // The table records follow a 12-byte header and take 16 bytes each: tag, checksum, offset,
    // length. Record 2 starts at byte 44 and its offset field at byte 52.
    const std::size_t record = 12 + 16 * i;
    if (std::string_view(reinterpret_cast<const char*>(&bytes[record]), 4) != "OS/2") continue;
    const std::size_t offset = std::size_t{bytes[record + 8]} << 24 | bytes[record + 9] << 16 |
                               bytes[record + 10] << 8 | bytes[record + 11];
    // fsType is the 16-bit field at byte 8 of the OS/2 table, written high byte first.
    bytes[offset + 8] = static_cast<std::uint8_t>(fs_type >> 8);
    bytes[offset + 9] = static_cast<std::uint8_t>(fs_type);
  }
  return bytes;
}

TEST(EmbedForAddedText, FollowsTheProgramsEmbeddingPermission) {
  struct Case {
    std::uint16_t fs_type;
    std::string error;  // empty: embedded
    bool subset;
  };
  // The values are bit fields: 0x0006 is the restricted bit 0x0002 together with 0x0004, and the
  // more permissive bit decides. Only 0x0002 by itself is refused as restricted.
  const std::vector<Case> cases = {
      {0x0000, "", true},
      {0x0008, "", true},  // editable
      {0x0006, "", true},  // restricted, but preview allowed
      {0x0002, "the font's licence forbids embedding it (restricted licence)", false},  // restricted only
      {0x0200, "the font's licence allows embedding only its bitmaps", false},
      {0x0100, "", false},  // the whole program, without a subset tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("fsType {:#06x}", c.fs_type));
    const auto program = with_fs_type(c.fs_type);
    cos::Document doc = cos::Document::create();
    auto added = embed_for_added_text(doc, {}, program, "Hi");
    if (!c.error.empty()) {
      ASSERT_FALSE(added.has_value());
      EXPECT_EQ(added.error(), c.error);
      continue;
    }
    ASSERT_TRUE(added.has_value()) << added.error();
    const Written w = read_font(doc, added->fonts, added->resource_name);
    const std::string base = name_of(w.type0, "BaseFont");
    if (c.subset) {
      EXPECT_TRUE(std::regex_match(base, std::regex("[A-Z]{6}\\+Inter-Regular")));
      EXPECT_LT(w.program.size(), program.size() / 4);
    } else {
      EXPECT_EQ(base, "Inter-Regular");
      // When subsetting is not allowed the program must be embedded byte for byte, the edited
      // fsType included.
      EXPECT_EQ(w.program, cos::Bytes(program.begin(), program.end()));
    }
  }
}

TEST(EmbedForAddedText, GivesEveryCharacterItsCodeAndAdvance) {
  const HbFont full(inter());
  cos::Document doc = cos::Document::create();
  cos::Dictionary fonts;
  // The entry is a plain name rather than a font, enough to show that existing entries are carried
  // over as they are.
  fonts.set("F1", cos::Object::name("kept"));
  auto added = embed_for_added_text(doc, fonts, inter(), "Ab\tA\nж");
  ASSERT_TRUE(added.has_value()) << added.error();
  EXPECT_EQ(added->resource_name, "SVText0");
  EXPECT_EQ(added->fonts.size(), 2u);
  EXPECT_TRUE(added->fonts.get("F1")->is_name("kept"));
  EXPECT_EQ(added->fonts.get_reference("SVText0"), added->font);
  EXPECT_EQ(fonts.size(), 1u) << "the caller's entries are left as they were";

  struct Expect {
    char32_t ch;
    std::uint32_t glyph;  // 0: a line break, drawn by no glyph
  };
  // A tab is drawn with the space glyph but stays a tab in `ch`. The line break keeps its place in
  // the list with code 0 and no advance, so the list still matches the text character by
  // character.
  const std::vector<Expect> expected = {{U'A', full.glyph(U'A')},
                                        {U'b', full.glyph(U'b')},
                                        {U'\t', full.glyph(U' ')},
                                        {U'A', full.glyph(U'A')},
                                        {U'\n', 0},
                                        {U'ж', full.glyph(U'ж')}};
  ASSERT_EQ(added->chars.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(added->chars[i].ch, expected[i].ch);
    EXPECT_EQ(added->chars[i].code, expected[i].glyph);
    // The advance is rounded to thousandths before it is divided, so that it agrees with the width
    // in /W: 1408 units at 2048 per em gives 0.688, not 0.6875.
    const double em =
        expected[i].glyph == 0
            ? 0.0
            : std::llround(hb_font_get_glyph_h_advance(full.font, expected[i].glyph) * 1000.0 / full.upem()) /
                  1000.0;
    EXPECT_DOUBLE_EQ(added->chars[i].advance, em);
  }
  const Written w = read_font(doc, added->fonts, added->resource_name);
  // Six characters need four widths: A occurs twice, the tab shares the space's glyph and the line
  // break has none.
  EXPECT_EQ(widths_of(w.cid_font).size(), 4u) << "A, b, space and ж";
  // The glyph shared by tab and space must map to U+0020, so a drawn tab extracts as a space.
  EXPECT_NE(w.cmap.find(fmt::format("<{:04X}> <0020>", full.glyph(U' '))), std::string::npos);
}

TEST(EmbedForAddedText, RefusesUnreadableProgramsAndMissingCharacters) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> program;
    std::string text;
    std::string error;
  };
  const std::vector<std::uint8_t> junk(200, 0);
  std::vector<std::uint8_t> no_outlines(inter().begin(), inter().end());
  // Rename the CFF table so that no outline table is left.
  for (std::size_t i = 12; i + 4 <= 12 + 16 * std::size_t{no_outlines[5]}; i += 16) {
    // Changing the tag's first byte leaves the file's structure readable, so the refusal comes
    // from the missing outlines and not from a broken file.
    if (std::string_view(reinterpret_cast<const char*>(&no_outlines[i]), 4) == "CFF ") no_outlines[i] = 'X';
  }
  const std::vector<Case> cases = {
      {"junk", junk, "a", "the font is not a TrueType or OpenType font"},
      {"empty", {}, "a", "the font is not a TrueType or OpenType font"},
      {"no outlines", no_outlines, "a", "the font has no glyph outlines (no glyf or CFF table)"},
      {"a Thai letter in Inter", std::vector<std::uint8_t>(inter().begin(), inter().end()), "aก",
       "the font has no glyph for \"ก\" (U+0E01)"},
      {"an emoji beyond the BMP", std::vector<std::uint8_t>(inter().begin(), inter().end()),
       "\xF0\x9F\x98\x80", "the font has no glyph for \"\xF0\x9F\x98\x80\" (U+1F600)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document doc = cos::Document::create();
    // A new document already holds objects, so the count is taken first and compared after the
    // refusal.
    const auto before = doc.object_numbers().size();
    auto added = embed_for_added_text(doc, {}, c.program, c.text);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), c.error);
    EXPECT_EQ(doc.object_numbers().size(), before) << "nothing is written";
  }
}

TEST(EmbedSubsetForText, HoldsEveryMappedGlyphUnderTheLowestFreeFullName) {
  const HbFont full(inter());
  cos::Document doc = cos::Document::create();
  cos::Dictionary fonts;
  // Names 0 and 2 are taken, so the first call must fill the gap at 1 and the second must skip to
  // 3.
  fonts.set("SVFull0", cos::Object::null());
  fonts.set("SVFull2", cos::Object::null());
  // This call adds its entry to the dictionary it is given, which is how the second call sees
  // SVFull1 as taken. embed_for_added_text returns a new dictionary instead.
  auto first = embed_subset_for_text(doc, fonts, inter(), "Inter");
  auto second = embed_subset_for_text(doc, fonts, inter(), "Inter");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*first, "SVFull1");
  EXPECT_EQ(*second, "SVFull3");

  const Written w = read_font(doc, fonts, *first);
  EXPECT_EQ(name_of(w.cid_font, "Subtype"), "CIDFontType0");
  EXPECT_TRUE(w.descriptor.get("FontFamily") && w.descriptor.get("FontFamily")->as_string());
  const HbFont sub(w.program);
  const auto widths = widths_of(w.cid_font);
  for (const char32_t c : std::u32string(U"AZaz09€Жжλω")) {
    const std::uint32_t g = full.glyph(c);
    SCOPED_TRACE(static_cast<std::uint32_t>(c));
    EXPECT_EQ(sub.glyph(c), g);
    EXPECT_TRUE(sub.has_ink(g));
    EXPECT_TRUE(widths.contains(g));
  }
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(full.face, unicodes);
  std::set<std::uint32_t> mapped;
  // Starting from the invalid value makes hb_set_next give the first member. Several characters
  // can share a glyph, so the ids go into a set and the glyphs are counted, not the characters.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &c);) mapped.insert(full.glyph(c));
  hb_set_destroy(unicodes);
  // Glyph 0 stands for a missing character, so it is left out of the count of glyphs that should
  // have a width.
  mapped.erase(0);
  EXPECT_EQ(widths.size(), mapped.size());
}

// The module's own reader finds in the written fonts what the writers
// meant: the codes of a text (the inverse of the ToUnicode map, which text
// editing writes new text with), the text of codes, and the widths.
TEST(EmbeddedFontsReadBack, EncodeDecodeAndMeasureAsWritten) {
  const HbFont full(inter());
  const std::string text = "Привет, λόγος €1";
  cos::Document doc = cos::Document::create();
  cos::Dictionary fonts;
  auto whole = embed_subset_for_text(doc, fonts, inter(), "Inter");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  // This gets the dictionary that already holds the whole font and returns its own copy with the
  // new entry, so the loop below pairs each name with the dictionary it was written to.
  auto added = embed_for_added_text(doc, fonts, inter(), text);
  ASSERT_TRUE(added.has_value()) << added.error();
  for (const auto& [name, dict] : {std::pair{*whole, fonts}, std::pair{added->resource_name, added->fonts}}) {
    SCOPED_TRACE(name);
    const PdfFont font = pdf::load_font(doc, dict_at(doc, dict.get(name)));
    const auto codes = PdfFont::encode_text(font, text);
    ASSERT_TRUE(codes.has_value());
    cos::Bytes expected;
    cos::for_each_code_point(text, [&](char32_t c) {
      const std::uint32_t g = full.glyph(c);
      // Codes are glyph ids of two bytes, high byte first, as Identity-H reads them: glyph 0x0123
      // becomes 01 23.
      expected.push_back(static_cast<std::uint8_t>(g >> 8));
      expected.push_back(static_cast<std::uint8_t>(g));
    });
    EXPECT_EQ(*codes, expected);
    EXPECT_EQ(PdfFont::decode_text(font, *codes), text);
    const std::uint32_t g = full.glyph(U'λ');
    // The reader gives the width in ems from the rounded /W entry, so the expected value is
    // rounded to thousandths in the same way.
    EXPECT_DOUBLE_EQ(PdfFont::code_width(font, g),
                     std::llround(hb_font_get_glyph_h_advance(full.font, g) * 1000.0 / full.upem()) / 1000.0);
  }
}

}  // namespace
}  // namespace vexa::fonts
