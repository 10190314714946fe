/*
 * Splits each cluster's text among the glyphs that draw it, in three passes: glyphs claim the
 * characters they map to, the leftovers go to one chosen glyph, and right-to-left texts are
 * reversed last. The result has one text per glyph, in the row's order.
 */
#include "edit/fonts/glyph_shares.hpp"

#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"

namespace vexa::edit {

std::vector<std::string> glyph_shares(std::span<const fonts::RowGlyph> row,
                                      const std::function<std::uint32_t(char32_t)>& glyph_of,
                                      bool right_to_left) {
  std::vector<std::string> texts(row.size());
  for (std::size_t first = 0; first < row.size();) {
    // A cluster runs up to the next glyph that carries text.
    std::size_t end = first + 1;
    while (end < row.size() && row[end].text.empty()) ++end;
    const auto chars = code_points(row[first].text);
    std::vector<bool> claimed(chars.size(), false);
    for (std::size_t k = first; k < end; ++k) {
      for (std::size_t c = 0; c < chars.size(); ++c) {
        // A claimed character is passed over, so in a cluster with the same letter twice the
        // second matching glyph takes the second one.
        if (claimed[c] || glyph_of(chars[c]) != row[k].glyph) continue;
        claimed[c] = true;
        cos::append_utf8(texts[k], chars[c]);
        break;
      }
    }
    std::string rest;
    for (std::size_t c = 0; c < chars.size(); ++c) {
      if (!claimed[c]) cos::append_utf8(rest, chars[c]);
    }
    if (!rest.empty()) {
      std::size_t target = first;
      bool target_free = texts[first].empty();
      for (std::size_t k = first + 1; k < end; ++k) {
        const bool free = texts[k].empty();
        // A glyph without text beats one that has some, whatever their widths: a free one of
        // advance 300 wins over a taken one of 600. Between equals the wider wins, and a tie keeps
        // the earlier.
        if ((free && !target_free) || (free == target_free && row[k].advance > row[target].advance)) {
          target = k;
          target_free = free;
        }
      }
      texts[target] += rest;
    }
    first = end;
  }
  if (right_to_left) {
    for (auto& text : texts) {
      const auto chars = code_points(text);
      if (chars.size() < 2) continue;
      text.clear();
      for (auto c = chars.rbegin(); c != chars.rend(); ++c) cos::append_utf8(text, *c);
    }
  }
  return texts;
}

}  // namespace vexa::edit
