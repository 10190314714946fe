/*
 * Checks the functions that read a font program's raw bytes: character coverage, text width,
 * family name, embedding permission and licence. Inputs are built-in faces, or copies of them
 * patched in place through a few big-endian helpers that find a table's directory record and
 * overwrite its bytes. Expected glyph numbers and widths come from HarfBuzz, so the readers are
 * not measured against themselves. The error cases compare whole messages, so rewording one breaks
 * a test here. The last test feeds cut and scrambled copies to the readers and mostly ignores what
 * they answer.
 */
#include "fonts/program.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fonts/builtin_faces.hpp"
#include "fonts/plan.hpp"
#include "fonts/shaping.hpp"

namespace vexa::fonts {
namespace {

// An unknown face records a test failure and yields an empty program, so the calling test runs on
// and reports its own mismatches as well.
FontProgram face(std::string_view family, std::string_view style = "Regular") {
  const auto found = builtin_face(family, style);
  EXPECT_TRUE(found.has_value()) << family;
  return found ? found->program : FontProgram{};
}

// Ten bytes, shorter than the 12-byte header that opens a TrueType or OpenType file, so there is
// not even a table count to read in full.
const std::vector<std::uint8_t> kGarbage = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};

// Font files store numbers with the high byte first: the bytes 0x01 0x02 read as 0x0102. There is
// no bounds check, so `at + 1` must lie inside the vector.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// The high half is widened to unsigned 32 bits before the shift; left as a 16-bit value it would
// be promoted to signed int, and 0x8000 or more would reach the sign bit.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{u16(b, at)} << 16) | u16(b, at + 2);
}
// The directory record of a table in a copy of a program.
std::size_t table_record(const std::vector<std::uint8_t>& b, std::string_view tag) {
  // The table count is at byte 4, the header takes 12 bytes and a record takes 16, so the third
  // record starts at 12 + 2 * 16 = 44. Four bytes of the tag are compared, so shorter names need
  // their padding, as in "CFF ".
  for (std::size_t i = 0; i < u16(b, 4); ++i)
    if (std::memcmp(b.data() + 12 + i * 16, tag.data(), 4) == 0) return 12 + i * 16;
  ADD_FAILURE() << "no table " << tag;
  // Zero can't be mistaken for a record's position, since the first record starts at 12.
  return 0;
}
std::vector<std::uint8_t> copy_of(FontProgram program) { return {program.begin(), program.end()}; }
std::vector<std::uint8_t> with_table_renamed(FontProgram program, std::string_view from,
                                             std::string_view to) {
  // Just the four tag bytes in the directory change. The table's data, offset and length stay, so
  // a reader that looks for the old tag finds nothing, while one that looks for the new tag finds
  // the old table's data.
  auto bytes = copy_of(program);
  std::memcpy(bytes.data() + table_record(bytes, from), to.data(), 4);
  return bytes;
}
std::vector<std::uint8_t> with_fs_type(FontProgram program, std::uint16_t fs_type) {
  auto bytes = copy_of(program);
  // A directory record holds tag, checksum, offset and length, four bytes each, so the table's
  // position is at record + 8. Within the OS/2 table the embedding permissions are the two bytes
  // at offset 8.
  const auto offset = u32(bytes, table_record(bytes, "OS/2") + 8);
  bytes[offset + 8] = static_cast<std::uint8_t>(fs_type >> 8);
  bytes[offset + 9] = static_cast<std::uint8_t>(fs_type);
  return bytes;
}

// The inverse of u16. It overwrites bytes that must already exist and doesn't grow the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v >> 16));
  put16(b, at + 2, static_cast<std::uint16_t>(v));
}

// A copy of a program whose only character map is a Windows symbol map
// (3, 0) that maps the one code U+F000 + `code` to `glyph`, the way symbol
// fonts put their glyphs in the private use area.
std::vector<std::uint8_t> with_symbol_map(FontProgram program, std::uint8_t code, std::uint16_t glyph) {
  auto bytes = copy_of(program);
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  // The new table goes at the end, on a four-byte boundary, so no other table moves and their
  // offsets stay right. The old character map's bytes remain in the file, but the directory no
  // longer points to them.
  const auto offset = bytes.size();
  // 44 bytes are 4 of header, 8 for one encoding record and 32 of subtable. Fields not written
  // below rely on the zero fill: version, language, range shift, the pad and both range offsets. A
  // range offset of zero means the glyph is found by adding the delta alone.
  std::vector<std::uint8_t> cmap(44, 0);
  put16(cmap, 2, 1);    // one encoding record
  put16(cmap, 4, 3);    // Windows
  put16(cmap, 6, 0);    // symbol
  put32(cmap, 8, 12);   // subtable offset
  put16(cmap, 12, 4);   // format 4
  put16(cmap, 14, 32);  // length
  // The field holds twice the number of segments, hence 4 for two.
  put16(cmap, 18, 4);   // two segments
  put16(cmap, 20, 4);   // search range
  put16(cmap, 22, 1);   // entry selector
  const std::uint16_t first = 0xF000 + code;
  put16(cmap, 26, first);  // end codes
  // Format 4 needs a last segment that ends at 0xFFFF. Its delta of 1 wraps 0xFFFF to 0, the
  // missing glyph.
  put16(cmap, 28, 0xFFFF);
  put16(cmap, 32, first);  // start codes (after the pad)
  put16(cmap, 34, 0xFFFF);
  // Deltas are added modulo 65536, so the negative difference wraps on purpose. For code 'A' and
  // glyph 50, first is 61505 and the delta is 50 - 61505 + 65536 = 4081; a reader adds 61505 +
  // 4081 = 65586, which wraps to 50.
  put16(cmap, 36, static_cast<std::uint16_t>(glyph - first));  // deltas
  put16(cmap, 38, 1);
  bytes.insert(bytes.end(), cmap.begin(), cmap.end());
  // The record is a position, not a pointer, and the directory sits before the appended bytes, so
  // it is still valid after the insert. Offset and length must both be replaced, as the new table
  // differs in place and size.
  const auto record = table_record(bytes, "cmap");
  put32(bytes, record + 8, static_cast<std::uint32_t>(offset));
  put32(bytes, record + 12, static_cast<std::uint32_t>(cmap.size()));
  return bytes;
}

TEST(Program, SymbolCharacterMaps) {
  // Shin's glyph, put under U+F041 in a symbol map: "A" finds it there.
  const auto hebrew = face("Noto Sans Hebrew");
  const auto shin = plan::glyph_for_char(hebrew, U'ש');
  ASSERT_TRUE(shin.has_value());
  // The symbol map needs a glyph number, which HarfBuzz looks up here. The blob borrows the
  // program's bytes without copying them, so they must outlive it.
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(hebrew.data()), static_cast<unsigned>(hebrew.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(hb);
  hb_codepoint_t glyph = 0;
  ASSERT_TRUE(hb_font_get_nominal_glyph(font, U'ש', &glyph));
  hb_font_destroy(font);
  hb_face_destroy(hb);
  hb_blob_destroy(blob);

  const auto symbol = with_symbol_map(hebrew, 'A', static_cast<std::uint16_t>(glyph));
  EXPECT_TRUE(covers_text(symbol, "A"));
  EXPECT_TRUE(covers_text(symbol, "\uF041"));
  EXPECT_FALSE(covers_text(symbol, "B"));
  EXPECT_FALSE(covers_text(symbol, "ש"));  // the Unicode map is gone
  // The answer is the missing character itself, not its position; the repeated "A" before it is
  // passed over.
  EXPECT_EQ(first_missing_char(symbol, "AAB"), U'B');
  const auto a = plan::glyph_for_char(symbol, U'A');
  ASSERT_TRUE(a.has_value());
  // The plan glyph reports the character that was asked for, not the private use code it was found
  // under.
  EXPECT_EQ(a->ch, U'A');
  EXPECT_EQ(a->contours, shin->contours);
  EXPECT_EQ(a->advance, shin->advance);
  EXPECT_FALSE(plan::glyph_for_char(symbol, U'B').has_value());
  // Only characters below U+0100 are looked for in the private use area:
  // U+0141 is not found at U+F041 by its low byte.
  EXPECT_FALSE(covers_text(symbol, "\u0141"));
}

TEST(Program, CoversText) {
  struct Case {
    const char* name;
    FontProgram program;
    std::string text;
    bool covered;
  };
  // Empty text is covered by a readable program but not by an unreadable one, so a true answer
  // also says that the program could be read.
  const Case cases[] = {
      {"Latin, Cyrillic and Greek in Inter", face("Inter"), "Hello Жизнь λόγος €", true},
      {"Hebrew is not in Inter", face("Inter"), "Hello שלום", false},
      {"Hebrew in the Hebrew face", face("Noto Sans Hebrew"), "שלום", true},
      {"a line feed has no glyph", face("Inter"), "a\nb", false},
      {"empty text", face("Inter"), "", true},
      {"malformed UTF-8 is a replacement character", face("Noto Sans Thai"), "\xff", false},
      {"not a font program", kGarbage, "a", false},
      {"empty program, empty text", {}, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(covers_text(c.program, c.text), c.covered) << c.name;
}

TEST(Program, FirstMissingChar) {
  struct Case {
    const char* name;
    FontProgram program;
    std::string text;
    std::optional<char32_t> missing;
  };
  // Line breaks are skipped here, whereas covers_text counts them as uncovered. So "\nxy" with an
  // unreadable program gives 'x', not the line feed.
  const Case cases[] = {
      {"all present, line breaks skipped", face("Inter"), "ab\r\ncd\n", std::nullopt},
      {"first missing of several", face("Inter"), "ab\nשלום", U'ש'},
      {"missing after a present one", face("Noto Sans Arabic"), "سa", U'a'},
      {"unreadable program: first character", kGarbage, "\nxy", U'x'},
      {"empty text", face("Inter"), "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(first_missing_char(c.program, c.text), c.missing) << c.name;
}

// Advances read independently through HarfBuzz's own table reader.
double harfbuzz_width(FontProgram program, std::u32string_view text, double size) {
  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(program.data()), static_cast<unsigned>(program.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  double units = 0;
  // Characters map to glyphs one by one and plain advances are summed, with no shaping or kerning.
  for (const char32_t ch : text) {
    hb_codepoint_t glyph = 0;
    EXPECT_TRUE(hb_font_get_nominal_glyph(font, ch, &glyph));
    units += hb_font_get_glyph_h_advance(font, glyph);
  }
  // A new HarfBuzz font is scaled to the face's units per em, so the advances are in font units. A
  // sum of 600 units at 1000 units per em and size 12 gives 7.2.
  const double width = units / hb_face_get_upem(face) * size;
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return width;
}

TEST(Program, TextWidth) {
  struct Case {
    std::string_view family;
    std::string text;
    std::u32string chars;
    double size;
  };
  // `text` and `chars` must spell the same string, in UTF-8 and UTF-32. "AV" and "Wo" are pairs
  // that fonts commonly kern, so a width with kerning applied would differ from the plain sum.
  const Case cases[] = {
      {"Inter", "AV Wo", U"AV Wo", 12},
      {"Inter", "Жλ", U"Жλ", 7.5},
      {"Noto Sans Hebrew", "שלום", U"שלום", 20},
      {"Noto Sans Thai", "ก", U"ก", 1},
  };
  for (const auto& c : cases) {
    const auto width = program_text_width(face(c.family), c.text, c.size);
    ASSERT_TRUE(width.has_value()) << c.text;
    EXPECT_NEAR(*width, harfbuzz_width(face(c.family), c.chars, c.size), 1e-9) << c.text;
  }
  EXPECT_EQ(program_text_width(face("Inter"), "", 12), 0.0);
  // One character without a glyph voids the whole width; no partial sum is returned.
  EXPECT_EQ(program_text_width(face("Inter"), "aשb", 12), std::nullopt);
  EXPECT_EQ(program_text_width(face("Inter"), "a\nb", 12), std::nullopt);
  EXPECT_EQ(program_text_width(kGarbage, "", 12), std::nullopt);
}

TEST(Program, FamilyName) {
  struct Case {
    std::string_view family, style;
    std::string name, without_spaces;
  };
  const Case cases[] = {
      {"Inter", "Regular", "Inter", "Inter"},
      // The typographic family, not the legacy one that names the weight.
      {"Inter", "SemiBold", "Inter", "Inter"},
      {"Noto Sans Arabic", "Regular", "Noto Sans Arabic", "NotoSansArabic"},
      {"Dancing Script", "Regular", "Dancing Script", "DancingScript"},
  };
  for (const auto& c : cases) {
    const auto name = family_name(face(c.family, c.style));
    ASSERT_TRUE(name.has_value()) << c.family;
    EXPECT_EQ(name->name, c.name);
    EXPECT_EQ(name->without_spaces, c.without_spaces);
  }
  EXPECT_EQ(family_name(kGarbage).error(), "the font has no family name");
  // A program whose name table can't be found has no family name either.
  const auto unnamed = with_table_renamed(face("Noto Sans Hebrew"), "name", "nam_");
  EXPECT_EQ(family_name(unnamed).error(), "the font has no family name");
}

TEST(Program, CheckEmbeddable) {
  for (const auto& f : builtin_faces())
    EXPECT_TRUE(check_embeddable(f.program).has_value()) << f.family << " " << f.style;

  const auto hebrew = face("Noto Sans Hebrew");
  auto collection = copy_of(hebrew);
  std::memcpy(collection.data(), "ttcf", 4);
  // 40 bytes hold the 12-byte header, one whole record and 12 bytes of the second, while the
  // header still gives the full table count.
  const auto truncated = std::vector<std::uint8_t>(hebrew.begin(), hebrew.begin() + 40);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> program;
    std::string message;
  };
  // Apart from the garbage, the cases make one change to a face that passes above, so the message
  // can be put down to that change. They lean on the built-in files themselves: Inter has CFF
  // outlines, the Hebrew face has glyf outlines, and its DSIG table reaches the last byte, so
  // dropping one byte is enough.
  const Case cases[] = {
      {"not a font", kGarbage, "the font is not a TrueType or OpenType font"},
      {"collection", collection,
       "the font file holds a collection of fonts; only a single font can be embedded"},
      {"directory past the end", truncated, "the font is not a TrueType or OpenType font"},
      {"variable", with_table_renamed(hebrew, "GSUB", "fvar"),
       "the font is a variable font; only static fonts can be embedded"},
      {"no metrics", with_table_renamed(hebrew, "hmtx", "hmtq"), "the font has no hmtx table"},
      {"no outlines", with_table_renamed(hebrew, "glyf", "glyq"),
       "the font has no glyph outlines (no glyf or CFF table)"},
      {"cut short", std::vector<std::uint8_t>(hebrew.begin(), hebrew.end() - 1),
       "the font is damaged: its DSIG table runs past the end of the file"},
      {"no CFF outlines", with_table_renamed(face("Inter"), "CFF ", "CFFX"),
       "the font has no glyph outlines (no glyf or CFF table)"},
      {"restricted licence", with_fs_type(hebrew, 0x0002),
       "the font's licence forbids embedding it (restricted licence)"},
      {"bitmaps only", with_fs_type(hebrew, 0x0200), "the font's licence allows embedding only its bitmaps"},
  };
  for (const auto& c : cases) {
    const auto result = check_embeddable(c.program);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
  }
  // Preview-and-print and editable permissions allow embedding.
  EXPECT_TRUE(check_embeddable(with_fs_type(hebrew, 0x0004)).has_value());
  EXPECT_TRUE(check_embeddable(with_fs_type(hebrew, 0x0008)).has_value());
}

TEST(Program, AssetPolicy) {
  // The result has the opposite sense to check_embeddable: no value means the font is accepted,
  // and a value is the reason for refusal.
  for (const auto& f : builtin_faces())
    EXPECT_EQ(asset_policy(f.program), std::nullopt) << f.family << " " << f.style;
  EXPECT_EQ(asset_policy(kGarbage), "the font is not a TrueType or OpenType font");
  EXPECT_EQ(asset_policy(with_table_renamed(face("Noto Sans Hebrew"), "name", "nam_")),
            "the font's name table declares no open font licence (SIL Open Font License, Apache License or "
            "Ubuntu Font Licence)");
}

TEST(Program, EmptyAssetTables) {
  // "Inter" is a built-in face and still gives nothing here, so these lookups don't fall back to
  // the built-in faces.
  for (const auto* name : {"Inter", "Inter Regular", "ABCDEF+Inter-Regular", "", "Helvetica"}) {
    EXPECT_TRUE(approved_font_assets(name).empty()) << name;
    EXPECT_TRUE(catalogue_faces(name).empty()) << name;
  }
}

TEST(Program, DamagedProgramsAreReadSafely) {
  // Cut and scrambled copies of a CFF and a TrueType program: every reader
  // answers without reading past the bytes (the sanitizer build checks),
  // and a cut program is never taken for an embeddable one.
  std::mt19937 random(14);
  // Both families draw from one generator with a fixed seed, so the damage is the same on each
  // run, but the second family's copies depend on how many numbers the first one drew.
  for (const auto family : {"Inter", "Noto Sans Hebrew"}) {
    const auto program = face(family);
    std::vector<std::vector<std::uint8_t>> damaged;
    // These seven cuts must be added first: the check at the end of the loop knows them by their
    // index, below 7.
    for (const std::size_t cut : {4, 12, 100, 300, 1000, 5000, 20000})
      damaged.emplace_back(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(cut));
    // The first 8 copies are hit at a start between 12 and 211, where the directory records begin;
    // the other 16 anywhere in the file.
    for (int i = 0; i < 24; ++i) {
      auto copy = copy_of(program);
      // Scramble a stretch of the table directory or of the tables.
      const std::size_t start = i < 8 ? 12 + random() % 200 : random() % copy.size();
      // The stretch is clipped at the end of the copy: a start 5 bytes before the end changes 5
      // bytes, not 16.
      for (std::size_t k = start; k < std::min(copy.size(), start + 16); ++k)
        copy[k] = static_cast<std::uint8_t>(random());
      damaged.push_back(std::move(copy));
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      const auto& bytes = damaged[i];
      SCOPED_TRACE(std::string(family) + " copy " + std::to_string(i));
      (void)covers_text(bytes, "Hello שלום");
      (void)first_missing_char(bytes, "Hello");
      (void)program_text_width(bytes, "Hello", 12);
      (void)family_name(bytes);
      (void)asset_policy(bytes);
      (void)shape_text(bytes, "Hello שלום");
      for (const char32_t ch : {U'H', U'o', U'ש', U'@'}) (void)plan::glyph_for_char(bytes, ch);
      const bool embeddable = check_embeddable(bytes).has_value();
      // Scrambled copies get no verdict, because the 16 bytes may fall where check_embeddable
      // doesn't look, such as inside a glyph's outline.
      if (i < 7) {
        EXPECT_FALSE(embeddable);
      }
    }
  }
}

}  // namespace
}  // namespace vexa::fonts
