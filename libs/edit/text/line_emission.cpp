#include "edit/text/line_emission.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/logical_order.hpp"
#include "edit/text/text_emission.hpp"

namespace vexa::edit::text {
std::expected<std::vector<content::Operation>, Error> show_in_source_font(
    const fonts::PdfFont& font, std::string_view text, double size, double space_advance, double char_spacing,
    double word_spacing, double least_blank, const WordKerns* kerns) {
  std::vector<content::Operation> out;
  // The whole text in one show when the font draws every code of it; a
  // blank whose code the font has no glyph for (a subset font that never
  // drew a blank) becomes a displacement instead.
  if (auto whole = fonts::PdfFont::encode_text(font, text); whole && codes_drawn(font, *whole)) {
    if (auto kerned = kerns ? kerned_elements(font, text, *kerns) : std::nullopt) {
      out.push_back(content::Operation::create("TJ", {cos::Object::array(std::move(*kerned))}));
    } else {
      out.push_back(content::Operation::create("Tj", {string_operand(*whole)}));
    }
    return out;
  }
  // Never so little that a reader would run the words together.
  const double adjustment =
      -1000 * blank_move(space_advance, size, char_spacing, word_spacing, least_blank) / size;
  if (!std::isfinite(adjustment)) {
    return std::unexpected(Error::message("the source font's space advance is invalid"));
  }
  // Each distinct word is encoded once: encoding reads the font's whole
  // code map. A word followed by a blank is shown with the blank's move in
  // one array, so that the move follows the word's last glyph: a reader
  // that adds the character spacing to a move shown on its own (pdf.js)
  // would take a tight move for no space at all. A kerned word is its
  // pieces with its moves between them.
  std::unordered_map<std::string_view, cos::Array> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view word =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    cos::Array moved;
    if (!word.empty()) {
      auto known = words.find(word);
      if (known == words.end()) {
        auto kerned = kerns ? kerned_elements(font, word, *kerns) : std::nullopt;
        if (!kerned) {
          auto bytes = fonts::PdfFont::encode_text(font, word);
          if (!bytes)
            return std::unexpected(Error::message("the source font cannot show the replacement text"));
          kerned = cos::Array{string_operand(*bytes)};
        }
        known = words.emplace(word, std::move(*kerned)).first;
      }
      moved = known->second;
    }
    if (blank == std::string_view::npos) {
      if (moved.size() == 1) {
        out.push_back(content::Operation::create("Tj", {std::move(moved.front())}));
      } else if (!moved.empty()) {
        out.push_back(content::Operation::create("TJ", {cos::Object::array(std::move(moved))}));
      }
      break;
    }
    moved.push_back(number_operand(adjustment));
    out.push_back(content::Operation::create("TJ", {cos::Object::array(std::move(moved))}));
    start = blank + 1;
  }
  return out;
}

namespace rewrite {
namespace {

using content::Operation;

// The text without leading and trailing U+0020 blanks.
std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The text up to its last character that is not a blank.
std::string_view without_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The display text cut after every blank; the last piece is the rest.
std::vector<std::string_view> pieces_after_blanks(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank + 1;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

}  // namespace

LineEmitter::LineEmitter(std::span<const LayoutLine> lines, const LineLayout& layout, std::string font,
                         std::vector<content::Operation>& out)
    : lines_(lines), layout_(layout), out_(out) {
  state_.font = std::move(font);
}

std::optional<LinePlacement> LineEmitter::next() {
  if (error_ || index_ >= lines_.size()) return std::nullopt;
  auto placed = emit(lines_[index_]);
  if (!placed) {
    error_ = std::move(placed.error());
    return std::nullopt;
  }
  ++index_;
  return *placed;
}

std::expected<LinePlacement, Error> LineEmitter::emit(const LayoutLine& line) {
  const LineLayout& layout = layout_;
  const std::size_t i = index_;
  const auto measure = [&](std::string_view text) { return measure_text(layout.measure, text).width; };

  if (i > 0 && !line.soft_break && hard_group_ < std::numeric_limits<std::uint64_t>::max()) ++hard_group_;
  std::uint8_t alignment = layout.default_alignment;
  if (hard_group_ < layout.alignments.size() && layout.alignments[hard_group_] != kAlignDefault) {
    alignment = layout.alignments[hard_group_];
  }

  const std::string_view trimmed = trim_blanks(line.text);
  const auto spaces = static_cast<std::uint64_t>(std::count(trimmed.begin(), trimmed.end(), ' '));

  double natural = 0;
  double offset = 0;
  double word_spacing = 0;
  bool justified = false;
  // Left and justified lines start at their indent and fill the box from
  // there; centred and right-aligned ones are placed in the whole box.
  const double indent = i == 0 ? layout.indents.first : layout.indents.later;
  const double from_origin = (indent - layout.origin_indent) / layout.offset_scale;
  // A justified line is stretched to the edge unless it ends its row: the
  // paragraph's last line, or one a line feed follows.
  const bool ends_row = i + 1 >= lines_.size() || !lines_[i + 1].soft_break;
  if (alignment == kAlignJustify && spaces > 0 && !ends_row && !layout.shaped_show &&
      std::abs(layout.horizontal_scale) > 1e-6) {
    const double width = measure(trimmed);
    const double ws = std::max(0.0, layout.justify_width - indent - width) / layout.width_scale /
                      layout.horizontal_scale / static_cast<double>(spaces);
    if (std::isfinite(ws) && ws > 0) {
      justified = true;
      natural = width;
      word_spacing = ws;
      offset = from_origin;
    }
  }
  if (!justified) {
    // Right-to-left text is drawn from its end: its trailing blanks are on
    // the left and take room.
    natural =
        measure(is_mostly_rtl(line.text) ? std::string_view(line.text) : without_trailing_blanks(line.text));
    const double room = std::max(0.0, layout.box_width - indent - natural) / layout.offset_scale;
    switch (alignment) {
      case kAlignCenter:
        offset = from_origin + room * 0.5;
        break;
      case kAlignRight:
        offset =
            layout.use_right_edge ? (layout.right_edge - natural) / layout.offset_scale : from_origin + room;
        break;
      case kAlignJustify:
        offset = from_origin + (layout.rtl ? room : 0);
        break;
      default:
        offset = from_origin;
    }
  }

  if (i > 0) {
    if (line.soft_break) {
      cos::Dictionary properties;
      const auto count = std::min<std::uint64_t>(
          line.soft_break_count, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
      properties.set("N", cos::Object::integer(static_cast<std::int64_t>(count)));
      out_.push_back(Operation::create(
          "BDC", {cos::Object::name("SVSoft"), cos::Object::dictionary(std::move(properties))}));
    } else {
      out_.push_back(Operation::create("BMC", {cos::Object::name("SVHard")}));
    }
    out_.push_back(Operation::create("EMC", {}));
  }
  if (i > 0 || offset != 0) {
    out_.push_back(Operation::create(
        "Td", {number_operand(offset - state_.x), number_operand(i > 0 ? -layout.leading : 0.0)}));
    state_.x = offset;
  }

  const double tw = layout.tw_applies ? word_spacing : 0.0;
  const double adjustment = layout.tw_applies ? 0.0 : word_spacing;
  // A NaN differs from everything, itself included.
  if (!(tw == state_.word_spacing)) {
    out_.push_back(Operation::create("Tw", {number_operand(tw)}));
    state_.word_spacing = tw;
  }

  if (layout.shaped_show) {
    auto shown = layout.shaped_show(line.text);
    if (!shown) return std::unexpected(std::move(shown.error()));
    for (auto& op : *shown) out_.push_back(std::move(op));
    // The show selected fonts of its own.
    state_.font.clear();
  }
  const std::string display = layout.shaped_show ? std::string() : text_regions::visual_order(line.text);
  std::vector<std::string_view> pieces;
  if (adjustment > 0) {
    pieces = pieces_after_blanks(display);
  } else if (!layout.shaped_show) {
    pieces.emplace_back(display);
  }
  for (const std::string_view piece : pieces) {
    if (layout.source_font) {
      const fonts::PdfFont& font = *layout.source_font;
      const std::string painted = font.indic ? indic_to_visual(piece) : std::string(piece);
      auto shown =
          show_in_source_font(font, painted, layout.font_size, layout.space_advance, layout.char_spacing, tw, kLeastBlankMove,
                              font.indic ? nullptr : layout.measure.kerns);
      if (!shown) return std::unexpected(std::move(shown.error()));
      for (auto& op : *shown) out_.push_back(std::move(op));
    } else {
      const EncodedText segments = layout.encoder ? layout.encoder->encode(piece) : std::nullopt;
      if (!segments) return std::unexpected(Error::message(fmt::format("\"{}\" can't be shown", line.text)));
      for (const auto& segment : *segments) {
        if (segment.font != state_.font) {
          out_.push_back(select_font(segment.font, layout.font_size));
          state_.font = segment.font;
        }
        out_.push_back(Operation::create("Tj", {string_operand(segment.bytes)}));
      }
    }
    if (adjustment > 0 && piece.ends_with(' ')) {
      out_.push_back(Operation::create(
          "TJ", {cos::Object::array({number_operand(-1000 * adjustment / layout.font_size)})}));
    }
  }

  LinePlacement placement;
  placement.start_x = offset;
  placement.end_x = (natural + static_cast<double>(spaces) * (adjustment + tw) * layout.horizontal_scale *
                                   layout.width_scale) /
                        layout.width_scale +
                    offset;
  placement.underline_y = -0.12 * layout.font_size - static_cast<double>(i) * layout.leading;
  return placement;
}

}  // namespace rewrite
}  // namespace vexa::edit::text
