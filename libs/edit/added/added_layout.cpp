/*
 * Breaks the text of an added text box into the lines that fit its width. The text is split into
 * paragraphs at line feeds, and each paragraph goes to one of three Breaker methods, chosen by the
 * font program and the scripts found in it. All three append to one shared list, so lines come out
 * in reading order, each with its direction and the index of its paragraph.
 */
#include "edit/added/added_layout.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <string_view>

#include "edit/text/complex_text.hpp"
#include "fonts/program.hpp"

namespace vexa::edit {
namespace {

// Returns at least one part, and an empty one between adjacent separators, so a blank line in the
// text survives as a paragraph. The parts are views into `text` and are valid only as long as it
// is.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The paragraph's direction from its first strong character outside
// isolates; left to right when it has none.
bool first_strong_is_rtl(std::string_view paragraph) {
  std::size_t isolates = 0;
  for (char32_t c : fonts::detail::decode_utf8(paragraph)) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_LEFT_TO_RIGHT:
        if (isolates == 0) return false;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (isolates == 0) return true;
        break;
      case U_BLOCK_SEPARATOR:
        // A paragraph separator ends the search, so strong characters after it have no say.
        return false;
      case U_FIRST_STRONG_ISOLATE:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
        ++isolates;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        if (isolates > 0) --isolates;
        break;
      default:
        break;
    }
  }
  return false;
}

// Holds references to the style and the output list, so both must outlive it. Each method ends by
// appending the line in progress, which gives even an empty paragraph one line.
class Breaker {
 public:
  Breaker(const AddedText& style, double limit, std::vector<AddedTextLine>& lines)
      : style_(style), limit_(limit), lines_(lines) {}

  double measure(std::string_view text) const {
    if (style_.font_file) {
      if (auto width = fonts::program_text_width(*style_.font_file, text, style_.size)) return *width;
    }
    return plain_text_width(style_, text);
  }

  // Greedy filling that measures the whole candidate line each time instead of adding up word
  // widths. The first word is taken unmeasured, so a word wider than the limit gets a line of its
  // own and is never split.
  void plain(std::string_view paragraph, std::size_t index) {
    std::string line;
    for (const auto word : split(paragraph, ' ')) {
      if (line.empty()) {
        line = word;
        continue;
      }
      std::string candidate = line + ' ' + std::string(word);
      if (measure(candidate) <= limit_) {
        line = std::move(candidate);
      } else {
        lines_.push_back(AddedTextLine{std::move(line), false, index});
        line = word;
      }
    }
    lines_.push_back(AddedTextLine{std::move(line), false, index});
  }

  // Adds up word widths, with the space measured once. With a limit of 100, a space of 5 and words
  // of 60, 30 and 20, the second word reaches 95 and stays; the third would reach 120 and starts a
  // new line.
  void complex(std::string_view paragraph, std::size_t index, bool rtl) {
    const double space = added_text_width(style_, " ", rtl);
    std::string line;
    double width = 0;
    for (const auto word : split(paragraph, ' ')) {
      const double word_width = added_text_width(style_, word, rtl);
      if (line.empty()) {
        line = word;
        width = word_width;
        continue;
      }
      const double candidate = width + space + word_width;
      if (candidate <= limit_) {
        line += ' ';
        line += word;
        width = candidate;
      } else {
        lines_.push_back(AddedTextLine{std::move(line), rtl, index});
        line = word;
        width = word_width;
      }
    }
    lines_.push_back(AddedTextLine{std::move(line), rtl, index});
  }

  // Can break between any two glyphs, not just at spaces, since Thai is written without spaces
  // between words. If shaping fails, the paragraph is broken at spaces instead.
  void clusters(std::string_view paragraph, std::size_t index) {
    const auto shaped = shape_bidi_text(style_, paragraph, false);
    if (!shaped) {
      complex(paragraph, index, false);
      return;
    }
    std::string line;
    double width = 0;
    bool empty = true;
    const auto add = [&](const std::string& text, double unit) {
      // The first unit is accepted whatever its width, and after a break the unit is added without
      // another test, so no line is left empty by a unit wider than the limit.
      if (!empty && width + unit > limit_) {
        lines_.push_back(AddedTextLine{std::move(line), false, index});
        line.clear();
        width = 0;
      }
      line += text;
      width += unit;
      empty = false;
    };
    for (const auto& piece : shaped->pieces) {
      if (const auto* glyphs = std::get_if<ShapedGlyphs>(&piece)) {
        for (const auto& glyph : glyphs->row.glyphs) {
          // The advance is relative to the font size: 0.5 at size 12 with a spacing of 1 takes 7.
          add(glyph.text, glyph.advance * style_.size + style_.char_spacing);
        }
        continue;
      }
      for (char32_t c : fonts::detail::decode_utf8(std::get<PlainPiece>(piece).text)) {
        std::string text;
        append_utf8(text, c);
        add(text, plain_text_width(style_, text));
      }
    }
    lines_.push_back(AddedTextLine{std::move(line), false, index});
  }

 private:
  const AddedText& style_;
  double limit_;
  std::vector<AddedTextLine>& lines_;
};

}  // namespace

// Wrapped lines carry their paragraph's index and so share its alignment. With align 1 and aligns
// {inherit, 2}, paragraph 0 gives 1, paragraph 1 gives 2, and paragraph 5, past the list, gives 1.
std::uint8_t added_line_align(const AddedText& text, std::size_t paragraph) {
  if (paragraph < text.aligns.size() && text.aligns[paragraph] != kInheritAlign)
    return text.aligns[paragraph];
  return text.align;
}

std::vector<AddedTextLine> layout_added_text(const AddedText& text) {
  // A box given right to left is as wide as one given left to right.
  const double box_width = std::abs(text.rect[2] - text.rect[0]);
  // The limit is never below the font size, so a box 5 wide with 12 point text is filled as if it
  // were 12 wide.
  const double limit = std::isnan(text.size) ? box_width : std::max(box_width, text.size);
  std::vector<AddedTextLine> lines;
  Breaker breaker(text, limit, lines);
  const auto paragraphs = split(text.text, '\n');
  for (std::size_t index = 0; index < paragraphs.size(); ++index) {
    const auto paragraph = paragraphs[index];
    // This test comes first, so text with its own font program is broken as plain text whatever
    // its script.
    if (text.font_file) {
      breaker.plain(paragraph, index);
      continue;
    }
    // Arabic and Hebrew are tested before Thai, so a paragraph mixing them with Thai is broken at
    // spaces.
    const bool complex =
        has_script(paragraph, ScriptClass::Arabic) || has_script(paragraph, ScriptClass::Hebrew);
    if (complex) {
      breaker.complex(paragraph, index, first_strong_is_rtl(paragraph));
    } else if (has_script(paragraph, ScriptClass::Thai)) {
      breaker.clusters(paragraph, index);
    } else {
      breaker.plain(paragraph, index);
    }
  }
  return lines;
}

}  // namespace vexa::edit
