#include "edit/paragraphs/inkless_runs.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fonts/glyph_ink.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

// Whether `font` draws `text` without ink: it reads its glyphs' outlines,
// encodes the text, and no code of a character other than a blank has a box.
// False where that can't be told.
bool draws_no_ink(const cos::Document& document, const WorkingFonts& fonts, const std::string& name,
                  const std::string& text) {
  const auto font = fonts.table.find(name);
  const cos::Object* value = fonts.dictionary.get(name);
  if (font == fonts.table.end() || !value) return false;
  cos::ObjectPtr keeper;
  const cos::Dictionary* dictionary = as_dictionary(document, *value, keeper);
  if (!dictionary) return false;
  const auto ink = fonts::GlyphInk::load(document, *dictionary, font->second);
  if (!ink) return false;
  std::string shown;
  for (const char c : text) {
    if (c != ' ') shown += c;
  }
  const auto bytes = fonts::PdfFont::encode_text(font->second, shown);
  if (shown.empty() || !bytes) return false;
  const auto codes = fonts::PdfFont::split_codes(font->second, cos::BytesView(*bytes));
  if (codes.empty()) return false;
  for (const auto& code : codes) {
    if (ink->box(font->second, code.code)) return false;
  }
  return true;
}

// Em: how wide `font` draws the characters of `text` other than blanks;
// none where it can't encode them or gives them no width.
std::optional<double> glyphs_width(const fonts::PdfFont& font, const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c != ' ') shown += c;
  }
  const auto bytes = fonts::PdfFont::encode_text(font, shown);
  if (shown.empty() || !bytes) return std::nullopt;
  double width = 0;
  for (const auto& code : fonts::PdfFont::split_codes(font, cos::BytesView(*bytes)))
    width += fonts::PdfFont::code_width(font, code.code);
  return width > 0 && std::isfinite(width) ? std::optional(width) : std::nullopt;
}

}  // namespace

void show_inkless_runs(const cos::Document& document, const WorkingFonts& fonts, const TextBlock& block,
                       std::span<const StylePiece> pieces, std::vector<PageTextRun>& runs) {
  if (!block.invisible) return;
  // Whether each font of the paragraph's lines draws their text, asked once
  // a font and text.
  std::map<std::pair<std::string, std::string>, bool> asked;
  const auto inkless = [&](const PageTextRun& run) {
    const auto key = std::pair(run.font_resource, run.text);
    const auto found = asked.find(key);
    if (found != asked.end()) return found->second;
    const bool none = draws_no_ink(document, fonts, run.font_resource, run.text);
    asked.emplace(key, none);
    return none;
  };
  std::set<std::size_t> drawn;
  for (const StylePiece& piece : pieces) drawn.insert(piece.run);
  const auto& lines = block.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] >= runs.size() || !drawn.contains(lines[i]) || !inkless(runs[lines[i]])) continue;
    // The nearest line before or after it whose font puts ink down.
    std::optional<std::size_t> source;
    for (std::size_t step = 1; step < lines.size() && !source; ++step) {
      for (const std::size_t j : {i - step, i + step}) {
        if (j < lines.size() && lines[j] < runs.size() && !inkless(runs[lines[j]])) {
          source = lines[j];
          break;
        }
      }
    }
    if (!source) return;
    PageTextRun& run = runs[lines[i]];
    const PageTextRun& visible = runs[*source];
    // The run's glyphs are drawn as wide as they were in the visible font:
    // its horizontal scale takes up the difference of the two fonts' widths.
    const auto old_font = fonts.table.find(run.font_resource);
    const auto new_font = fonts.table.find(visible.font_resource);
    if (old_font == fonts.table.end() || new_font == fonts.table.end()) continue;
    const auto old_width = glyphs_width(old_font->second, run.text);
    const auto new_width = glyphs_width(new_font->second, run.text);
    if (!old_width || !new_width) continue;
    run.state.horizontal_scale *= *old_width / *new_width;
    run.font_resource = visible.font_resource;
    run.base_font = visible.base_font;
    run.state.font = visible.state.font;
    run.bold = visible.bold;
    run.italic = visible.italic;
    run.kerned_words.clear();
  }
}

}  // namespace vexa::edit::text_regions::styled
