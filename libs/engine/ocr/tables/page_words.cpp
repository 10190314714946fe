/*
 * Produces word boxes in one form from two sources, so that later steps need not care whether a
 * page had text of its own. text_words joins glyphs into words in page points, and scale_words
 * then brings them to raster pixels. raster_words does the whole way in one go for recognised
 * words, from PDF user space through the page's rotation to pixels.
 */
#include "engine/ocr/tables/page_words.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "cos/utf8.hpp"

namespace vexa::engine::ocr::tables {

namespace vo = ::vexa::ocr;

namespace {

// Widens one side of a word's box by a glyph's value; a value that is not
// a number leaves the side as it was.
void page_words_widen(float& side, float value, bool smaller) {
  if (std::isnan(value)) return;
  side = smaller ? std::min(side, value) : std::max(side, value);
}

// Whether glyph `i` starts a word of its own (the first glyph always does).
bool page_words_opens(const render::text::PageText& text, std::size_t i) {
  if (i == 0) return true;
  if (i < text.space_before.size() && text.space_before[i] != 0) return true;
  // Glyphs may outnumber the line ids. The first glyph without an id opens a word and later ones
  // join it: with ids for glyphs 0 and 1 only, glyph 2 opens and glyph 3 joins, unless a space
  // flag parts them.
  const bool has_id = i < text.line_ids.size();
  const bool before_has_id = i - 1 < text.line_ids.size();
  if (has_id && before_has_id) return text.line_ids[i] != text.line_ids[i - 1];
  return !has_id && before_has_id;
}

}  // namespace

std::vector<vo::Word> text_words(const render::text::PageText& text) {
  std::vector<vo::Word> words;
  vo::Word open;
  bool have_open = false;
  const auto finish = [&] {
    // `open` may be left moved-from here, which is harmless because have_open goes false and the
    // next glyph that is not blank assigns a fresh Word before using it.
    if (have_open && !cos::trim_white_space(open.text).empty()) words.push_back(std::move(open));
    have_open = false;
  };
  for (std::size_t i = 0; i < text.glyphs.size(); ++i) {
    const render::text::Glyph& glyph = text.glyphs[i];
    // A space glyph ends a word as a space flag does: files that draw their
    // spaces as glyphs set no flags, and their lines would read as one word.
    if (cos::trim_white_space(glyph.text).empty()) {
      finish();
      continue;
    }
    if (!have_open || page_words_opens(text, i)) {
      finish();
      open = vo::Word{};
      open.engine = "text";
      open.text = glyph.text;
      open.x0 = glyph.x0;
      open.y0 = glyph.y0;
      open.x1 = glyph.x1;
      open.y1 = glyph.y1;
      have_open = true;
      continue;
    }
    open.text += glyph.text;
    page_words_widen(open.x0, glyph.x0, true);
    page_words_widen(open.y0, glyph.y0, true);
    page_words_widen(open.x1, glyph.x1, false);
    page_words_widen(open.y1, glyph.y1, false);
  }
  finish();
  return words;
}

std::vector<vo::Word> scale_words(std::span<const vo::Word> words, float scale) {
  std::vector<vo::Word> scaled(words.begin(), words.end());
  for (vo::Word& word : scaled) {
    word.x0 *= scale;
    word.y0 *= scale;
    word.x1 *= scale;
    word.y1 *= scale;
  }
  return scaled;
}

std::vector<vo::Word> raster_words(std::span<const PageWord> words, const std::optional<render::PageInfo>& page,
                                   float scale) {
  std::vector<vo::Word> out;
  out.reserve(words.size());
  for (const PageWord& word : words) {
    if (cos::trim_white_space(word.text).empty()) continue;
    vo::Word placed;
    placed.text = word.text;
    placed.engine = word.engine;
    placed.confidence = word.confidence;
    if (page) {
      // The floor keeps the divisions below from dividing by zero on a page box without width or
      // height.
      const float w = std::max(page->x1 - page->x0, 0.001F);
      const float h = std::max(page->y1 - page->y0, 0.001F);
      const std::array<std::pair<double, double>, 4> corners{{
          {word.origin.x, word.origin.y},
          {word.origin.x + word.across.x, word.origin.y + word.across.y},
          {word.origin.x + word.up.x, word.origin.y + word.up.y},
          {word.origin.x + word.across.x + word.up.x, word.origin.y + word.across.y + word.up.y},
      }};
      // The box starts inside out, so the first corner that is a number sets both sides. All four
      // corners are needed because a slanted word's extremes can lie at any of them.
      float x0 = std::numeric_limits<float>::infinity();
      float y0 = x0;
      float x1 = -x0;
      float y1 = -x0;
      for (const auto& [x, y] : corners) {
        // Shares of the unrotated page, from its left and top edges; v is turned over because y
        // grows upwards in user space.
        float u = (static_cast<float>(x) - page->x0) / w;
        float v = (page->y1 - static_cast<float>(y)) / h;
        switch (page->rotation) {
          // Turns the shares clockwise with the page. At 90 degrees a corner at u 0.25, v 0.1
          // moves to u 0.9, v 0.25. The pair is built from the old values before either is
          // assigned.
          case 90: std::tie(u, v) = std::pair{1.0F - v, u}; break;
          case 180: std::tie(u, v) = std::pair{1.0F - u, 1.0F - v}; break;
          case 270: std::tie(u, v) = std::pair{v, 1.0F - u}; break;
          default: break;
        }
        // Width and height are applied after the turn, as they are those of the displayed page.
        const float px = u * page->width;
        const float py = v * page->height;
        if (!std::isnan(px)) {
          x0 = std::min(x0, px);
          x1 = std::max(x1, px);
        }
        if (!std::isnan(py)) {
          y0 = std::min(y0, py);
          y1 = std::max(y1, py);
        }
      }
      placed.x0 = x0 * scale;
      placed.y0 = y0 * scale;
      placed.x1 = x1 * scale;
      placed.y1 = y1 * scale;
    }
    out.push_back(std::move(placed));
  }
  return out;
}

}  // namespace vexa::engine::ocr::tables
