// Pages whose first line is drawn in a chosen kind of font, and the outside
// tools that read edited pages back (text extraction, structure check,
// rendering), shared by the tests of line and paragraph edits (header only).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/embed.hpp"
#include "fonts/plan.hpp"
#include "fonts/program.hpp"
#include "fonts/subset.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit::edit_pages {

namespace objects = testing::objects;
using cos::Object;

constexpr double kSize = 18;

// ---- Fixture documents --------------------------------------------------------

// A page of 300 x 200 points whose first line (shown with `F1` at 18
// points) draws `shown` at y = 140, above a line of Helvetica and a blue box
// that no edit of the first line may touch.
inline std::string page_content(const std::string& font, const std::string& shown) {
  return fmt::format(
      "BT /{} {} Tf 1 0 0 1 40 140 Tm {} {} ET\n"
      "BT /F2 12 Tf 1 0 0 1 40 50 Tm (Unchanged text) Tj ET\n"
      "0 0 1 rg 200 15 60 30 re f\n",
      font, kSize, shown, shown.starts_with('[') ? "TJ" : "Tj");
}

inline cos::Document one_page(const std::string& content, const std::string& resources = "<< >>") {
  return objects::open(testing::one_page(content, "/MediaBox [0 0 300 200]", resources));
}

// Puts `fonts` (with Helvetica as F2) under the page's resources.
inline void set_page_fonts(cos::Document& doc, cos::Dictionary fonts) {
  fonts.set("F2", Object::dictionary(objects::parse_dict(
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")));
  cos::Object page = doc.get_object(3, 0)->clone();
  cos::Dictionary resources;
  resources.set("Font", Object::dictionary(std::move(fonts)));
  page.as_dictionary()->set("Resources", Object::dictionary(std::move(resources)));
  doc.set_object(3, 0, std::move(page));
}

inline cos::Object stream_ref(cos::Document& doc, std::string_view entries,
                              std::span<const std::uint8_t> data) {
  cos::Stream stream = cos::Stream::flate(objects::parse_dict(entries), data);
  return Object::reference(doc.add_object(Object::stream(std::move(stream))));
}

inline std::span<const std::uint8_t> face(std::string_view family) {
  const auto f = fonts::builtin_face(family, "Regular");
  EXPECT_TRUE(f.has_value()) << family;
  return f ? f->program : std::span<const std::uint8_t>{};
}

inline std::string hex_of(std::string_view bytes) {
  std::string out = "<";
  for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out + ">";
}

// A simple font embedding the subset of `program` that draws `chars`, with
// WinAnsiEncoding and widths for those characters only: every other code
// of FirstChar..LastChar has width 0, as subsets are written; or, with
// `full_widths`, codes 32 to 126 all with widths, as some writers do.
inline cos::Dictionary simple_subset(cos::Document& doc, std::span<const std::uint8_t> program,
                                     std::u32string chars, std::string_view subtype,
                                     std::string_view base_font, bool cff, bool full_widths = false) {
  auto ft = fonts::detail::FtFace::open(program);
  EXPECT_TRUE(ft.has_value());
  std::vector<std::uint32_t> glyphs;
  std::uint32_t first = 255, last = 0;
  for (char32_t c : chars) {
    glyphs.push_back(ft->glyph_index(c));
    first = std::min<std::uint32_t>(first, c);
    last = std::max<std::uint32_t>(last, c);
  }
  auto subset = fonts::subset_program(program, {glyphs, chars});
  EXPECT_TRUE(subset.has_value());
  if (full_widths) first = 32, last = 126;
  cos::Array widths(last - first + 1, Object::integer(full_widths ? 500 : 0));
  for (char32_t c : chars) {
    const auto glyph = fonts::plan::glyph_for_char(program, c);
    widths[c - first] = Object::real(glyph ? glyph->advance * 1000 : 0);
  }
  const auto file =
      cff ? stream_ref(doc, "<< /Subtype /OpenType >>", *subset) : stream_ref(doc, "<< >>", *subset);
  cos::Dictionary descriptor = objects::parse_dict(fmt::format(
      "<< /Type /FontDescriptor /FontName /{} /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 "
      "/Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 >>",
      base_font));
  descriptor.set(cff ? "FontFile3" : "FontFile2", file);
  cos::Dictionary font = objects::parse_dict(fmt::format(
      "<< /Type /Font /Subtype /{} /BaseFont /{} /Encoding /WinAnsiEncoding >>", subtype, base_font));
  font.set("FirstChar", Object::integer(first));
  font.set("LastChar", Object::integer(last));
  font.set("Widths", Object::array(std::move(widths)));
  font.set("FontDescriptor", Object::reference(doc.add_dictionary(std::move(descriptor))));
  return font;
}

// ---- A Type 1 subset --------------------------------------------------------

// A glyph of a made Type 1 program: a bar `width` wide (in 1/1000 em), its
// name at `code` of the program's own encoding.
struct Type1Glyph {
  std::string name;
  int code = 0;
  int width = 500;
};

// A number of a Type 1 charstring.
inline void charstring_number(std::string& out, int v) {
  if (v >= -107 && v <= 107) {
    out += static_cast<char>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    out += static_cast<char>(((v - 108) >> 8) + 247);
    out += static_cast<char>((v - 108) & 0xFF);
  } else {
    out += static_cast<char>(255);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  }
}

// The Type 1 encryption of `plain` with the key `r`, after `lead` bytes.
inline std::string type1_encrypt(std::string_view plain, std::uint16_t r, std::size_t lead) {
  std::string in(lead, 'x');
  in += plain;
  std::string out;
  for (const unsigned char p : in) {
    const auto c = static_cast<unsigned char>(p ^ (r >> 8));
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out += static_cast<char>(c);
  }
  return out;
}

// A Type 1 font program (cleartext, binary eexec part and the 512 zeros
// after it) of bar glyphs, and its FontFile stream with the three lengths.
inline cos::Object type1_font_file(cos::Document& doc, std::string_view font_name,
                                   const std::vector<Type1Glyph>& glyphs) {
  std::string clear = fmt::format(
      "%!PS-AdobeFont-1.0: {0} 001.000\n12 dict begin\n/FontName /{0} def\n/PaintType 0 def\n"
      "/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {{0 0 1000 700}} readonly "
      "def\n/Encoding 256 array\n0 1 255 {{1 index exch /.notdef put}} for\n",
      font_name);
  for (const auto& glyph : glyphs) clear += fmt::format("dup {} /{} put\n", glyph.code, glyph.name);
  clear += "readonly def\ncurrentdict end\ncurrentfile eexec\n";
  const auto charstring = [](const Type1Glyph& glyph) {
    std::string cs;
    for (const int v : {0, glyph.width}) charstring_number(cs, v);
    cs += '\x0D';  // hsbw
    if (glyph.name != "space" && glyph.name != ".notdef") {
      for (const int v : {glyph.width / 6, 0}) charstring_number(cs, v);
      cs += '\x15';  // rmoveto
      for (const int v : {glyph.width * 2 / 3, 0}) charstring_number(cs, v);
      cs += '\x05';  // rlineto
      for (const int v : {0, 600}) charstring_number(cs, v);
      cs += '\x05';
      for (const int v : {-(glyph.width * 2 / 3), 0}) charstring_number(cs, v);
      cs += '\x05';
      cs += '\x09';  // closepath
    }
    cs += '\x0E';  // endchar
    return type1_encrypt(cs, 4330, 4);
  };
  std::string priv =
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV 4 def\n"
      "/password 5839 def\n/MinFeature{16 16}def\n/BlueValues [] def\n/Subrs 1 array\ndup 0 ";
  const std::string subr = type1_encrypt("\x0B", 4330, 4);  // return
  priv += fmt::format("{} RD {} NP\nND\n", subr.size(), subr);
  priv += fmt::format("2 index /CharStrings {} dict dup begin\n", glyphs.size() + 1);
  std::vector<Type1Glyph> all = {{".notdef", 0, 0}};
  all.insert(all.end(), glyphs.begin(), glyphs.end());
  for (const auto& glyph : all) {
    const std::string cs = charstring(glyph);
    priv += fmt::format("/{} {} RD {} ND\n", glyph.name, cs.size(), cs);
  }
  priv +=
      "end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile "
      "closefile\n";
  const std::string encrypted = type1_encrypt(priv, 55665, 4);
  std::string zeros;
  for (int line = 0; line < 8; ++line) zeros += std::string(64, '0') + "\n";
  zeros += "cleartomark\n";
  const std::string program = clear + encrypted + zeros;
  return stream_ref(
      doc,
      fmt::format("<< /Length1 {} /Length2 {} /Length3 {} >>", clear.size(), encrypted.size(), zeros.size()),
      cos::as_bytes(std::string_view(program)));
}

// A page whose line `shown` is drawn in F1, a Type 1 subset of bars for
// the blank, f, i and t whose encoding names the fi ligature at code 12,
// with a width and read as "fi"; its program holds the ligature's glyph
// with `has_ligature` only.
inline cos::Document type1_subset_page(bool has_ligature, const std::string& shown) {
  cos::Document doc = one_page("");
  std::vector<Type1Glyph> glyphs = {{"space", 32, 250}, {"f", 102, 300}, {"i", 105, 200}, {"t", 116, 300}};
  if (has_ligature) glyphs.push_back({"fi", 12, 450});
  cos::Array widths(116 - 12 + 1, Object::integer(0));
  widths[0] = Object::integer(450);
  for (const auto& glyph : glyphs)
    widths[static_cast<std::size_t>(glyph.code - 12)] = Object::integer(glyph.width);
  cos::Dictionary descriptor = objects::parse_dict(
      "<< /Type /FontDescriptor /FontName /ABCDEF+Bars /Flags 4 /FontBBox [0 0 1000 700] /ItalicAngle 0 "
      "/Ascent 700 /Descent -200 /CapHeight 600 /StemV 80 >>");
  descriptor.set("FontFile", type1_font_file(doc, "ABCDEF+Bars", glyphs));
  cos::Dictionary font = objects::parse_dict(
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Bars /FirstChar 12 /LastChar 116 "
      "/Encoding << /Type /Encoding /Differences [12 /fi 32 /space 102 /f 105 /i 116 /t] >> >>");
  font.set("Widths", Object::array(std::move(widths)));
  font.set("FontDescriptor", Object::reference(doc.add_dictionary(std::move(descriptor))));
  // The ligature reads as its two letters, as TeX's maps give it.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Bars def "
      "1 begincodespacerange <00> <FF> endcodespacerange 5 beginbfchar <0C> <00660069> <20> <0020> "
      "<66> <0066> <69> <0069> <74> <0074> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  font.set("ToUnicode", stream_ref(doc, "<< >>", cos::as_bytes(cmap)));
  cos::Dictionary fonts;
  fonts.set("F1", Object::dictionary(std::move(font)));
  set_page_fonts(doc, std::move(fonts));
  cos::Object page = doc.get_object(3, 0)->clone();
  page.as_dictionary()->set("Contents", stream_ref(doc, "<< >>", cos::as_bytes(page_content("F1", shown))));
  doc.set_object(3, 0, std::move(page));
  return doc;
}

// The font kinds a line may be drawn in.
enum class Kind {
  Standard,
  TrueTypeSubset,
  CffSubset,
  CffSubsetFullWidths,
  // A subset without a blank whose words are set apart by displacements,
  // as TeX writes them: its encoding still has a code for the blank, with
  // width 0 and no glyph behind it.
  CffSubsetWithoutBlank,
  Type3,
  Cid,
  HebrewCid,
  ArabicCid,
  ThaiCid,
  // A Type 3 font whose glyphs stand for six Chinese characters through its
  // ToUnicode map.
  ChineseType3,
  // Times-Roman's "Read words", then on the same line three glyphs of a
  // composite font that embeds no program and has no ToUnicode map: they
  // give no text.
  Textless
};

struct Page {
  cos::Document doc;
  std::string line_text;
  // The font resource the line is drawn in.
  std::string resource = "F1";
};

// A page whose first line is drawn in a font of the kind.
inline Page make_page(Kind kind) {
  cos::Document doc = one_page("");
  cos::Dictionary fonts;
  std::string shown;
  std::string text;
  std::string resource = "F1";
  switch (kind) {
    case Kind::Standard:
      fonts.set("F1",
                Object::dictionary(objects::parse_dict(
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")));
      text = "Hello world";
      shown = "(Hello world)";
      break;
    case Kind::TrueTypeSubset:
      fonts.set("F1", Object::dictionary(simple_subset(doc, face("Noto Sans Arabic"), U"0123456789:",
                                                       "TrueType", "ABCDEF+NotoSansArabic-Regular", false)));
      text = "2024";
      shown = "(2024)";
      break;
    case Kind::CffSubset:
    case Kind::CffSubsetFullWidths:
      fonts.set("F1", Object::dictionary(simple_subset(doc, face("Inter"), U" Helowrd", "Type1",
                                                       "GHIJKL+Inter-Regular", true,
                                                       kind == Kind::CffSubsetFullWidths)));
      text = "Hello world";
      shown = "(Hello world)";
      break;
    case Kind::CffSubsetWithoutBlank: {
      auto font = simple_subset(doc, face("Inter"), U"Helowrd", "Type1", "MNOPQR+Inter-Regular", true);
      // Codes from the blank on, so that the blank has a width entry (0).
      cos::Array widths(72 - 32, Object::integer(0));
      for (auto& width : *font.get("Widths")->as_array()) widths.push_back(width);
      font.set("FirstChar", Object::integer(32));
      font.set("Widths", Object::array(std::move(widths)));
      fonts.set("F1", Object::dictionary(std::move(font)));
      text = "Hello world";
      shown = "[(Hello) -280 (world)]";
      break;
    }
    case Kind::Type3: {
      // a is a tall bar, b a short one.
      const std::string a = "600 0 0 0 500 700 d1 0 0 500 700 re f";
      const std::string b = "600 0 0 0 500 700 d1 0 0 500 300 re f";
      cos::Dictionary procs;
      procs.set("a", stream_ref(doc, "<< >>", cos::as_bytes(a)));
      procs.set("b", stream_ref(doc, "<< >>", cos::as_bytes(b)));
      cos::Dictionary font = objects::parse_dict(
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
          "/Widths [600 600] /Resources << >> >>");
      font.set("CharProcs", Object::dictionary(std::move(procs)));
      fonts.set("F1", Object::dictionary(std::move(font)));
      text = "ab";
      shown = "(ab)";
      break;
    }
    case Kind::ChineseType3: {
      // Codes a..f are the characters of "你好世界中文", each glyph a box of
      // its own height, a full em wide.
      cos::Dictionary procs;
      std::string names;
      for (int k = 0; k < 6; ++k) {
        const std::string glyph = fmt::format("1000 0 50 0 950 {0} d1 50 0 900 {0} re f", 300 + k * 100);
        procs.set(fmt::format("g{}", k), stream_ref(doc, "<< >>", cos::as_bytes(glyph)));
        names += fmt::format(" /g{}", k);
      }
      const std::string cmap =
          "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Chinese def "
          "1 begincodespacerange <00> <FF> endcodespacerange 6 beginbfchar <61> <4F60> <62> <597D> "
          "<63> <4E16> <64> <754C> <65> <4E2D> <66> <6587> endbfchar endcmap "
          "CMapName currentdict /CMap defineresource pop end end";
      cos::Dictionary font = objects::parse_dict(fmt::format(
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
          "/Encoding << /Type /Encoding /Differences [97{}] >> /FirstChar 97 /LastChar 102 "
          "/Widths [1000 1000 1000 1000 1000 1000] /Resources << >> >>",
          names));
      font.set("CharProcs", Object::dictionary(std::move(procs)));
      font.set("ToUnicode", stream_ref(doc, "<< >>", cos::as_bytes(cmap)));
      fonts.set("F1", Object::dictionary(std::move(font)));
      text = "你好世界";
      shown = "(abcd)";
      break;
    }
    case Kind::Textless:
      fonts.set("F1",
                Object::dictionary(objects::parse_dict(
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>")));
      fonts.set("F3", Object::dictionary(objects::parse_dict(
                          "<< /Type /Font /Subtype /Type0 /BaseFont /Unread /Encoding /Identity-H "
                          "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Unread "
                          "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                          "/FontDescriptor << /Type /FontDescriptor /FontName /Unread /Flags 32 >> >>] >>")));
      text = "Read words";
      shown = "(Read words ) Tj /F3 18 Tf <004100420043>";
      break;
    case Kind::Cid:
    case Kind::HebrewCid:
    case Kind::ArabicCid:
    case Kind::ThaiCid: {
      const bool hebrew = kind == Kind::HebrewCid;
      const bool arabic = kind == Kind::ArabicCid;
      const bool thai = kind == Kind::ThaiCid;
      // The Arabic line is drawn letter by letter in isolated forms: the
      // font has a code for every letter of the new text.
      text = hebrew ? "שלום עולם" : arabic ? "مرحبا بالعالم" : thai ? "สวัสดี" : "Hello world";
      auto added = fonts::embed_for_added_text(doc, fonts,
                                               face(hebrew   ? "Noto Sans Hebrew"
                                                    : arabic ? "Noto Sans Arabic"
                                                    : thai   ? "Noto Sans Thai"
                                                             : "Inter"),
                                               text);
      EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
      if (!added) break;
      fonts = added->fonts;
      resource = added->resource_name;
      std::string codes;
      for (const auto& c : added->chars) {
        codes += static_cast<char>(c.code >> 8);
        codes += static_cast<char>(c.code & 0xFF);
      }
      if (hebrew || arabic) {
        // Drawn left to right: the codes of the logical text reversed.
        std::string visual;
        for (std::size_t k = codes.size(); k >= 2; k -= 2) visual += codes.substr(k - 2, 2);
        codes = visual;
      }
      shown = hex_of(codes);
      break;
    }
  }
  set_page_fonts(doc, std::move(fonts));
  cos::Object page = doc.get_object(3, 0)->clone();
  const auto contents = stream_ref(doc, "<< >>", cos::as_bytes(page_content(resource, shown)));
  page.as_dictionary()->set("Contents", contents);
  doc.set_object(3, 0, std::move(page));
  return {std::move(doc), text, resource};
}

// ---- Outside tools ------------------------------------------------------------

using testing::have_tool;
using testing::run_command;
inline std::pair<int, std::string> run(const std::string& command) { return run_command(command); }

class TempFiles {
 public:
  TempFiles() {
    folder_ =
        std::filesystem::temp_directory_path() /
        fmt::format("vexa-text-edit-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
    std::filesystem::create_directories(folder_);
  }
  ~TempFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string write(const std::string& name, const cos::Document& doc) const {
    const auto path = folder_ / name;
    auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
    EXPECT_TRUE(bytes.has_value());
    std::ofstream out(path, std::ios::binary);
    if (bytes)
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return path.string();
  }
  std::filesystem::path path(const std::string& name) const { return folder_ / name; }

 private:
  std::filesystem::path folder_;
};

// The text pdftotext reads from the file, without the direction marks it
// puts around right-to-left lines.
inline std::string extracted_text(const std::string& pdf) {
  auto [status, out] = run(fmt::format("pdftotext -q -enc UTF-8 '{}' - 2>/dev/null", pdf));
  EXPECT_EQ(status, 0);
  std::string clean;
  cos::for_each_code_point(out, [&](char32_t c) {
    if (c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return;
    std::string utf8;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    clean += utf8;
  });
  return clean;
}

// The page drawn in grey at 72 dpi (one pixel a point), rows top first.
struct Grey {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

inline Grey rendered(const TempFiles& files, const std::string& pdf, const std::string& name) {
  const auto out = files.path(name).string();
  auto [status, text] = run(fmt::format("mutool draw -q -r 72 -c gray -o '{}' '{}' 1 2>&1", out, pdf));
  EXPECT_EQ(status, 0) << text;
  std::ifstream in(out, std::ios::binary);
  std::string magic;
  Grey grey;
  int max = 0;
  in >> magic >> grey.width >> grey.height >> max;
  in.get();
  EXPECT_EQ(magic, "P5");
  grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
  in.read(reinterpret_cast<char*>(grey.pixels.data()), static_cast<std::streamsize>(grey.pixels.size()));
  return grey;
}

// The page's /Contents bytes and resources as written, to compare a page
// before and after a refused edit.
inline std::string page_state(const cos::Document& doc) {
  const auto page = doc.resolve_dictionary(Object::reference(3, 0));
  if (!page) return "<no page>";
  std::string out = objects::written(*page);
  auto pieces = read_page_content_default(doc, *page_entry(doc, 0));
  if (pieces) {
    for (const auto& piece : *pieces) out += std::string(piece.data.begin(), piece.data.end());
  }
  return out;
}

inline std::vector<content::Operation> page_operations(const cos::Document& doc) {
  auto pieces = read_page_content_default(doc, *page_entry(doc, 0));
  EXPECT_TRUE(pieces.has_value());
  if (!pieces) return {};
  const auto joined = join_pieces(*pieces);
  return content::parse(joined.bytes, joined.ends).operations;
}

inline std::string resources_of(const cos::Document& doc) {
  const auto page = doc.resolve_dictionary(Object::reference(3, 0));
  return page ? objects::written(page->get("Resources")) : "<no page>";
}

}  // namespace vexa::edit::edit_pages
