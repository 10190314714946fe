// A one-page document whose lines are drawn with embedded fonts for new
// text (Inter's CFF outlines for Latin, Cyrillic and Greek, a TrueType face
// for Thai, and Inter embedded whole for any text), checked with the tools
// people read PDF with: qpdf accepts the file, pdffonts lists every font as
// embedded and subset with a ToUnicode map, pdftotext gives the lines back,
// and mutool draws every glyph as FreeType draws it from the font program.
// Each check is skipped when its tool is not installed.
#include <fmt/format.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <hb.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "cos/utf8.hpp"
#include "fonts/builtin_faces.hpp"
#include "fonts/embed.hpp"
#include "fonts/shaping.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::fonts {
namespace {

using Program = std::span<const std::uint8_t>;

constexpr double kPageWidth = 612, kPageHeight = 400;
constexpr double kFontSize = 20;
constexpr int kDpi = 144;
constexpr double kScale = kDpi / 72.0;

// A glyph placed on the page: its code (= glyph id) and its origin in points.
struct Placed {
  std::uint32_t glyph = 0;
  double x = 0, y = 0;
};

// One line of the page: the text it must extract as, the font resource and
// program, and the glyphs drawn.
struct Line {
  std::string text;
  std::string resource;
  Program program;
  std::vector<Placed> glyphs;
  bool one_string = true;  // one Tj (advances from /W) rather than a Tm per glyph
};

Program face(std::string_view family) {
  const auto f = builtin_face(family, "Regular");
  return f ? f->program : Program{};
}

// A line of unshaped text through embed_for_added_text, its glyphs advanced
// by the widths the font reports.
std::optional<Line> added_line(cos::Document& doc, cos::Dictionary& fonts, Program program, std::string text,
                               double y) {
  auto added = embed_for_added_text(doc, fonts, program, text);
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  if (!added) return std::nullopt;
  fonts = added->fonts;
  Line line{std::move(text), added->resource_name, program, {}};
  double x = 40;
  for (const AddedChar& c : added->chars) {
    line.glyphs.push_back({c.code, x, y});
    x += c.advance * kFontSize;
  }
  return line;
}

// A line shaped by HarfBuzz and written with write_cid_font: each glyph
// placed where the shaper puts it (one Tm each), the first glyph of every
// cluster standing for the cluster's characters.
std::optional<Line> shaped_line(cos::Document& doc, cos::Dictionary& fonts, Program program, std::string text,
                                double y) {
  auto shaped = shape_text(program, text);
  EXPECT_TRUE(shaped.has_value()) << (shaped ? "" : shaped.error());
  if (!shaped) return std::nullopt;
  std::vector<std::uint32_t> starts;
  for (const ShapedGlyph& g : shaped->glyphs) starts.push_back(g.cluster);
  std::ranges::sort(starts);
  std::vector<UsedGlyph> used;
  std::vector<bool> given(text.size() + 1, false);
  Line line{std::move(text), "", program, {}, false};
  double x = 40;
  for (const ShapedGlyph& g : shaped->glyphs) {
    const auto next = std::ranges::upper_bound(starts, g.cluster);
    const std::size_t end = next == starts.end() ? line.text.size() : *next;
    std::string cluster;
    if (!given[g.cluster]) cluster = line.text.substr(g.cluster, end - g.cluster);
    given[g.cluster] = true;
    used.push_back({g.glyph, cluster});
    line.glyphs.push_back({g.glyph, x + g.x_offset * kFontSize, y + g.y_offset * kFontSize});
    x += g.x_advance * kFontSize;
  }
  auto name = write_cid_font(doc, fonts, program, "", used);
  EXPECT_TRUE(name.has_value()) << (name ? "" : name.error());
  if (!name) return std::nullopt;
  line.resource = *name;
  return line;
}

// The page: every line in its font at kFontSize.
std::string content_of(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& line : lines) {
    out += fmt::format("BT /{} {} Tf\n", line.resource, kFontSize);
    if (line.one_string && !line.glyphs.empty()) {
      out += fmt::format("1 0 0 1 {} {} Tm <", line.glyphs.front().x, line.glyphs.front().y);
      for (const Placed& g : line.glyphs) out += fmt::format("{:04X}", g.glyph);
      out += "> Tj\n";
    } else {
      for (const Placed& g : line.glyphs)
        out += fmt::format("1 0 0 1 {:.3f} {:.3f} Tm <{:04X}> Tj\n", g.x, g.y, g.glyph);
    }
    out += "ET\n";
  }
  return out;
}

cos::Bytes save_page(cos::Document& doc, const cos::Dictionary& fonts, const std::vector<Line>& lines) {
  cos::Dictionary resources;
  resources.set("Font", cos::Object::dictionary(fonts));
  const std::string content = content_of(lines);
  const cos::ObjectId contents =
      doc.add_object(cos::Object::stream(cos::Stream::flate({}, cos::as_bytes(content))));
  const cos::ObjectId pages_id = *doc.trailer.get_reference("Root").and_then([&](cos::ObjectId root) {
    return doc.get_object(root.number, root.generation)->as_dictionary()->get_reference("Pages");
  });
  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Parent", cos::Object::reference(pages_id));
  page.set("MediaBox", cos::Object::array({cos::Object::integer(0), cos::Object::integer(0),
                                           cos::Object::integer(static_cast<std::int64_t>(kPageWidth)),
                                           cos::Object::integer(static_cast<std::int64_t>(kPageHeight))}));
  page.set("Resources", cos::Object::dictionary(std::move(resources)));
  page.set("Contents", cos::Object::reference(contents));
  const cos::ObjectId page_id = doc.add_dictionary(std::move(page));
  cos::Object pages = doc.get_object(pages_id.number, pages_id.generation)->clone();
  pages.as_dictionary()->set("Kids", cos::Object::array({cos::Object::reference(page_id)}));
  pages.as_dictionary()->set("Count", cos::Object::integer(1));
  doc.set_object(pages_id.number, pages_id.generation, std::move(pages));
  auto saved = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(saved.has_value());
  return saved ? *saved : cos::Bytes{};
}

using testing::have_tool;
const auto run = &testing::run_command;

// The document, written once for all the tool checks.
class EmbeddedFontDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::filesystem::temp_directory_path() / fmt::format("vexa-embed-test-{}", ::getpid());
    std::filesystem::create_directories(folder_);
    pdf_ = folder_ / "fonts.pdf";
    cos::Document doc = cos::Document::create();
    cos::Dictionary fonts;
    lines_ = new std::vector<Line>;
    const Program inter = face("Inter");
    if (auto l = added_line(doc, fonts, inter, "Hello, Wörld — Grüße, ½ € fi", 340)) lines_->push_back(*l);
    if (auto l = added_line(doc, fonts, inter, "Привет, мир! Γειά σου, κόσμε!", 290)) lines_->push_back(*l);
    if (auto l = added_line(doc, fonts, face("Noto Sans Thai"), "กขคงจฉชซ", 240)) lines_->push_back(*l);
    // Inter embedded with its whole character map, drawn by its glyph ids.
    auto full = embed_subset_for_text(doc, fonts, inter, "Inter");
    EXPECT_TRUE(full.has_value()) << (full ? "" : full.error());
    if (full) {
      hb_blob_t* blob =
          hb_blob_create(reinterpret_cast<const char*>(inter.data()), static_cast<unsigned>(inter.size()),
                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* hb_face = hb_face_create(blob, 0);
      hb_font_t* font = hb_font_create(hb_face);
      Line line{"Ωmega Ѯ ŋ ß ∑ → ©", *full, inter, {}};
      double x = 40;
      cos::for_each_code_point(line.text, [&](char32_t c) {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(font, c, &g);
        line.glyphs.push_back({g, x, 190});
        x += std::llround(hb_font_get_glyph_h_advance(font, g) * 1000.0 / hb_face_get_upem(hb_face)) /
             1000.0 * kFontSize;
      });
      hb_font_destroy(font);
      hb_face_destroy(hb_face);
      hb_blob_destroy(blob);
      lines_->push_back(std::move(line));
    }
    if (auto l = shaped_line(doc, fonts, face("Noto Sans Arabic"), "مرحبا بالعالم", 140))
      lines_->push_back(*l);
    if (auto l = shaped_line(doc, fonts, face("Noto Sans Hebrew"), "שלום עולם", 90)) lines_->push_back(*l);
    const cos::Bytes bytes = save_page(doc, fonts, *lines_);
    std::ofstream(pdf_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    delete lines_;
    lines_ = nullptr;
  }

  static inline std::filesystem::path folder_, pdf_;
  static inline std::vector<Line>* lines_ = nullptr;
};

TEST_F(EmbeddedFontDocument, PassesQpdfCheck) {
  if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto [status, out] = run(fmt::format("qpdf --check '{}' 2>&1", pdf_.string()));
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

TEST_F(EmbeddedFontDocument, ListsEveryFontAsEmbeddedSubsetWithToUnicode) {
  if (!have_tool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const auto [status, out] = run(fmt::format("pdffonts '{}' 2>&1", pdf_.string()));
  ASSERT_EQ(status, 0) << out;
  // name, type, encoding, emb, sub, uni, object number, generation
  const std::regex row(R"(^([A-Z]{6})\+(\S+)\s+(.+?)\s+Identity-H\s+(\S+)\s+(\S+)\s+(\S+)\s+\d+\s+\d+\s*$)");
  std::istringstream lines(out);
  std::string text;
  std::vector<std::pair<std::string, std::string>> fonts;  // name, type
  while (std::getline(lines, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, row)) continue;
    EXPECT_EQ(m[4], "yes") << text;
    EXPECT_EQ(m[5], "yes") << text;
    EXPECT_EQ(m[6], "yes") << text;
    fonts.emplace_back(m[2], m[3]);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Inter-Regular", "CID Type 0C (OT)"},      {"Inter-Regular", "CID Type 0C (OT)"},
      {"NotoSansThai-Regular", "CID TrueType"},   {"Inter-Regular", "CID Type 0C (OT)"},
      {"NotoSansArabic-Regular", "CID TrueType"}, {"NotoSansHebrew-Regular", "CID TrueType"},
  };
  EXPECT_EQ(fonts, expected) << out;
}

TEST_F(EmbeddedFontDocument, ExtractsAsTheTextWritten) {
  if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto [status, out] = run(fmt::format("pdftotext -enc UTF-8 '{}' - 2>&1", pdf_.string()));
  ASSERT_EQ(status, 0) << out;
  std::vector<std::string> got;
  std::istringstream lines(out);
  std::string text;
  while (std::getline(lines, text)) {
    text.erase(std::remove(text.begin(), text.end(), '\f'), text.end());
    // pdftotext marks a right-to-left line with an embedding (U+202B ...
    // U+202C) around its characters in logical order.
    for (const std::string_view mark : {"\u202B", "\u202C"}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.erase(at, mark.size());
    }
    if (!text.empty()) got.push_back(text);
  }
  std::vector<std::string> expected;
  for (const Line& line : *lines_) expected.push_back(line.text);
  EXPECT_EQ(got, expected) << out;
}

// A greyscale raster.
struct Gray {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 255
                                                       : pixels[static_cast<std::size_t>(y) * width + x];
  }
};

std::optional<Gray> read_pgm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Gray g;
  int max = 0;
  in >> magic >> g.width >> g.height >> max;
  in.get();
  if (magic != "P5" || max != 255 || g.width <= 0 || g.height <= 0) return std::nullopt;
  g.pixels.resize(static_cast<std::size_t>(g.width) * g.height);
  in.read(reinterpret_cast<char*>(g.pixels.data()), static_cast<std::streamsize>(g.pixels.size()));
  if (!in) return std::nullopt;
  return g;
}

// Each glyph of every line drawn by FreeType from the font program: a
// coverage raster of the page's size, and the pixel box of every glyph.
struct Reference {
  Gray coverage;
  struct GlyphBox {
    std::size_t line, index;
    int x0, y0, x1, y1;
  };
  std::vector<GlyphBox> boxes;
};

Reference freetype_render(const std::vector<Line>& lines, int width, int height) {
  Reference ref;
  ref.coverage = Gray{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 0)};
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return ref;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    FT_Face ft = nullptr;
    const Line& line = lines[l];
    if (FT_New_Memory_Face(library, line.program.data(), static_cast<FT_Long>(line.program.size()), 0, &ft) !=
        0)
      continue;
    FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(kFontSize * kScale * 64)), 72, 72);
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
      const Placed& g = line.glyphs[i];
      if (g.glyph == 0) continue;
      const double ox = g.x * kScale, oy = g.y * kScale;  // y from the bottom
      const double ix = std::floor(ox), iy = std::floor(oy);
      FT_Vector delta{std::lround((ox - ix) * 64), std::lround((oy - iy) * 64)};
      FT_Set_Transform(ft, nullptr, &delta);
      if (FT_Load_Glyph(ft, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
      const FT_Bitmap& bm = ft->glyph->bitmap;
      if (bm.width == 0 || bm.rows == 0) continue;
      const int left = static_cast<int>(ix) + ft->glyph->bitmap_left;
      const int top = height - (static_cast<int>(iy) + ft->glyph->bitmap_top);
      for (unsigned r = 0; r < bm.rows; ++r) {
        for (unsigned c = 0; c < bm.width; ++c) {
          const int x = left + static_cast<int>(c), y = top + static_cast<int>(r);
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          auto& px = ref.coverage.pixels[static_cast<std::size_t>(y) * width + x];
          px = std::max(px, bm.buffer[r * static_cast<unsigned>(bm.pitch) + c]);
        }
      }
      ref.boxes.push_back(
          {l, i, left, top, left + static_cast<int>(bm.width), top + static_cast<int>(bm.rows)});
    }
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
  return ref;
}

TEST_F(EmbeddedFontDocument, RendersEveryGlyphAsTheFontProgramDrawsIt) {
  if (!have_tool("mutool")) GTEST_SKIP() << "mutool is not installed";
  const auto pgm = folder_ / "page.pgm";
  const auto [status, out] =
      run(fmt::format("mutool draw -q -r {} -c gray -o '{}' '{}' 1 2>&1", kDpi, pgm.string(), pdf_.string()));
  ASSERT_EQ(status, 0) << out;
  const auto page = read_pgm(pgm);
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->width, static_cast<int>(std::lround(kPageWidth * kScale)));
  const Reference ref = freetype_render(*lines_, page->width, page->height);
  std::size_t drawn_glyphs = 0;
  for (const Line& line : *lines_) {
    drawn_glyphs += line.glyphs.size() - static_cast<std::size_t>(std::ranges::count(line.text, ' '));
  }
  EXPECT_EQ(ref.boxes.size(), drawn_glyphs) << "every glyph but the spaces has ink";
  // Within each glyph's box, the pixels mutool inks are the ones FreeType
  // inks (a missing glyph, a wrong one or a misplaced one overlaps little).
  constexpr double kMinOverlap = 0.7;
  for (const auto& box : ref.boxes) {
    std::size_t both = 0, either = 0;
    for (int y = box.y0 - 1; y <= box.y1; ++y) {
      for (int x = box.x0 - 1; x <= box.x1; ++x) {
        const bool want =
            ref.coverage.at(x, y) >= 128 && x >= 0 && y >= 0 && x < page->width && y < page->height;
        const bool got = page->at(x, y) < 128;
        both += want && got;
        either += want || got;
      }
    }
    const double overlap = either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
    EXPECT_GE(overlap, kMinOverlap) << "line " << box.line << " (" << (*lines_)[box.line].text << "), glyph "
                                    << box.index;
  }
}

}  // namespace
}  // namespace vexa::fonts
