// The text layout of XFA forms: plain text cut into paragraphs, words
// measured with the standard fonts' widths in WinAnsiEncoding, lines broken
// within a box and placed as runs of one style each, with the height the
// text takes. Captions, field values and draws all pass through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xfa/layout/items.hpp"
#include "xfa/style.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa::layout {

// The style a text block starts with (its node's font over the inherited
// style). Size 1 to 300, horizontal scale 0.01 to 10 once clamped.
struct TextStyle {
  double size = 10;
  Color color;
  double horizontal_scale = 1;
  Family family = Family::Fixed;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};
// The font of static text is the same record.
using TextFont = TextStyle;

// A node's paragraph settings.
struct ParaSettings {
  // Absent: 1.15 × the line's largest size.
  std::optional<double> line_height;
  double margin_left = 0;
  double margin_right = 0;
  double space_above = 0;
  double space_below = 0;
  double text_indent = 0;
  // 0 top, 1 middle, 2 bottom.
  std::uint8_t v_align = 0;
  // 0 left, 1 center, 2 right, 3 justify.
  std::uint8_t h_align = 0;
  friend bool operator==(const ParaSettings&, const ParaSettings&) = default;
};

// Paragraphs of the text layout are the template's rich-text paragraphs: a
// span is a run with its own overrides, whose content is its embedded
// reference when it has one, else its text.
using Paragraph = RichParagraph;
using Span = RichRun;

// A measured word: its text with its trailing space, the resolved style, its
// whole width and the span's link.
struct Word {
  std::string text;
  TextStyle style;
  double width = 0;
  std::shared_ptr<const std::string> link;
};

struct TextBlock {
  // Line by line, left to right.
  std::vector<TextRun> runs;
  double height = 0;
};

// The text of an embedded reference, given its name and the bytes of budget
// left: a page number, the page-count placeholder or a field's value.
using EmbeddedResolver = std::function<std::string(std::string_view name, std::size_t budget)>;

// Bytes that embedded references may bring into one text block.
inline constexpr std::size_t kEmbeddedBudget = 1'048'576;

// Plain text cut at every line feed, carriage return (a CR LF pair is one
// break), U+2028 and U+2029; never empty.
std::vector<Paragraph> plain_paragraphs(std::string_view text);

// The words of one paragraph's spans; `budget` is lowered by the bytes of
// embedded text taken.
std::vector<Word> measure_words(std::span<const Span> spans, const TextStyle& style,
                                const EmbeddedResolver& resolver, std::size_t& budget);

// The width of a text in a style: its WinAnsi bytes' table widths summed,
// times size / 1000, times the horizontal scale.
double text_width(std::string_view text, const TextStyle& style);

// The paragraphs broken into lines within the box and placed as runs (each
// run's y on its baseline), with the height the text takes.
TextBlock flow_text(std::span<const Paragraph> paragraphs, const Rect& box, const ParaSettings& para,
                    const TextStyle& style, const EmbeddedResolver& resolver);

// The longest beginning of the text of at most `limit` bytes that ends on a
// character boundary.
std::string_view truncate_at_boundary(std::string_view text, std::size_t limit);

}  // namespace vexa::xfa::layout

namespace vexa::xfa {
// Whether the part of a web address after its "//" names a host.
bool link_has_host(std::string_view rest);
}  // namespace vexa::xfa
