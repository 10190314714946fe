// Writing laid-out lines of new text: each line's break mark, its start,
// the word spacing a justified line needs and its text, shown in the font
// of the text it replaces or through an encoder that may switch fonts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.hpp"
#include "edit/error.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "edit/text/word_kerns.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text {

// The operations that show `text` in `font`: one "Tj" when the font encodes
// the whole text; otherwise the words between blanks, each blank replaced by
// a displacement of one blank advance (`space_advance` em, plus character
// and word spacing, at least `least_blank` em: blank_move) shown with the word
// before it in one "TJ" ([word displacement], or [displacement] after no
// word), the last word with "Tj", so a blank advances as it should even in a
// subset that has no glyph for it. With `kerns`, a kerned word is drawn in
// a "TJ" with its own moves between its glyphs. Fails when the displacement
// is not finite or a word has no codes in the font.
std::expected<std::vector<content::Operation>, Error> show_in_source_font(
    const fonts::PdfFont& font, std::string_view text, double size, double space_advance, double char_spacing,
    double word_spacing, double least_blank = kLeastBlankMove, const WordKerns* kerns = nullptr);

namespace rewrite {

// Line alignments: left, centre, right, justify; kAlignDefault in a row's
// entry stands for the paragraph's default alignment.
inline constexpr std::uint8_t kAlignLeft = 0;
inline constexpr std::uint8_t kAlignCenter = 1;
inline constexpr std::uint8_t kAlignRight = 2;
inline constexpr std::uint8_t kAlignJustify = 3;
inline constexpr std::uint8_t kAlignDefault = 0xFF;

// How the lines of one paragraph are placed and shown.
struct LineLayout {
  // One alignment per row of the text (the lines between line feeds).
  std::vector<std::uint8_t> alignments;
  // Lines are shown in this font when present, else through `encoder`.
  std::shared_ptr<const fonts::PdfFont> source_font;
  std::optional<TextEncoder> encoder;
  // Page units: the width a justified line is stretched to.
  double justify_width = 0;
  // Tz / 100.
  double horizontal_scale = 1;
  // Page units per text-space unit, for widths.
  double width_scale = 1;
  // Text space: the "Tf" size.
  double font_size = 0;
  // Advance of a blank in the source font, in em.
  double space_advance = 0;
  double char_spacing = 0;
  // Text space: baseline to baseline.
  double leading = 0;
  TextMeasurer measure;
  // Page units: the width left, centre and right alignment place a line in,
  // from the paragraph's left edge.
  double box_width = 0;
  // Page units: how far right of the left edge the first line's start (the
  // text's origin) lies, and where left and justified lines start: the
  // first one at its indent, the others at theirs; each fills the box from
  // there.
  double origin_indent = 0;
  LineIndents indents;
  // Page units per text-space unit, for the start offset.
  double offset_scale = 1;
  // Page units: where right-aligned lines end when `use_right_edge` is set.
  double right_edge = 0;
  bool use_right_edge = false;
  // Right-to-left: the unjustified lines of a justified paragraph are set
  // flush right.
  bool rtl = false;
  std::uint8_t default_alignment = kAlignLeft;
  // Extra word spacing is set with "Tw"; when false it is written as "TJ"
  // displacements after each blank.
  bool tw_applies = true;
  // When set, lines are shown through it instead: the operations that show
  // a line's text (logical order) from the current text position, in fonts
  // they select themselves. Such lines are not justified: the blanks of
  // shaped text are glyphs that word spacing does not stretch.
  std::function<std::expected<std::vector<content::Operation>, Error>(std::string_view)> shaped_show;
};

// Text space: where an emitted line starts and ends, and where its
// underline goes.
struct LinePlacement {
  double start_x = 0;
  double end_x = 0;
  double underline_y = 0;

  friend bool operator==(const LinePlacement&, const LinePlacement&) = default;
};

// What the operations written so far have set: the font of the last "Tf",
// the start x of the current line and the current "Tw".
struct LineEmitState {
  std::string font;
  double x = 0;
  double word_spacing = 0;
};

// Appends the lines' operations to `out`, one line per next(), inside a
// text object whose first line starts at x = 0 with `font` selected and a
// word spacing of 0. "Tf", "Td" and "Tw" are written only when they change.
// Every line after the first is preceded by an empty marked-content
// sequence, /SVSoft with the wrap's swallowed blank count or /SVHard, so a
// later reading tells wrapped lines from explicit breaks.
class LineEmitter {
 public:
  LineEmitter(std::span<const LayoutLine> lines, const LineLayout& layout, std::string font,
              std::vector<content::Operation>& out);

  // The next line's placement once its operations are appended; none when
  // all lines are done or when the line failed (then error() holds why).
  // After a failure it emits nothing more.
  std::optional<LinePlacement> next();
  const std::optional<Error>& error() const { return error_; }

 private:
  std::expected<LinePlacement, Error> emit(const LayoutLine& line);

  std::span<const LayoutLine> lines_;
  std::size_t index_ = 0;
  std::uint64_t hard_group_ = 0;
  const LineLayout& layout_;
  LineEmitState state_;
  std::vector<content::Operation>& out_;
  std::optional<Error> error_;
};

}  // namespace rewrite
}  // namespace vexa::edit::text
