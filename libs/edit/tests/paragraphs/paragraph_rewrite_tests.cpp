// Rewriting a paragraph: the new text replaces the old one in the page's
// content, set in the paragraph's own font when it draws every character,
// else in a standard font or the program's fallback fonts, laid out in lines
// with the paragraph's alignment; the page is checked with the tools people
// read PDF with (text extraction, font listing, structure check, rendering).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "content/content.hpp"
#include "edit/page_content.hpp"
#include "edit/fonts/page_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/marks/place.hpp"
#include "edit_pages.hpp"
#include "fonts/standard14.hpp"
#include "pdftotext_words.hpp"
#include "testing/object_fixture.hpp"
#include "testing/outside_tools.hpp"

namespace vexa::edit::text::rewrite {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)
namespace objects = vexa::testing::objects;
using cos::Object;

constexpr std::string_view kUnchanged = "Unchanged text";

// The paragraph of the page's first run and the page's runs.
struct Picked {
  std::vector<PageTextRun> runs;
  std::uint64_t index = 0;
  TextBlock block;
};

Picked pick_first(const cos::Document& doc) {
  Picked picked;
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  if (!runs) return picked;
  picked.runs = std::move(*runs);
  auto blocks = page_paragraphs(doc, 0);
  EXPECT_TRUE(blocks.has_value());
  if (!blocks) return picked;
  for (std::uint64_t i = 0; i < blocks->size(); ++i) {
    const auto& lines = (*blocks)[i].lines;
    if (std::find(lines.begin(), lines.end(), 0u) != lines.end()) {
      picked.index = i;
      picked.block = (*blocks)[i];
    }
  }
  return picked;
}

std::expected<std::optional<std::string>, Error> rewrite_first(cos::Document& doc,
                                                               std::optional<std::string_view> text,
                                                               const ParagraphEdit& request = {}) {
  Picked picked = pick_first(doc);
  return rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, request);
}

// The page's runs other than the untouched line below the paragraph.
std::vector<PageTextRun> new_runs(const cos::Document& doc) {
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  std::vector<PageTextRun> out;
  if (!runs) return out;
  for (auto& run : *runs) {
    if (run.text != kUnchanged) out.push_back(std::move(run));
  }
  return out;
}

content::Rect union_of(const std::vector<PageTextRun>& runs) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  content::Rect box = {kInf, kInf, -kInf, -kInf};
  for (const auto& run : runs) {
    box = {std::min(box[0], run.bbox[0]), std::min(box[1], run.bbox[1]), std::max(box[2], run.bbox[2]),
           std::max(box[3], run.bbox[3])};
  }
  return box;
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// pdffonts' rows, the header left out.
std::set<std::string> font_rows(const std::string& pdf) {
  auto [status, out] = run(fmt::format("pdffonts '{}' 2>&1", pdf));
  EXPECT_EQ(status, 0) << out;
  std::set<std::string> rows;
  std::istringstream in(out);
  std::string line;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k >= 2 && !line.empty()) rows.insert(line);
  }
  return rows;
}

// A font row's emb column and whether the font is an object of its own,
// counted from the right (the name may hold blanks): ... emb sub uni, then
// the object number and generation, or "[none]" for a font written inside
// the resources (pdffonts then cannot tell whether it has a ToUnicode map).
struct FontRow {
  std::string embedded;
  std::string unicode;
  bool direct = false;
};

FontRow font_row(const std::string& row) {
  const auto words = words_of(row);
  if (words.size() < 6) return {"?", "?", false};
  const bool direct = words.back() == "[none]";
  const std::size_t uni = words.size() - (direct ? 2 : 3);
  return {words[uni - 2], words[uni], direct};
}

// Whether every font of the page's resources that `before` did not have,
// other than the standard fonts, carries a ToUnicode map.
void expect_new_fonts_map_to_unicode(const cos::Document& doc, const cos::Dictionary& before) {
  auto entry = page_entry(doc, 0);
  ASSERT_TRUE(entry);
  const auto resources = doc.resolve_dictionary(*entry->dictionary.get("Resources"));
  ASSERT_TRUE(resources);
  const auto fonts = doc.resolve_dictionary(*resources->get("Font"));
  ASSERT_TRUE(fonts);
  for (const auto& item : fonts->entries()) {
    if (before.get(item.key)) continue;
    const auto font = doc.resolve_dictionary(item.value);
    ASSERT_TRUE(font) << item.key;
    const auto* subtype = font->get("Subtype");
    if (subtype && subtype->as_name() && *subtype->as_name() == "Type1" && !font->get("FontDescriptor"))
      continue;
    EXPECT_TRUE(font->get("ToUnicode")) << item.key;
  }
}

cos::Dictionary first_page_fonts(const cos::Document& doc) {
  auto entry = page_entry(doc, 0);
  if (!entry) return {};
  const auto* value = entry->dictionary.get("Resources");
  const auto resources = value ? doc.resolve_dictionary(*value) : std::nullopt;
  const auto* fonts = resources ? resources->get("Font") : nullptr;
  return fonts ? doc.resolve_dictionary(*fonts).value_or(cos::Dictionary{}) : cos::Dictionary{};
}

bool standard_font_row(const std::string& row) {
  static const std::set<std::string> standard = {
      "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
      "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
      "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};
  const auto words = words_of(row);
  return !words.empty() && standard.contains(words.front());
}

// A request that colours bytes [start, end) of the new text red.
ParagraphEdit coloured(std::uint64_t start, std::uint64_t end) {
  ParagraphEdit request;
  request.ranges = {StyleRange{.start = start, .end = end, .color = std::array<double, 3>{1, 0, 0}}};
  return request;
}

// A request for a standard font family.
ParagraphEdit in_font(FontFamily family) {
  ParagraphEdit request;
  request.font = FontStyle{.family = family};
  return request;
}

// ---- Rewriting paragraphs in every kind of font and script ------------------------

TEST(ParagraphRewrite, RewritesParagraphsInEveryKindOfFontAndScript) {
  const struct {
    const char* label;
    Kind kind;
    std::string text;
    std::optional<std::string> font_name;
    // Lines the new text takes at least.
    std::size_t lines;
    // A face loaded onto the page first and asked for as the paragraph's
    // font (the styled rewrite then shapes the text with it).
    std::string loaded_face = "";
    // Ranges that send the text down the styled rewrite.
    std::vector<StyleRange> ranges = {};
    // The width asked for: room for a long text in a few rows above the
    // line below (without one the text wraps inside the old row's box).
    std::optional<double> width = std::nullopt;
  } cases[] = {
      {"Latin in a standard font, wrapped", Kind::Standard,
       "Grüße from the quick brown fox jumping over the lazy dog", std::nullopt, 2, "", {}, 220},
      // The comma stays in the paragraph's font; the letters it lacks are
      // drawn with the fallback face.
      {"Cyrillic a standard font lacks", Kind::Standard, "Привет мир, это новый абзац", "Inter", 2},
      {"Greek a standard font lacks", Kind::Standard, "Καλημέρα κόσμε, νέο κείμενο", "Inter", 2},
      {"TrueType subset has the digits", Kind::TrueTypeSubset, "12:30 45:60 78:90 10:20 30:40 50:60",
       std::nullopt, 2, "", {}, 220},
      {"TrueType subset lacks letters", Kind::TrueTypeSubset, "Total 12", "Helvetica", 1},
      {"CFF subset has the letters", Kind::CffSubset, "Hello world old red rod led wed owl roll Hello world",
       std::nullopt, 2, "", {}, 220},
      {"CFF subset without a blank keeps the words apart", Kind::CffSubsetWithoutBlank,
       "Hello world old red rod led", std::nullopt, 2},
      {"CFF subset without a blank, styled", Kind::CffSubsetWithoutBlank, "Hello world old red rod led",
       std::nullopt, 2, "", coloured(0, 5).ranges},
      {"Type 3 font has a and b", Kind::Type3, "baab", std::nullopt, 1},
      {"Type 3 font lacks c", Kind::Type3, "cab", "Helvetica", 1},
      {"CID font with Identity-H has the glyphs", Kind::Cid, "Hold old world", std::nullopt, 1},
      {"CID font lacks y", Kind::Cid, "Hey there", "Helvetica", 1},
      {"Hebrew in the paragraph's own font", Kind::HebrewCid, "עולם שלום", std::nullopt, 1},
      {"Chinese breaks between characters", Kind::ChineseType3, "你好世界中文你好世界中文你好世界中文",
       std::nullopt, 2},
      {"Thai shaped with a loaded face", Kind::Standard, "สวัสดีชาวโลก", std::nullopt, 1, "Noto Sans Thai"},
      {"Arabic replacing a Latin paragraph", Kind::Standard, "مرحبا بالعالم", "Noto Sans Arabic Type3", 1},
      // "يملأ" draws lam and alef with hamza as one glyph.
      {"Arabic wrapped at the paragraph's width", Kind::Standard, "مرحبا بالعالم هذا نص عربي جديد يملأ سطرين",
       "Noto Sans Arabic Type3", 2},
      {"Arabic is shaped even where the font has its letters", Kind::ArabicCid, "مرحبا",
       "Noto Sans Arabic Type3", 1},
      {"Hebrew the paragraph's font lacks", Kind::Standard, "שלום עולם", "Noto Sans Hebrew Type3", 1},
      {"Hebrew letters the Hebrew font lacks", Kind::HebrewCid, "בוקר טוב", "Noto Sans Hebrew Type3", 1},
      {"Thai the paragraph's font lacks", Kind::Standard, "สวัสดีชาวโลก", "Noto Sans Thai Type3", 1},
      {"Latin and Arabic in one line", Kind::Standard, "Hello مرحبا world", "Noto Sans Arabic Type3", 1},
      {"Arabic over a line feed", Kind::Standard, "مرحبا\nبالعالم", "Noto Sans Arabic Type3", 2},
  };
  const bool tools =
      have_tool("pdftotext") && have_tool("qpdf") && have_tool("mutool") && have_tool("pdffonts");
  TempFiles files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page = make_page(c.kind);
    const Picked before = pick_first(page.doc);
    const content::Rect old_rect = before.block.rect;
    ParagraphEdit request;
    if (!c.loaded_face.empty()) {
      auto loaded = load_document_font(page.doc, 0, face(c.loaded_face));
      ASSERT_TRUE(loaded.has_value()) << loaded.error().fmt();
      request.font_resource = *loaded;
    }
    request.ranges = c.ranges;
    request.width = c.width;
    const std::string before_pdf = files.write("before.pdf", page.doc);
    const cos::Dictionary fonts_before = first_page_fonts(page.doc);

    auto result = rewrite_first(page.doc, c.text, request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(*result, c.font_name);

    // The new text reads back as the paragraph's text, line after line.
    const auto runs = new_runs(page.doc);
    std::set<double> baselines;
    std::string read_back;
    for (const auto& run : runs) {
      baselines.insert(std::round(run.origin.y * 100) / 100);
      read_back += run.text;
    }
    EXPECT_GE(baselines.size(), c.lines);
    EXPECT_EQ(without_blanks(read_back), without_blanks(c.text));

    expect_new_fonts_map_to_unicode(page.doc, fonts_before);

    if (!tools) continue;
    const std::string after_pdf = files.write("after.pdf", page.doc);
    const auto [status, check] = run(fmt::format("qpdf --check '{}' 2>&1", after_pdf));
    EXPECT_EQ(status, 0) << check;

    const std::string extracted = extracted_text(after_pdf);
    EXPECT_NE(without_blanks(extracted).find(without_blanks(c.text)), std::string::npos) << extracted;
    for (const auto& word : words_of(page.line_text)) {
      EXPECT_LE(count_of(extracted, word), count_of(c.text, word)) << word << " in " << extracted;
    }
    EXPECT_NE(extracted.find(kUnchanged), std::string::npos) << extracted;
    // Latin words stay words: the blanks between them advance.
    if (std::ranges::all_of(c.text, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
      const auto found = words_of(extracted);
      for (const auto& word : words_of(c.text)) {
        EXPECT_NE(std::ranges::find(found, word), found.end()) << word << " in " << extracted;
      }
    }

    // Fonts the edit added are embedded and map back to Unicode; the
    // standard fonts are the reader's own.
    const auto old_fonts = font_rows(before_pdf);
    for (const auto& row : font_rows(after_pdf)) {
      if (old_fonts.contains(row) || standard_font_row(row)) continue;
      const FontRow listed = font_row(row);
      EXPECT_EQ(listed.embedded, "yes") << row;
      if (!listed.direct) { EXPECT_EQ(listed.unicode, "yes") << row; }
    }

    // Only the area of the old and the new text may draw differently, and
    // the new text leaves ink there.
    const Grey old_page = rendered(files, before_pdf, "before.pgm");
    const Grey new_page = rendered(files, after_pdf, "after.pgm");
    ASSERT_EQ(old_page.pixels.size(), new_page.pixels.size());
    const content::Rect drawn = union_of(runs);
    const double margin = 0.5 * kSize;
    const content::Rect area = {
        std::min(old_rect[0], drawn[0]) - margin, std::min(old_rect[1], drawn[1]) - margin,
        std::max(old_rect[2], drawn[2]) + margin, std::max(old_rect[3], drawn[3]) + margin};
    int ink = 0;
    for (int row = 0; row < old_page.height; ++row) {
      const double y = old_page.height - row - 0.5;
      for (int col = 0; col < old_page.width; ++col) {
        const double x = col + 0.5;
        const auto at = static_cast<std::size_t>(row) * old_page.width + col;
        const bool inside = x > area[0] && x < area[2] && y > area[1] && y < area[3];
        if (!inside) {
          ASSERT_EQ(old_page.pixels[at], new_page.pixels[at]) << "row " << row << " column " << col;
        } else if (x > drawn[0] && x < drawn[2] && y > drawn[1] && y < drawn[3]) {
          ink += new_page.pixels[at] < 128;
        }
      }
    }
    EXPECT_GT(ink, 0);
  }
}

// ---- Pages of plain Times text ---------------------------------------------

constexpr std::string_view kTimesResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> "
    "/XObject << /Im1 5 0 R >> >>";

// A 300 x 200 page drawing `content` with Times as F1, Helvetica as F2 and
// a grey 1 x 1 image as Im1.
cos::Document times_page(const std::string& content) {
  return objects::open(
      vexa::testing::one_page(content, "/MediaBox [0 0 300 200]", std::string(kTimesResources),
                              {vexa::testing::stream("\x80",
                                                     "/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                     "/ColorSpace /DeviceGray /BitsPerComponent 8")}));
}

// The paragraph holding the run that shows `text`.
Picked pick_by_text(const cos::Document& doc, std::string_view text) {
  Picked picked = pick_first(doc);
  auto blocks = page_paragraphs(doc, 0);
  EXPECT_TRUE(blocks.has_value());
  if (!blocks) return picked;
  for (std::uint64_t i = 0; i < blocks->size(); ++i) {
    for (auto run : (*blocks)[i].lines) {
      if (run < picked.runs.size() && picked.runs[run].text == text) {
        picked.index = i;
        picked.block = (*blocks)[i];
        return picked;
      }
    }
  }
  ADD_FAILURE() << "no paragraph shows " << text;
  return picked;
}

// The whole state of a document as a full save writes it.
std::string saved(const cos::Document& doc) {
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Where each line of the given runs starts and ends, top line first.
struct LineExtent {
  double baseline = 0;
  double start = 0;
  double end = 0;
};

std::vector<LineExtent> line_extents(const std::vector<PageTextRun>& runs) {
  std::map<double, LineExtent, std::greater<>> lines;
  for (const auto& run : runs) {
    const double baseline = std::round(run.origin.y * 10) / 10;
    auto [at, fresh] = lines.try_emplace(baseline, LineExtent{baseline, run.bbox[0], run.bbox[2]});
    if (!fresh) {
      at->second.start = std::min(at->second.start, run.bbox[0]);
      at->second.end = std::max(at->second.end, run.bbox[2]);
    }
  }
  std::vector<LineExtent> out;
  for (const auto& [baseline, extent] : lines) out.push_back(extent);
  return out;
}

// ---- Edge cases ---------------------------------------------------------------

TEST(ParagraphRewrite, RefusalsLeaveTheDocumentAsItWas) {
  ParagraphEdit row_aligned;
  row_aligned.aligns = {0};
  ParagraphEdit far;
  far.offset = std::array{std::numeric_limits<double>::infinity(), 0.0};
  ParagraphEdit justified;
  justified.align = TextAlign::Justify;
  const struct {
    const char* label;
    Kind kind;
    std::optional<std::string> text;
    ParagraphEdit request;
    std::uint64_t extra_index;  // added to the paragraph's index
    std::string message;
  } cases[] = {
      {"paragraph past the last", Kind::Standard, "x", {}, 2, "page 1 has no paragraph 3"},
      {"a row alignment", Kind::Standard, "x", row_aligned, 0,
       "selected-row alignment of existing paragraphs is not supported until it can be preserved across "
       "editing sessions"},
      {"a move past the numbers", Kind::Standard, "x", far, 0, "the paragraph can't be moved that far"},
      {"justified text of the styled rewrite", Kind::Standard, "Hello\nworld", justified, 0,
       "justification of mixed-style existing paragraphs is not supported"},
      {"Chinese without a face that has it",
       Kind::Standard,
       "Hello 你好",
       {},
       0,
       "this text needs VEXA's Japanese fallback font, which this build doesn't include (official releases "
       "do; to build it in, set QUARN_FONTS_DIR to a quarn-fonts checkout)"},
      {"Thai without the complete face",
       Kind::ThaiCid,
       "ดีสวัสดี สวัสดี",
       {},
       0,
       "complex text needs the complete source TrueType/OpenType face; load that font before editing"},
      // Shaped text shows what needs no shaping in a standard font.
      {"Arabic with Chinese",
       Kind::Standard,
       "مرحبا 你好",
       {},
       0,
       "\"مرحبا 你好\" can't be shown by the Noto Sans Arabic fallback"},
      // The new text could not say what they were.
      {"glyphs that give no text",
       Kind::Textless,
       "Read words",
       {},
       0,
       "the text draws 3 glyphs whose font gives no characters for them; rewriting it would remove them "
       "unread"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page = make_page(c.kind);
    const std::string before = saved(page.doc);
    Picked picked = pick_first(page.doc);
    auto result = rewrite_paragraphs(page.doc, 0, std::move(picked.runs), picked.index + c.extra_index,
                                     c.text, c.request);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    EXPECT_EQ(saved(page.doc), before);
  }
}

TEST(ParagraphRewrite, LateRefusalsLeaveTheDocumentAsItWas) {
  // The paragraph's Greek text needs fallback fonts, which are made in the
  // rewrite's copy before these refusals.
  std::string content = "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET\n";
  for (int k = 0; k < 400; ++k) content += fmt::format("{} {} m {} {} l S\n", k % 300, k % 200, k % 290, 3);
  const cos::Stream whole = cos::Stream::flate({}, cos::as_bytes(content));
  const auto cut_short = [&](cos::Document& doc) {
    cos::Stream cut = whole;
    cut.data = cos::SharedBytes::copy_of(whole.data.bytes().first(whole.data.bytes().size() / 2));
    doc.set_object(4, 0, Object::stream(std::move(cut)));
  };
  const auto nothing = [](cos::Document&) {};
  constexpr std::string_view kReadInPart =
      "the page's content stream 1 could not be decoded completely and can't be rewritten";
  const struct {
    const char* label;
    std::string text;
    // Changes made before the paragraph is picked, and after it.
    std::function<void(cos::Document&)> before;
    std::function<void(cos::Document&, Picked&)> after;
    std::string message;
  } cases[] = {
      {"content read only in part", "Ωmega world", cut_short, [](cos::Document&, Picked&) {},
       std::string(kReadInPart)},
      {"content read only in part, styled rewrite", "Ωmega\nworld", cut_short, [](cos::Document&, Picked&) {},
       std::string(kReadInPart)},
      {"content changed since the runs were read", "Ωmega world", nothing,
       [](cos::Document& doc, Picked&) { doc.set_object(4, 0, Object::stream(cos::Stream::create({}, {}))); },
       "the page's content changed"},
      {"a run whose codes could not be read", "Ωmega world", nothing,
       [](cos::Document&, Picked& picked) { picked.runs.front().encoding_error = "codes beyond the font"; },
       "codes beyond the font"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(content);
    c.before(doc);
    Picked picked = pick_by_text(doc, "Hello world");
    c.after(doc, picked);
    const std::string before = saved(doc);
    const auto numbers = doc.object_numbers();
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, c.text, {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().fmt(), c.message);
    EXPECT_EQ(saved(doc), before);
    EXPECT_EQ(doc.object_numbers(), numbers);
  }
}

TEST(ParagraphRewrite, ResourcesSharedWithAnotherPageStayAsTheyWere) {
  // Both pages draw with one Resources object (5 0 R) whose Font is one
  // more object (6 0 R).
  const auto two_pages = [] {
    return objects::open(vexa::testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources 5 0 R /Contents 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources 5 0 R /Contents 8 0 R >>",
        "<< /Font 6 0 R >>",
        "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> >>",
        vexa::testing::stream("BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET"),
        vexa::testing::stream("BT /F1 12 Tf 1 0 0 1 40 50 Tm (Second page) Tj ET"),
    }));
  };
  const ParagraphEdit courier = in_font(FontFamily::Courier);
  const struct {
    const char* label;
    std::string text;
    ParagraphEdit request;
  } cases[] = {
      {"a standard font asked for", "Hello there", courier},
      {"fallback fonts for Greek", "Καλημέρα κόσμε", {}},
      {"the styled rewrite", "Hello\nthere", courier},
  };
  // What the second page shows: each run's text, font and box.
  const auto second_page = [](const cos::Document& doc) {
    std::vector<std::string> shown;
    const auto runs = page_text_runs(doc, 1);
    EXPECT_TRUE(runs.has_value());
    if (!runs) return shown;
    for (const auto& run : *runs) {
      shown.push_back(fmt::format("{} {} {} {} {} {}", run.text, run.font_resource, run.bbox[0], run.bbox[1],
                                  run.bbox[2], run.bbox[3]));
    }
    return shown;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = two_pages();
    const std::vector<std::string> shown = second_page(doc);
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> shared;
    for (std::uint32_t n : {4u, 5u, 6u}) shared.push_back(objects::written(*doc.get_object(n, 0)));

    auto result = rewrite_first(doc, c.text, c.request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    // The first page now has fonts of its own beside F1.
    const cos::Dictionary fonts = first_page_fonts(doc);
    EXPECT_GT(fonts.size(), 1u);
    EXPECT_TRUE(fonts.get("F1"));

    std::vector<std::string> after;
    for (std::uint32_t n : {4u, 5u, 6u}) after.push_back(objects::written(*doc.get_object(n, 0)));
    EXPECT_EQ(after, shared);
    EXPECT_EQ(second_page(doc), shown);
  }
}

TEST(ParagraphRewrite, InheritedRowAlignmentsAndAbsentTextAreAccepted) {
  Page page = make_page(Kind::Standard);
  ParagraphEdit request;
  request.aligns = {kInheritAlign, kInheritAlign};
  request.size = 24;
  auto result = rewrite_first(page.doc, std::nullopt, request);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_EQ(*result, std::nullopt);
  const auto runs = new_runs(page.doc);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, page.line_text);
  EXPECT_NEAR(runs[0].size, 24, 1e-6);
}

TEST(ParagraphRewrite, ClippingTextThatRepeatsTheParagraphIsRefused) {
  cos::Document doc = times_page(
      "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET\n"
      "q BT 7 Tr /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET 0 0 300 200 re f Q\n"
      "BT /F2 12 Tf 1 0 0 1 40 50 Tm (Unchanged text) Tj ET\n");
  const std::string before = saved(doc);
  Picked picked = pick_by_text(doc, "Hello world");
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "Goodbye", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(),
            "text used as a clipping path cannot be edited: its glyphs mask the artwork behind them");
  EXPECT_EQ(saved(doc), before);
}

TEST(ParagraphRewrite, TextObjectIsInterruptedOnlyWhenOtherTextStaysInIt) {
  const struct {
    const char* label;
    std::string content;
    bool interrupts;
  } cases[] = {
      {"other text first in the text object",
       "BT /F2 12 Tf 1 0 0 1 40 180 Tm (Header line) Tj /F1 18 Tf 1 0 0 1 40 120 Tm (Hello world) Tj ET\n",
       true},
      {"the paragraph opens its text object",
       "BT /F1 18 Tf 1 0 0 1 40 120 Tm (Hello world) Tj ET BT /F2 12 Tf 1 0 0 1 40 180 Tm (Header line) Tj "
       "ET\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content);
    Picked picked = pick_by_text(doc, "Hello world");
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "Goodbye world", {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto ops = page_operations(doc);
    const auto q = std::find_if(ops.begin(), ops.end(), [](const auto& op) { return op.op == "q"; });
    ASSERT_NE(q, ops.end());
    const auto unit_end = std::find_if(q, ops.end(), [](const auto& op) { return op.op == "Q"; });
    ASSERT_NE(unit_end, ops.end());
    if (c.interrupts) {
      ASSERT_NE(q, ops.begin());
      EXPECT_EQ(std::prev(q)->op, "ET");
      const auto bt = std::find_if(unit_end, ops.end(), [](const auto& op) { return op.op == "BT"; });
      ASSERT_NE(bt, ops.end());
      ASSERT_NE(std::next(bt), ops.end());
      EXPECT_EQ(std::next(bt)->op, "Tm");
      EXPECT_EQ(objects::written(Object::array(std::next(bt)->operands)), "[1 0 0 1 40 120]");
    } else {
      // The unit goes in front of the paragraph's text object, which stays
      // without its text.
      ASSERT_NE(std::next(unit_end), ops.end());
      const auto bt = std::find_if(unit_end, ops.end(), [](const auto& op) { return op.op == "BT"; });
      ASSERT_NE(bt, ops.end());
      const auto et = std::find_if(bt, ops.end(), [](const auto& op) { return op.op == "ET"; });
      EXPECT_TRUE(std::none_of(bt, et, [](const auto& op) { return op.op == "Tj"; }));
    }
    const auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs);
    std::vector<std::string> texts;
    for (const auto& run : *runs) texts.push_back(run.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Header line"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Hello world"), texts.end());
  }
}

TEST(ParagraphRewrite, TextAfterQuoteOperatorsKeepsItsPlace) {
  // The paragraph's second line moves down with ' (and the next with "),
  // and the text after it in the same text object relies on those moves.
  const struct {
    const char* label;
    std::string quote;
  } cases[] = {{"single quote", "(goes on here) '"}, {"double quote", "0 0 (goes on here) \""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page("BT /F1 12 Tf 14 TL 1 0 0 1 40 150 Tm (Para one) Tj " + c.quote +
                                   " T* T* T* (Far below) ' ET\n");
    auto before = page_text_runs(doc, 0);
    ASSERT_TRUE(before);
    const auto far =
        std::find_if(before->begin(), before->end(), [](const auto& r) { return r.text == "Far below"; });
    ASSERT_NE(far, before->end());
    ASSERT_NEAR(far->origin.y, 80, 1e-6);

    Picked picked = pick_by_text(doc, "Para one");
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "New text", {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto after = page_text_runs(doc, 0);
    ASSERT_TRUE(after);
    std::map<std::string, double> baselines;
    for (const auto& run : *after) baselines[run.text] = run.origin.y;
    EXPECT_EQ(baselines.count("Para one") + baselines.count("goes on here"), 0u);
    ASSERT_EQ(baselines.count("Far below"), 1u);
    EXPECT_NEAR(baselines["Far below"], 80, 1e-6);
    ASSERT_EQ(baselines.count("New text"), 1u);
    EXPECT_NEAR(baselines["New text"], 150, 0.5);
  }
}

TEST(ParagraphRewrite, MovedAndTurnedParagraphsLandWhereAsked) {
  const struct {
    const char* label;
    std::string content;
    std::optional<std::array<double, 2>> offset;
    double x, y;    // where the new text starts on the page
    double ux, uy;  // its writing direction on the page
  } cases[] = {
      {"moved", "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET\n", std::array{30.0, -20.0}, 70, 120, 1,
       0},
      {"moved under a scaled space", "q 2 0 0 2 0 0 cm BT /F1 9 Tf 1 0 0 1 20 70 Tm (Hello world) Tj ET Q\n",
       std::array{30.0, -20.0}, 70, 120, 1, 0},
      {"turned a quarter", "BT /F1 18 Tf 0 1 -1 0 150 30 Tm (Hello world) Tj ET\n", std::nullopt, 150, 30, 0,
       1},
      {"turned and moved", "BT /F1 18 Tf 0 1 -1 0 150 30 Tm (Hello world) Tj ET\n", std::array{-10.0, 5.0},
       140, 35, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content);
    Picked picked = pick_by_text(doc, "Hello world");
    ParagraphEdit request;
    request.offset = c.offset;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "Good day", request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 1u);
    const auto& run = runs->front();
    EXPECT_EQ(run.text, "Good day");
    EXPECT_NEAR(run.origin.x, c.x, 0.5);
    EXPECT_NEAR(run.origin.y, c.y, 0.5);
    const auto frame_x = run.text_matrix[0] * run.ctm[0] + run.text_matrix[1] * run.ctm[2];
    const auto frame_y = run.text_matrix[0] * run.ctm[1] + run.text_matrix[1] * run.ctm[3];
    const double length = std::hypot(frame_x, frame_y);
    ASSERT_GT(length, 0);
    EXPECT_NEAR(frame_x / length, c.ux, 1e-6);
    EXPECT_NEAR(frame_y / length, c.uy, 1e-6);
  }
}

TEST(ParagraphRewrite, InvisibleTextUnderAScanGoesOnTop) {
  cos::Document doc = times_page(
      "BT 3 Tr /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET\n"
      "q 300 0 0 200 0 0 cm /Im1 Do Q\n");
  Picked picked = pick_by_text(doc, "Hello world");
  ParagraphEdit request;
  request.cover_color = std::array{1.0, 1.0, 1.0};
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "Goodbye world", request);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto marks = place::list_marks(doc, {3, 0});
  ASSERT_TRUE(marks);
  ASSERT_EQ(marks->size(), 1u);
  EXPECT_EQ(marks->front().kind, "Edited");
  const auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().text, "Goodbye world");
  // The new text is drawn after the image, in its own stream.
  EXPECT_GT(runs->front().stream, 0u);
}

TEST(ParagraphRewrite, LinesReadBackWithTheirAlignment) {
  const std::string text = "one two three four five six seven eight nine ten eleven";
  constexpr double kLeft = 40, kWidth = 200;
  const struct {
    const char* label;
    std::optional<TextAlign> align;
  } cases[] = {
      {"left", TextAlign::Left},
      {"centre", TextAlign::Center},
      {"right", TextAlign::Right},
      {"justify", TextAlign::Justify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Page page = make_page(Kind::Standard);
    ParagraphEdit request;
    request.align = c.align;
    request.width = kWidth;
    auto result = rewrite_first(page.doc, text, request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto lines = line_extents(new_runs(page.doc));
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(k);
      const auto& line = lines[k];
      EXPECT_LE(line.end, kLeft + kWidth + 0.5);
      switch (*c.align) {
        case TextAlign::Left:
          EXPECT_NEAR(line.start, kLeft, 0.5);
          break;
        case TextAlign::Center:
          EXPECT_NEAR((line.start + line.end) / 2, kLeft + kWidth / 2, 0.5);
          break;
        case TextAlign::Right:
          EXPECT_NEAR(line.end, kLeft + kWidth, 0.5);
          break;
        case TextAlign::Justify:
          EXPECT_NEAR(line.start, kLeft, 0.5);
          if (k + 1 < lines.size()) { EXPECT_NEAR(line.end, kLeft + kWidth, 0.5); }
          break;
      }
    }
  }
}

// New text with line feeds takes the styled rewrite, which sets each hard
// line in its own alignment; Justify there is set like Left.
TEST(ParagraphRewrite, StyledLinesTakeTheirOwnAlignment) {
  constexpr double kLeft = 40, kWidth = 200;
  const struct {
    const char* label;
    std::vector<std::uint8_t> aligns;
    bool second_right;  // the second line ends at the right edge, else starts at the left
  } cases[] = {
      {"second line right", {kInheritAlign, static_cast<std::uint8_t>(TextAlign::Right)}, true},
      {"second line justified", {kInheritAlign, static_cast<std::uint8_t>(TextAlign::Justify)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(
        "BT /F1 12 Tf 14 TL 1 0 0 1 40 150 Tm (A wider paragraph of body text) Tj T* (that runs on below it) "
        "Tj ET\n");
    Picked picked = pick_by_text(doc, "A wider paragraph of body text");
    ParagraphEdit request;
    request.aligns = c.aligns;
    request.width = kWidth;
    auto result =
        rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "First line\nsecond one", request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs);
    const auto lines = line_extents(*runs);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].start, kLeft, 0.5);
    if (c.second_right) {
      EXPECT_NEAR(lines[1].end, kLeft + kWidth, 0.5);
    } else {
      EXPECT_NEAR(lines[1].start, kLeft, 0.5);
      EXPECT_LT(lines[1].end, kLeft + kWidth / 2);
    }
  }
}

TEST(ParagraphRewrite, CentredHeadingStaysCentredUnlessAWidthIsGiven) {
  const std::string content =
      "BT /F1 18 Tf 1 0 0 1 95 170 Tm (A Centred Title) Tj ET\n"
      "BT /F1 12 Tf 14 TL 1 0 0 1 40 120 Tm (Body text starts at the margin) Tj T* (and goes on below) Tj "
      "T* (for a third line) Tj ET\n";
  const struct {
    const char* label;
    std::optional<double> width;
  } cases[] = {{"found centred", std::nullopt}, {"width given", 150.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(content);
    Picked picked = pick_by_text(doc, "A Centred Title");
    const content::Rect old_rect = picked.block.rect;
    ParagraphEdit request;
    request.width = c.width;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "New", request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs);
    const auto heading =
        std::find_if(runs->begin(), runs->end(), [](const auto& r) { return r.text == "New"; });
    ASSERT_NE(heading, runs->end());
    if (!c.width) {
      EXPECT_NEAR((heading->bbox[0] + heading->bbox[2]) / 2, (old_rect[0] + old_rect[2]) / 2, 0.5);
    } else {
      EXPECT_NEAR(heading->bbox[0], old_rect[0], 0.5);
    }
  }
}

TEST(ParagraphRewrite, AlignedOneRowParagraphUsesItsColumn) {
  cos::Document doc = times_page(
      "BT /F1 12 Tf 1 0 0 1 40 170 Tm (Short) Tj ET\n"
      "BT /F1 12 Tf 14 TL 1 0 0 1 40 150 Tm (A wider paragraph of body text) Tj T* (that runs on below it) "
      "Tj ET\n");
  auto before = page_text_runs(doc, 0);
  ASSERT_TRUE(before);
  const auto body = std::find_if(before->begin(), before->end(),
                                 [](const auto& r) { return r.text == "A wider paragraph of body text"; });
  ASSERT_NE(body, before->end());
  const double column_right = body->bbox[2];

  Picked picked = pick_by_text(doc, "Short");
  ParagraphEdit request;
  request.align = TextAlign::Right;
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, "Tiny", request);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto runs = page_text_runs(doc, 0);
  ASSERT_TRUE(runs);
  const auto heading =
      std::find_if(runs->begin(), runs->end(), [](const auto& r) { return r.text == "Tiny"; });
  ASSERT_NE(heading, runs->end());
  EXPECT_NEAR(heading->bbox[2], column_right, 0.5);
}

TEST(ParagraphRewrite, RightToLeftRunEndsAtItsOldRightEdge) {
  Page page = make_page(Kind::HebrewCid);
  const content::Rect old_rect = pick_first(page.doc).block.rect;
  auto result = rewrite_first(page.doc, "עולם");
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto lines = line_extents(new_runs(page.doc));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0].end, old_rect[2], 0.5);
  EXPECT_GT(lines[0].start, old_rect[0] + 1);
}

// An Arabic paragraph drawn letter by letter in its own font is shaped when
// only its formatting changes.
TEST(ParagraphRewrite, OwnArabicTextIsShapedWhenItsFormattingChanges) {
  Page page = make_page(Kind::ArabicCid);
  ParagraphEdit request;
  request.size = 24;
  auto result = rewrite_first(page.doc, std::nullopt, request);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_EQ(*result, "Noto Sans Arabic Type3");
  std::string read_back;
  for (const auto& run : new_runs(page.doc)) {
    read_back += run.text;
    EXPECT_NEAR(run.size, 24, 1e-6);
  }
  EXPECT_EQ(without_blanks(read_back), without_blanks(page.line_text));
}

// Text read from typeset pages holds presentation ligatures (ﬁ, ﬀ) that no
// standard or built-in font draws: set outside the paragraph's own font,
// they are spelled out, in the plain and the styled rewrite, for new text
// and for the paragraph's own text alike. Letters typed as a base and
// combining accents, which those fonts cannot set either, are composed.
TEST(ParagraphRewrite, LigaturesAreSpelledOutAndAccentsComposed) {
  // A Type 3 font drawing "ﬁ" and "e" as codes a and b.
  const auto own_ligature_page = [] {
    cos::Document doc = one_page("");
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def "
        "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <61> <FB01> <62> <0065> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    cos::Dictionary procs;
    procs.set("a", stream_ref(doc, "<< >>", cos::as_bytes(std::string_view("600 0 0 0 500 700 d1 0 0 500 700 re f"))));
    procs.set("b", stream_ref(doc, "<< >>", cos::as_bytes(std::string_view("600 0 0 0 500 700 d1 0 0 500 300 re f"))));
    cos::Dictionary font = objects::parse_dict(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
        "/Widths [600 600] /Resources << >> >>");
    font.set("CharProcs", Object::dictionary(std::move(procs)));
    font.set("ToUnicode", stream_ref(doc, "<< >>", cos::as_bytes(cmap)));
    cos::Dictionary fonts;
    fonts.set("F1", Object::dictionary(std::move(font)));
    set_page_fonts(doc, std::move(fonts));
    cos::Object page = doc.get_object(3, 0)->clone();
    page.as_dictionary()->set("Contents", stream_ref(doc, "<< >>", cos::as_bytes(page_content("F1", "(ab)"))));
    doc.set_object(3, 0, std::move(page));
    return doc;
  };
  // A coloured range sends the text down the styled rewrite.
  const ParagraphEdit styled = coloured(0, 3);
  const ParagraphEdit styled_cluster = coloured(0, 5);
  const ParagraphEdit courier = in_font(FontFamily::Courier);
  const struct {
    const char* label;
    bool own_ligature;
    std::optional<std::string_view> text;
    ParagraphEdit request;
    std::string read_back;
  } cases[] = {
      {"new text, plain rewrite", false, "ﬁne oﬀer", {}, "fineoffer"},
      {"new text, styled rewrite", false, "ﬁne oﬀer", styled, "fineoffer"},
      {"the paragraph's own text in another font", true, std::nullopt, courier, "fie"},
      {"a combining accent, plain rewrite", false, "cafe\u0301 ok", {}, "caf\u00e9ok"},
      {"a combining accent, styled rewrite", false, "cafe\u0301 ok", styled, "caf\u00e9ok"},
      {"two accents compose in turn", false, "a\u0323\u0302 ok", styled_cluster, "\u1ead" "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = c.own_ligature ? own_ligature_page() : make_page(Kind::Standard).doc;
    auto result = rewrite_first(doc, c.text, c.request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    std::string read_back;
    for (const auto& run : new_runs(doc)) read_back += run.text;
    EXPECT_EQ(without_blanks(read_back), c.read_back);
  }
}

// A paragraph whose font draws "fi" as one glyph keeps drawing it where
// the new text spells it out, so the words it keeps stay as narrow as the
// page drew them, in edits that grow and shrink the text alike.
TEST(ParagraphRewrite, KeptWordsKeepTheLigaturesThePageDrew) {
  // A Type 3 font drawing "ﬁ", "f", "i", "n" and "e" as codes a to e; the
  // ligature is narrower than its two letters.
  const auto ligature_page = [] {
    cos::Document doc = one_page("");
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Lig def "
        "1 begincodespacerange <00> <FF> endcodespacerange 5 beginbfchar <61> <FB01> <62> <0066> <63> <0069> "
        "<64> <006E> <65> <0065> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    cos::Dictionary procs;
    for (const char* name : {"a", "b", "c", "d", "e"})
      procs.set(name, stream_ref(doc, "<< >>",
                                 cos::as_bytes(std::string_view("500 0 0 0 300 700 d1 0 0 300 700 re f"))));
    cos::Dictionary font = objects::parse_dict(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 600 700] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/Encoding << /Type /Encoding /Differences [97 /a /b /c /d /e] >> /FirstChar 97 /LastChar 101 "
        "/Widths [500 400 300 500 500] /Resources << >> >>");
    font.set("CharProcs", Object::dictionary(std::move(procs)));
    font.set("ToUnicode", stream_ref(doc, "<< >>", cos::as_bytes(cmap)));
    cos::Dictionary fonts;
    fonts.set("F1", Object::dictionary(std::move(font)));
    set_page_fonts(doc, std::move(fonts));
    cos::Object page = doc.get_object(3, 0)->clone();
    page.as_dictionary()->set("Contents",
                              stream_ref(doc, "<< >>", cos::as_bytes(page_content("F1", "(ade)"))));
    doc.set_object(3, 0, std::move(page));
    return doc;
  };
  // A coloured range sends the text down the styled rewrite.
  const ParagraphEdit styled = coloured(0, 4);
  const struct {
    const char* label;
    std::string_view text;
    std::string drawn;
    ParagraphEdit request;
  } cases[] = {
      {"the same word", "fine", "\uFB01ne", {}},
      {"grown", "fine fine nine", "\uFB01ne\uFB01nenine", {}},
      {"a word the page drew without it", "fin", "\uFB01n", {}},
      {"the same word, styled rewrite", "fine", "\uFB01ne", styled},
      {"grown, styled rewrite", "fine fine nine", "\uFB01ne\uFB01nenine", styled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = ligature_page();
    const double old_width = new_runs(doc).front().bbox[2] - new_runs(doc).front().bbox[0];
    auto result = rewrite_first(doc, c.text, c.request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_FALSE(result->has_value()) << "the paragraph's own font stays";
    const auto runs = new_runs(doc);
    std::string drawn;
    for (const auto& run : runs) drawn += run.text;
    EXPECT_EQ(without_blanks(drawn), c.drawn);
    if (c.text == "fine" && c.request.ranges.empty()) {
      ASSERT_FALSE(runs.empty());
      EXPECT_NEAR(runs.front().bbox[2] - runs.front().bbox[0], old_width, old_width * 0.03);
    }
  }
}

// A paragraph in a Type 1 subset whose encoding names the fi ligature is
// written with its code only where the program has the glyph; else with
// the letters apart, in its own font still, in the plain and the styled
// rewrite.
TEST(ParagraphRewrite, LigatureCodeOnlyWhereTheSubsetHasItsGlyph) {
  // A coloured range sends the text down the styled rewrite.
  const ParagraphEdit styled = coloured(4, 7);
  const struct {
    const char* label;
    bool has_ligature;
    ParagraphEdit request;
  } cases[] = {
      {"the subset lacks the ligature", false, {}},
      {"the subset has the ligature", true, {}},
      {"the subset lacks the ligature, styled rewrite", false, styled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const bool has_ligature = c.has_ligature;
    cos::Document doc = type1_subset_page(has_ligature, "(tit)");
    auto result = rewrite_first(doc, "fit tit", c.request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_FALSE(result->has_value()) << "the paragraph's own font stays";
    std::string shown;
    std::string in_font;
    for (const auto& op : page_operations(doc)) {
      if (op.op == "Tf") in_font = objects::written(op.operands.at(0));
      if (op.op != "Tj" && op.op != "TJ") continue;
      if (in_font != "/F1") continue;
      for (const auto& operand : op.operands) {
        if (operand.as_string()) shown += operand.as_string()->bytes;
        if (const auto* pieces = operand.as_array()) {
          for (const auto& piece : *pieces) {
            if (piece.as_string()) shown += piece.as_string()->bytes;
          }
        }
      }
    }
    EXPECT_EQ(shown, has_ligature ? "\x0Ct tit" : "fit tit");
  }
}

// Shaped lines are placed by the width they are drawn with: right-to-left
// text ends at the paragraph's old right edge (character spacing, which the
// shaped glyphs take back out, included), left-to-right text starts at its
// left edge.
TEST(ParagraphRewrite, ShapedLinesArePlacedByTheirDrawnWidth) {
  const struct {
    const char* label;
    std::string content;
    std::string text;
    bool flush_right;
    std::size_t lines;
    // Justified shaped lines are set flush right: word spacing does not
    // stretch the blanks of shaped text.
    std::optional<TextAlign> align = std::nullopt;
  } cases[] = {
      {"Arabic in place of one line", "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET", "مرحبا بالعالم",
       true, 1},
      {"Arabic with character spacing", "BT /F1 18 Tf 2 Tc 1 0 0 1 40 140 Tm (Hello world) Tj ET",
       "مرحبا بالعالم", true, 1},
      {"Arabic wrapped into lines", "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET",
       "مرحبا بالعالم هذا نص عربي جديد يملأ سطرين وأكثر من ذلك بكثير", true, 2},
      {"Hebrew with Latin words", "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET", "שלום Hello עולם",
       true, 1},
      {"Latin then Arabic", "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj ET", "Hello مرحبا", false, 1},
      {"Arabic over a paragraph of two lines",
       "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj 0 -22 Td (and a longer second line) Tj ET",
       "مرحبا بالعالم هذا نص عربي جديد يملأ سطرين وأكثر من ذلك بكثير", true, 2},
      {"Latin first in a right-to-left paragraph",
       "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj 0 -22 Td (and a longer second line) Tj ET",
       "Hello مرحبا بالعالم هذا نص عربي جديد يملأ سطرين وأكثر من ذلك بكثير", true, 2},
      {"Arabic justified",
       "BT /F1 18 Tf 1 0 0 1 40 140 Tm (Hello world) Tj 0 -22 Td (and a longer second line) Tj ET",
       "مرحبا بالعالم هذا نص عربي جديد يملأ سطرين وأكثر من ذلك بكثير", true, 2, TextAlign::Justify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content);
    Picked picked = pick_by_text(doc, "Hello world");
    const content::Rect old_rect = picked.block.rect;
    ParagraphEdit request;
    request.align = c.align;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, c.text, request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs.has_value());
    const auto lines = line_extents(*runs);
    ASSERT_GE(lines.size(), c.lines);
    for (const auto& line : lines) {
      if (c.flush_right) {
        EXPECT_NEAR(line.end, old_rect[2], 0.5) << line.baseline;
      } else {
        EXPECT_NEAR(line.start, old_rect[0], 0.5) << line.baseline;
      }
    }
  }
}

// ---- Rewrapped lines stay in the paragraph's box -----------------------------

// The runs that show the words of `words` (none of the page's other text).
std::vector<PageTextRun> runs_showing(const cos::Document& doc, const std::set<std::string>& words) {
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  std::vector<PageTextRun> out;
  if (!runs) return out;
  for (auto& run : *runs) {
    const auto own = words_of(run.text);
    if (!own.empty() && std::ranges::all_of(own, [&](const std::string& w) { return words.contains(w); })) {
      out.push_back(std::move(run));
    }
  }
  return out;
}

std::set<std::string> word_set(std::string_view text) {
  const auto words = words_of(text);
  return {words.begin(), words.end()};
}

// A one-row paragraph in the left column of a page with a gutter grows, when
// its new text needs more room, only up to the right column's text.
TEST(ParagraphRewrite, GrowingParagraphStopsAtTheGutter) {
  constexpr double kGutter = 160;
  const std::string right_column =
      "BT /F1 10 Tf 12 TL 1 0 0 1 160 160 Tm (Right column text) Tj T* (goes on down) Tj T* (the page "
      "here) Tj T* (and further on) Tj ET\n";
  const struct {
    const char* label;
    std::string left;
  } cases[] = {
      {"one run", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (Left words) Tj ET\n"},
      {"two fonts", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (Left ) Tj /F2 10 Tf (words) Tj ET\n"},
  };
  const std::string text = "Left words that now run on for a good deal longer than they did";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.left + right_column);
    Picked picked = pick_first(doc);
    ASSERT_EQ(picked.block.text, "Left words");
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = runs_showing(doc, word_set(text));
    std::string shown;
    for (const auto& run : runs) {
      EXPECT_LT(run.bbox[2], kGutter) << run.text;
      shown += run.text;
    }
    EXPECT_EQ(without_blanks(shown), without_blanks(text));
  }
}

// A one-row paragraph given a sentence more wraps inside its own box, in
// the plain rewrite and the styled one, wherever it stands: alone with the
// page's margin far off (drawn or invisible, as a scan's text layer), with
// other text on its row, and as the full row
// of a column between rows that end where it does. The new rows run
// below the box (the edit's notices say so); no word ends past its right
// edge or starts left of it, and the page's other text stays where it was.
TEST(ParagraphRewrite, GrownOneRowParagraphWrapsInsideItsBox) {
  const std::string other = "BT /F2 8 Tf 1 0 0 1 20 30 Tm (Unchanged text) Tj ET\n";
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"alone, one run", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (A short row of words) Tj ET\n"},
      {"alone, two fonts", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (A short row ) Tj /F2 10 Tf (of words) Tj ET\n"},
      {"invisible, a scan's text layer", "BT 3 Tr /F1 10 Tf 1 0 0 1 20 148 Tm (A short row of words) Tj ET\n"},
      {"invisible, two fonts",
       "BT 3 Tr /F1 10 Tf 1 0 0 1 20 148 Tm (A short row ) Tj /F2 10 Tf (of words) Tj ET\n"},
      {"text beside it on its row",
       "BT /F1 10 Tf 1 0 0 1 20 148 Tm (A short row of words) Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 230 148 Tm (May 2014) Tj ET\n"},
      {"the full row of a column",
       "BT /F1 10 Tf 1 0 0 1 20 170 Tm (The column above it ends) Tj 0 -12 Td (where its rows all do.) Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 20 148 Tm (A short row of words) Tj ET\n"
       "BT /F2 10 Tf 1 0 0 1 20 130 Tm (Rows under it as long) Tj 0 -12 Td (in another face) Tj ET\n"},
      // The same column in small print on a scan's text layer: the whole new
      // text would fit on the row up to the page's margin.
      {"invisible, the full row of a column in small print",
       "BT 3 Tr /F1 4 Tf 1 0 0 1 20 156.8 Tm (The column above it ends) Tj 0 -4.8 Td (where its rows all do.) Tj "
       "ET\nBT 3 Tr /F1 4 Tf 1 0 0 1 20 148 Tm (A short row of words) Tj ET\n"
       "BT 3 Tr /F2 4 Tf 1 0 0 1 20 140.8 Tm (Rows under it as long) Tj 0 -4.8 Td (in another face) Tj ET\n"},
      {"invisible, two fonts, the full row of a column in small print",
       "BT 3 Tr /F1 4 Tf 1 0 0 1 20 156.8 Tm (The column above it ends) Tj 0 -4.8 Td (where its rows all do.) Tj "
       "ET\nBT 3 Tr /F1 4 Tf 1 0 0 1 20 148 Tm (A short row ) Tj /F2 4 Tf (of words) Tj ET\n"
       "BT 3 Tr /F2 4 Tf 1 0 0 1 20 140.8 Tm (Rows under it as long) Tj 0 -4.8 Td (in another face) Tj ET\n"},
  };
  const std::string text = "A short row of words. This added sentence of thirteen words tests how the editor "
                           "handles longer text.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content + other);
    Picked picked = pick_first(doc);
    auto blocks = page_paragraphs(doc, 0);
    ASSERT_TRUE(blocks);
    for (std::uint64_t i = 0; i < blocks->size(); ++i) {
      if ((*blocks)[i].text.starts_with("A short row")) {
        picked.index = i;
        picked.block = (*blocks)[i];
      }
    }
    ASSERT_EQ(picked.block.rows.size(), 1u);
    const content::Rect old_rect = picked.block.rect;
    const auto own = word_set(text);
    std::vector<PageTextRun> kept_before;
    for (auto& run : picked.runs) {
      const bool in_item = std::ranges::find(picked.block.lines,
                                             static_cast<std::uint64_t>(&run - picked.runs.data())) !=
                           picked.block.lines.end();
      if (!in_item) kept_before.push_back(run);
    }
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = runs_showing(doc, own);
    std::string shown;
    for (const auto& line : line_extents(runs)) {
      EXPECT_LE(line.end, old_rect[2] + 2) << line.baseline;
      EXPECT_GE(line.start, old_rect[0] - 1) << line.baseline;
    }
    for (const auto& run : runs) shown += run.text;
    EXPECT_EQ(without_blanks(shown), without_blanks(text));
    const auto after = page_text_runs(doc, 0);
    ASSERT_TRUE(after);
    for (const auto& run : kept_before) {
      const bool still = std::ranges::any_of(*after, [&](const PageTextRun& r) {
        return r.text == run.text && std::abs(r.bbox[0] - run.bbox[0]) < 0.6 &&
               std::abs(r.bbox[1] - run.bbox[1]) < 0.6;
      });
      EXPECT_TRUE(still) << run.text;
    }
  }
}

// A one-row label made a little longer, whose new text still fits on its
// row, stays one row at its old start, in the plain and the styled rewrite
// and on a row with other text beside it, which it stops short of.
TEST(ParagraphRewrite, OneRowMadeALittleLongerStaysOneRow) {
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"one run", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (Name: Foo Bar) Tj ET\n"},
      {"two fonts", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (Name: ) Tj /F2 10 Tf (Foo Bar) Tj ET\n"},
      {"text beside it", "BT /F1 10 Tf 1 0 0 1 20 148 Tm (Name: Foo Bar) Tj ET\n"
                         "BT /F1 10 Tf 1 0 0 1 200 148 Tm (Signed) Tj ET\n"},
  };
  const std::string text = "Name: Foo Bar and Baz Quux";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content + "BT /F2 8 Tf 1 0 0 1 20 136 Tm (The row under it) Tj ET\n");
    Picked picked = pick_first(doc);
    ASSERT_EQ(picked.block.rows.size(), 1u);
    const content::Rect old_rect = picked.block.rect;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto lines = line_extents(runs_showing(doc, word_set(text)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].start, old_rect[0], 0.5);
    EXPECT_GT(lines[0].end, old_rect[2] + 20);
    EXPECT_LT(lines[0].end, 195);
  }
}

// A one-row paragraph at the foot of the page whose new text, wrapped
// inside its box, would run past the page's bottom edge takes the room
// along its row instead: every new word stays on the page.
TEST(ParagraphRewrite, NewRowsStayOnThePageAtItsFoot) {
  const std::string text = "Name: Foo Bar, signed in full by the holder of this card in the year";
  for (const bool styled : {false, true}) {
    SCOPED_TRACE(styled ? "two fonts" : "one run");
    cos::Document doc = times_page(styled ? "BT /F1 10 Tf 1 0 0 1 20 24 Tm (Name: ) Tj /F2 10 Tf (Foo Bar) Tj ET\n"
                                          : "BT /F1 10 Tf 1 0 0 1 20 24 Tm (Name: Foo Bar) Tj ET\n");
    Picked picked = pick_first(doc);
    ASSERT_EQ(picked.block.rows.size(), 1u);
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = runs_showing(doc, word_set(text));
    std::string shown;
    for (const auto& run : runs) {
      EXPECT_GE(run.bbox[1], 0) << run.text;
      EXPECT_LE(run.bbox[2], 300) << run.text;
      shown += run.text;
    }
    EXPECT_EQ(without_blanks(shown), without_blanks(text));
  }
}

// A justified paragraph with an indented first line, drawn with character
// and word spacing and a horizontal scale: its new lines keep the indent and
// the left edge and never pass the right edge; it is not taken for centred
// text (its rows after the first share one left edge), and justified lines
// reach the right edge.
TEST(ParagraphRewrite, IndentedParagraphKeepsItsEdges) {
  constexpr double kLeft = 40, kIndent = 15;
  const std::string head =
      "BT /F1 10 Tf 0.3 Tc 1.5 Tw 90 Tz 12 TL 1 0 0 1 55 170 Tm (Every compiled trace holds the "
      "guards it needs) Tj -15 -12 Td ";
  const std::string tail = " T* (a trace exits when one of its guards finds otherwise.) Tj ET\n";
  const std::string text =
      "Every compiled trace holds the guards it needs to check the speculation made when it was recorded, "
      "and a trace exits when one of guards finds otherwise.";
  const struct {
    const char* label;
    std::string second_row;
    std::optional<TextAlign> align;
  } cases[] = {
      {"as it was", "(to check the speculation made when it was recorded, and) Tj", std::nullopt},
      {"justified", "(to check the speculation made when it was recorded, and) Tj", TextAlign::Justify},
      // A word in another font takes the styled rewrite.
      {"mixed fonts",
       "(to check the ) Tj /F2 10 Tf (speculation) Tj /F1 10 Tf ( made when it was recorded, and) Tj",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(head + c.second_row + tail);
    Picked picked = pick_first(doc);
    const content::Rect old_rect = picked.block.rect;
    ASSERT_NEAR(old_rect[0], kLeft, 0.5);
    ASSERT_EQ(picked.block.rows.size(), 3u);
    ParagraphEdit request;
    request.align = c.align;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, request);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto lines = line_extents(runs_showing(doc, word_set(text)));
    ASSERT_GE(lines.size(), 3u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(lines[k].start, k == 0 ? kLeft + kIndent : kLeft, 0.5);
      EXPECT_LE(lines[k].end, old_rect[2] + 0.5);
      if (c.align && k + 1 < lines.size()) {
        EXPECT_NEAR(lines[k].end, old_rect[2], 0.5);
      }
    }
  }
}

// Centred rows whose first row is not the widest are centred again on the
// paragraph's middle, not on a point right of it by the first row's indent.
TEST(ParagraphRewrite, CentredRowsStayOnTheParagraphsMiddle) {
  cos::Document doc = times_page(
      "BT /F1 12 Tf 1 0 0 1 128 170 Tm (A short title) Tj "
      "1 0 0 1 82 156 Tm (over a longer second row of it) Tj "
      "1 0 0 1 104 142 Tm (and a third row here) Tj ET\n");
  Picked picked = pick_first(doc);
  ASSERT_EQ(picked.block.rows.size(), 3u);
  const content::Rect old_rect = picked.block.rect;
  const double middle = (old_rect[0] + old_rect[2]) / 2;
  const std::string text = "A short title over a longer second row of it and a third row";
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto lines = line_extents(runs_showing(doc, word_set(text)));
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NEAR((line.start + line.end) / 2, middle, 0.5) << line.baseline;
    EXPECT_GE(line.start, old_rect[0] - 0.5);
    EXPECT_LE(line.end, old_rect[2] + 0.5);
  }
}

// A font that draws no blank (a subset that lists no width for it) has the new
// text's blanks written as moves as wide as the page's own word gaps, so the
// paragraph's own words fill its rows as they did.
TEST(ParagraphRewrite, BlanksAsMovesTakeThePagesWordGaps) {
  const auto& times = fonts::standard_widths(fonts::Standard14::TimesRoman);
  std::string widths;
  for (int code = 33; code <= 126; ++code) {
    widths += fmt::format("{} ", times[static_cast<std::size_t>(code)]);
  }
  const std::string resources = fmt::format(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /KUYGUP+Times-Roman "
      "/FirstChar 33 /LastChar 126 /Widths [{}] /Encoding /WinAnsiEncoding >> >> >>",
      widths);
  // Words a quarter em apart.
  const std::string content =
      "BT /F1 10 Tf 12 TL 1 0 0 1 40 170 Tm "
      "[(Every)-250(compiled)-250(trace)-250(holds)-250(the)-250(guards)-250(it)-250(needs)-250(to)"
      "-250(check)] TJ T* "
      "[(the)-250(speculation)-250(made)-250(when)-250(it)-250(was)-250(recorded,)-250(and)-250(a)] TJ "
      "T* [(unmistakably)-250(exits)-250(when)-250(a)-250(guard)-250(fails.)] TJ ET\n";
  cos::Document doc = objects::open(vexa::testing::one_page(content, "/MediaBox [0 0 300 200]", resources));
  Picked picked = pick_first(doc);
  ASSERT_EQ(picked.block.rows.size(), 3u);
  const auto old_lines = line_extents(picked.runs);
  const std::string text = picked.block.text;
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto lines = line_extents(runs_showing(doc, word_set(text)));
  ASSERT_EQ(lines.size(), old_lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_NEAR(lines[k].start, old_lines[k].start, 0.5) << k;
    EXPECT_NEAR(lines[k].end, old_lines[k].end, 0.5) << k;
  }
  const auto words = vexa::edit::shown_words::have_pdftotext() ? vexa::edit::shown_words::pdftotext_words(doc)
                                                               : std::nullopt;
  if (words) {
    std::vector<std::string> read;
    for (const auto& word : *words) read.push_back(word.text);
    EXPECT_EQ(read, words_of(text));
  }
}

// Text drawn twice as wide as it is high is measured as drawn: its lines
// still end inside the paragraph's box.
TEST(ParagraphRewrite, WideTextIsMeasuredAsDrawn) {
  cos::Document doc = times_page(
      "BT /F1 5 Tf 2 0 0 1 40 170 Tm (A paragraph of text drawn wide) Tj 0 -12 Td (across the page and "
      "down) Tj 0 -12 Td (for three rows) Tj ET\n");
  Picked picked = pick_by_text(doc, "A paragraph of text drawn wide");
  const content::Rect old_rect = picked.block.rect;
  const std::string text = "A paragraph of text drawn wide across the page and down for rows of it";
  auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  const auto lines = line_extents(runs_showing(doc, word_set(text)));
  ASSERT_GE(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NEAR(line.start, old_rect[0], 0.5);
    EXPECT_LE(line.end, old_rect[2] + 0.5);
  }
}

// A row that ends while the next row's first word would have fitted beside
// it, over a row of another size or with other text beside it, keeps its
// end when the new text comes without line feeds: the next row's words stay
// on their own row.
TEST(ParagraphRewrite, RowsThatEndEarlyKeepTheirEnds) {
  const struct {
    const char* label;
    std::string content;
    std::string text;
    // A word of the first row and one that must stay below it.
    std::string first_row_word;
    std::string next_row_word;
  } cases[] = {
      // Rows of labels set larger than their values, as a record's fields.
      {"a row of a value over the next row's label",
       "BT /F1 12 Tf 1 0 0 1 20 170 Tm (Location:) Tj /F1 10 Tf ( the north wing) Tj ET\n"
       "BT /F1 12 Tf 1 0 0 1 20 156 Tm (Reference:) Tj /F1 10 Tf ( the volume and issue of the series that holds) "
       "Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 20 144 Tm (it, with its year and pages.) Tj ET\n",
       "Location: the north wing Reference: the volume and issue of the series holds it, with its year and "
       "pages.",
       "wing", "Reference:"},
      // Tagged: the labels are one paragraph, the leader an artifact.
      {"a label with a leader beside it",
       "/P <</MCID 0>> BDC BT /F1 10 Tf 1 0 0 1 20 170 Tm (NAME :) Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 20 158 Tm (NUMBER OF THE CARD OF THE HOLDER :) Tj ET EMC\n"
       "/Artifact BMC BT /F1 10 Tf 1 0 0 1 60 170 Tm (..............................) Tj ET EMC\n",
       "NAME : OF THE CARD OF THE HOLDER :", "NAME", "CARD"},
      // A letter of a word written down the margin, off the row's baseline.
      {"a label with a letter half a row above it beside it",
       "/P <</MCID 0>> BDC BT /F1 10 Tf 1 0 0 1 20 170 Tm (NAME :) Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 20 158 Tm (NUMBER OF THE CARD OF THE HOLDER :) Tj ET EMC\n"
       "/Artifact BMC BT /F1 10 Tf 1 0 0 1 70 175 Tm (Y) Tj ET EMC\n",
       "NAME : OF THE CARD OF THE HOLDER :", "NAME", "CARD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(c.content);
    Picked picked = pick_first(doc);
    ASSERT_GE(picked.block.rows.size(), 2u) << picked.block.editor_text;
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, c.text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    const auto runs = runs_showing(doc, word_set(c.text));
    std::optional<double> first, next;
    for (const auto& run : runs) {
      const auto words = words_of(run.text);
      if (std::ranges::find(words, c.first_row_word) != words.end()) first = run.origin.y;
      if (std::ranges::find(words, c.next_row_word) != words.end()) next = run.origin.y;
    }
    ASSERT_TRUE(first && next);
    EXPECT_LT(*next, *first - 5);
  }
}

}  // namespace
}  // namespace vexa::edit::text::rewrite

namespace vexa::edit::text::rewrite {
namespace {

// A raised ordinal ending drawn as a run of its own, smaller and set off
// its row's baseline, stays raised when its paragraph is rewritten: by the
// place it was drawn at, or by its text rise, once.
TEST(ParagraphRewrite, ScriptRunsKeepTheirRise) {
  const struct {
    const char* label;
    std::string first_row;
  } cases[] = {
      {"set off by its place",
       "BT /F1 10 Tf 1 0 0 1 20 170 Tm (It came between the 240) Tj ET\n"
       "BT /F1 6.5 Tf 1 0 0 1 125.5 174 Tm (th) Tj ET\n"
       "BT /F1 10 Tf 1 0 0 1 131.3 170 Tm ( and the last of the words) Tj ET\n"},
      {"set off by its rise",
       "BT /F1 10 Tf 1 0 0 1 20 170 Tm (It came between the 240) Tj /F1 6.5 Tf 4 Ts (th) Tj "
       "0 Ts /F1 10 Tf ( and the last of the words) Tj ET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = times_page(
        c.first_row + "BT /F1 10 Tf 1 0 0 1 20 158 Tm (in the paragraph, as it was written.) Tj ET\n");
    Picked picked = pick_first(doc);
    ASSERT_GE(picked.block.rows.size(), 2u) << picked.block.editor_text;
    const std::string text =
        "It came between the 240th and the last of words in the paragraph, as it was written.";
    auto result = rewrite_paragraphs(doc, 0, std::move(picked.runs), picked.index, text, {});
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    auto runs = page_text_runs(doc, 0);
    ASSERT_TRUE(runs.has_value());
    std::optional<double> body;
    std::optional<double> script;
    for (const auto& run : *runs) {
      if (run.text.find("240") != std::string::npos) body = run.origin.y;
      if (run.size < 8 && run.text.find("th") != std::string::npos) script = run.origin.y;
    }
    ASSERT_TRUE(body && script);
    EXPECT_NEAR(*script - *body, 4.0, 0.01);
  }
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
