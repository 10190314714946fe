// Measuring styled replacement text and breaking it into rows: the advance
// of text in a page font, the width in points of characters drawn with
// their styled runs' formatting (text in complex scripts from its shaped
// glyphs), a fit factor per run that keeps a run's own text as wide as it
// was on the page, and rows broken at white space and between East Asian
// characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/fonts/replacement_measure.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/text/source_shaping.hpp"
#include "edit/paragraphs/styled_fonts.hpp"
#include "edit/text/text_request.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit::text_regions::styled {

// The advance of a blank per font resource, and the codes of every
// character measured per font resource, computed once per replacement
// (the blank may read every font of the page when the font has none;
// finding a character's codes reads the font's whole code map).
struct SpaceAdvances {
  const cos::Document& document;
  const cos::Dictionary& fonts;
  std::unordered_map<std::string, double> cache;
  std::unordered_map<std::string, FontCharCodes> chars;
};

// The space advance of the font bound to `name`, through the cache.
double cached_space_advance(SpaceAdvances& spaces, const std::string& name, const fonts::PdfFont& font);

// Styled-run index -> a factor in 0.8 .. 1.25; a run without one counts as 1.
using FitFactors = std::map<std::size_t, double>;

// The smallest and largest fit factor. A run's box differs from its glyphs'
// widths by kerning and the small gaps a page leaves between them; further
// than this, the difference is room the new text does not have (leaders,
// letter-spaced headings) or widths its font does not give, and new letters
// stretched by it would look drawn in another font.
inline constexpr double kMinFitFactor = 0.8;
inline constexpr double kMaxFitFactor = 1.25;

// For each run whose font the table holds: the factor that makes the run's
// own text, drawn in its font, as wide as its box on the page; 1 when the
// request or the run's range selects a font.
FitFactors fit_factors(std::span<const PageTextRun> runs, const PageFonts& table,
                       const std::optional<std::string>& font_resource, const RunRanges& ranges,
                       SpaceAdvances& spaces);

// A run's formatting once its range and the request are applied.
struct EffectiveFormat {
  // Font size in points, at least 0.1.
  double size = 0;
  // Character spacing in text space.
  double char_spacing = 0;
  // 1 = 100 %.
  double horizontal_scale = 1;
  double word_spacing = 0;
  // Points per text-space unit, at least 0.000001.
  double text_scale = 1;
};
EffectiveFormat effective_format(const PageTextRun& run, const StyleRange* range,
                                 const TextEditRequest& request);

// The page-space length of the run's unit baseline vector (through its text
// matrix and matrix); its text scale when that length is degenerate.
double baseline_length(const PageTextRun& run);

// Everything measuring reads, built once per replacement.
struct MeasureContext {
  const cos::Document& document;
  const cos::Dictionary& fonts;
  std::span<const PageTextRun> runs;
  // The run an assignment whose index is past `runs` takes its look from.
  const PageTextRun& default_run;
  const RunRanges& ranges;
  const TextEditRequest& request;
  const PageFonts& table;
  SpaceAdvances& spaces;
  FitFactors factors;
  // The complete faces found for shaping, and the shaping work done, for
  // the whole replacement.
  SourceFaces& faces;

  // The styled run of an assignment.
  const PageTextRun& run_of(std::uint64_t index) const;
  // Its range, or null.
  const StyleRange* range_of(std::uint64_t index) const;
};

// The move the page drew between two pieces of one word set by moves of
// their own (a logo's letters kerned into each other, a mark right after
// its word): how far run `b`'s first glyph starts from the end of run `a`'s
// last, in points along the row, when b goes on right after a on a's row;
// 0 otherwise. New text that joins the two runs' characters without a
// blank puts that move between them again.
double word_piece_gap(const PageTextRun& a, const PageTextRun& b);

// word_piece_gap between the runs of chars[i - 1] and chars[i] (indexes
// into `runs`) where the two are of different runs and neither breaks a
// row; 0 elsewhere.
double piece_gap_before(std::span<const CharFont> chars, std::size_t i, std::span<const PageTextRun> runs);

// The width in points of the assignments, each character measured alone in
// its font with its run's formatting and fit factor; a character whose font
// the table lacks adds 0.
double simple_width(std::span<const CharFont> chars, const MeasureContext& context);

// The width in points of the assignments, segment by segment (stretches of
// one run and one font): text that needs shaping from its shaped advance,
// other text by simple_width. Shaping errors pass through.
std::expected<double, Error> measure_assignments(const MeasureContext& context,
                                                 std::span<const CharFont> chars);

// The rows of the wrapped text, one entry per row in each list.
struct WrappedRows {
  // The row's assignments, line breaks left out.
  std::vector<std::vector<CharFont>> rows;
  // [first, end) indexes of the row in the assignments; `end` leaves out the
  // white space dropped at a wrap.
  std::vector<std::pair<std::size_t, std::size_t>> row_spans;
  // The 0-based hard line (text between line feeds) of the row.
  std::vector<std::size_t> hard_lines;
  // The row begins after a soft wrap.
  std::vector<bool> after_wrap;
  // White-space assignments removed from the end of the previous row at
  // the wrap that began this row.
  std::vector<std::size_t> dropped_spaces;
};

// Most rows wrapped text may have.
inline constexpr std::size_t kMaxWrappedRows = 100'000;

// Breaks the assignments into rows no wider than `width` + 0.5 points, less
// the indent each row starts at: at line feeds, and before a word that
// would overflow a row that has text (words end at white space other than
// the no-break spaces, and between East Asian characters that may break). A
// word wider than the limit gets a row of its own. Measuring errors pass
// through; more than kMaxWrappedRows rows fail.
std::expected<WrappedRows, Error> wrap_rows(std::span<const CharFont> chars, const MeasureContext& context,
                                            double width, const text::rewrite::LineIndents& indents = {});

// measure_assignments of each row; the first error ends it.
std::expected<std::vector<double>, Error> row_widths(std::span<const std::vector<CharFont>> rows,
                                                     const MeasureContext& context);

}  // namespace vexa::edit::text_regions::styled
