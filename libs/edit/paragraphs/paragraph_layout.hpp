// Setting replacement text in lines: what the rewritten text keeps of the
// text it replaces (its font, size and spacing), how wide a piece of text
// is in the font chosen for it, and where lines wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "edit/text/text_request.hpp"
#include "edit/text/word_kerns.hpp"

namespace vexa::edit::text::rewrite {

// Line feeds for CR LF and CR; a blank for every other white-space
// character (tab, no-break space, the typographic spaces and separators).
// The ideographic space stays: it is a character of its own in East Asian
// text.
std::string normalize_replacement_text(std::string_view text);

// What the rewrite keeps of the paragraph's first run.
struct BaseStyle {
  // The resource name the run selects its font by.
  std::string font;
  // The run's state with the requested character spacing and scale.
  StateSnapshot state;
  // The "Tf" size to write for the new text.
  double font_size = 0;
  // The run's own "Tf" size.
  double source_font_size = 0;
  // The run's text-to-page scale, at least 1e-6.
  double scale = 1;
};

// The first run's style with the request's size, character spacing and
// horizontal scale (clamped to 10 % .. 1000 %) put in; refused when the run
// selects no font.
std::expected<BaseStyle, Error> base_style(const PageTextRun& run, const TextEditRequest& request);

// How a piece of the new text is measured: in the paragraph's own font, in
// the planned fallback glyphs, or else in a standard font.
struct TextMeasurer {
  const SourceFont* source = nullptr;
  // The moves of the paragraph's kerned words, which text drawn in the
  // source font is set with (and measured by) again.
  const WordKerns* kerns = nullptr;
  const FontCodeMap* fallback = nullptr;
  // Text space.
  double font_size = 0;
  double space_advance = 0.33;
  double char_spacing = 0;
  double word_spacing = 0;
  // Tz / 100.
  double horizontal_scale = 1;
  // Text space to page space.
  double scale = 1;
  // 0 Helvetica, 1 Times, 2 Courier.
  std::uint8_t family = 0;
  bool bold = false;
  bool italic = false;
  // The text is shaped with the built-in complex-script faces (in the
  // standard font of `family` where it needs no shaping) and measured as
  // shown: a line running right to left or left to right.
  bool shaped = false;
  bool right_to_left = false;
};

struct TextWidth {
  // Page units.
  double width = 0;
  // Characters measured.
  std::size_t chars = 0;
};

TextWidth measure_text(const TextMeasurer& measurer, std::string_view text);

// One line of laid-out text.
struct LayoutLine {
  std::string text;
  // The line starts after a wrap, not at the start of the text or of a
  // line after a line feed.
  bool soft_break = false;
  // The blanks the wrap in front of the line swallowed; 0 for a wrap inside
  // a word and for lines that do not start after a wrap.
  std::uint64_t soft_break_count = 0;

  friend bool operator==(const LayoutLine&, const LayoutLine&) = default;
};

// The most bytes of candidate lines measured while breaking one text into
// lines (each wrap point measures the line so far, so the work grows with
// the square of the line length); a text that needs more is refused rather
// than laid out for minutes.
inline constexpr std::uint64_t kMaxLayoutMeasuredBytes = 20'000'000;

// Page units: how far right of the paragraph's left edge its first line
// starts (an indent), and the lines after it.
struct LineIndents {
  double first = 0;
  double later = 0;
};

// Breaks the text into lines at most `limit` wide, less the indent each
// line starts at: at line feeds, at blanks and, in East Asian text, between
// characters the wrap rules allow. A piece wider than the limit stays whole
// on a line of its own. Blanks before a line's first word and after its
// last word stay; blanks at a wrap are dropped and counted. Refused when the
// measuring would pass `budget` bytes.
std::expected<std::vector<LayoutLine>, Error> break_lines(std::string_view text, const TextMeasurer& measurer,
                                                          double limit,
                                                          std::uint64_t budget = kMaxLayoutMeasuredBytes,
                                                          const LineIndents& indents = {});

// The largest of `at_least` and the lines' widths; NaN widths are ignored.
double widest_line(std::span<const LayoutLine> lines, const TextMeasurer& measurer, double at_least);

// The widest room for a turned paragraph of one run without a requested
// width: what its lines need, at least `width`, but no more than the room
// along the run's direction up to 36 points from the page box's edge (when
// that is more than `width`) and never more than 14,400 points. `dx`, `dy`
// is the requested move of the text.
double turned_run_width(const PageTextRun& run, const content::Rect& page_box, std::string_view text,
                        const TextMeasurer& measurer, double dx, double dy, double width);

// The style values the line advance reads.
struct AdvanceStyle {
  double scale = 1;
  double font_size = 0;
  double source_font_size = 0;
  double leading = 0;
};

// The baseline-to-baseline distance of the new lines in text space, and a
// second value: the clamped line spacing when one is asked for (0.5 .. 5
// times the font size), else the second row's baseline coordinate when the
// paragraph's first two rows give the distance, else 0 (the state's
// leading, or 1.2 times the font size).
std::pair<double, double> line_advance(std::span<const std::vector<std::uint64_t>> rows,
                                       std::span<const PageTextRun> runs, std::optional<double> line_spacing,
                                       const AdvanceStyle& style);

// The size of the nearest "Tf" before operation `index` (at most `count`,
// the number of operations), or none when there is none, or when that "Tf"
// has fewer than two operands or a size that is not a number.
std::optional<double> font_size_before(std::span<const content::Operation> operations, std::size_t count,
                                       std::size_t index);

}  // namespace vexa::edit::text::rewrite
