// Grouping of a page's text runs into lines and paragraphs: runs are chained
// into lines in content order, lines into regions (one paragraph each), and
// the line breaks inside a region are told apart as wrapped (soft) or hard.
// This is the one place that decides what counts as a line and a paragraph
// on an existing page. Every decision looks only at the last line or region
// (and, for even spacing, the next line), so the result follows content
// order and is the same on every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/matrix.hpp"
#include "cos/object.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_interp.hpp"

namespace vexa::edit::text_regions {

// Byte range [start, end) of one run's text in a region's line text.
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t run = 0;

  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// One paragraph of a page. Runs are named by their index in the slice that
// was grouped.
struct TextRegion {
  // Each line's text trimmed, lines joined by one space, or by a line feed
  // where the page breaks a line early (a hard break); a line ending in a
  // hyphen that splits a word is joined to the next without it, a hyphen
  // that belongs to the text ("non-" "reversible") stays.
  std::string text;
  // Base font name of the first run.
  std::string font_name;
  std::vector<std::size_t> runs;
  std::vector<std::vector<std::size_t>> lines;
  // The lines' texts separated by "\n".
  std::string line_text;
  // line_text with wrapped line breaks turned into spaces.
  std::string reflowed_text;
  std::vector<TextSpan> spans;
  // Marked-content tags of the runs, each once, in first-seen order.
  std::vector<std::string> context_names;
  content::Rect bbox = {0, 0, 0, 0};
  double font_size = 0;
  std::array<double, 3> color = {0, 0, 0};
  // Degrees.
  double angle = 0;
  // Bold, then italic.
  std::array<std::uint8_t, 2> style_flags = {0, 0};
  // Every run is drawn invisibly (render mode 3).
  bool invisible = true;
};

}  // namespace vexa::edit::text_regions

namespace vexa::edit::text_regions::grouping {

// What the grouping reads of one shown run; geometry in user-space points.
struct LayoutRun {
  std::string text;  // UTF-8
  std::int64_t render_mode = 0;
  double font_size = 0;
  Point origin;
  // Where the run starts and ends along its baseline direction.
  double start = 0;
  double end = 0;
  // Where its first glyph starts and its last glyph ends along the same
  // direction, the show's moves before and after them left out; start and
  // end when not given.
  std::optional<double> glyph_start;
  std::optional<double> glyph_end;
  // The length along the baseline of the run's first word; none when not
  // known.
  std::optional<double> first_word;
  content::Rect bbox = {0, 0, 0, 0};
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  content::Matrix ctm = {1, 0, 0, 1, 0, 0};
  // 1 = 100 %.
  double horizontal_scaling = 1;
  // Text-space units; times text_scale gives points.
  double leading = 0;
  double text_scale = 1;
  // The BT that opened the run's text object.
  std::uint64_t op_index = 0;
  std::string font_resource;
  // May carry a subset tag ("ABCDEF+").
  std::string base_font;
  std::optional<std::string> font_key;
  // Bold, then italic.
  std::array<std::uint8_t, 2> style_flags = {0, 0};
  std::array<double, 3> color = {0, 0, 0};
  std::optional<std::uint64_t> container;
  std::vector<std::string> context_names;
  std::string blend_mode = "Normal";
  std::optional<cos::Object> soft_mask;
  double fill_alpha = 1;
  double stroke_alpha = 1;
  bool hard_break = false;
  bool soft_break = false;
  std::uint64_t soft_break_spaces = 0;
};

// Most spaces one soft line break inserts; a larger count read from the page
// is clamped so that a hostile mark cannot make the text grow without bound.
inline constexpr std::uint64_t kMaxSoftBreakSpaces = 16'777'216;

// Groups runs in content order into paragraphs. With `mixed_styles` runs of
// different font, colour and size may share a line and a region (but
// invisible runs never join visible ones); without it they must have the
// same style. Never fails; no runs give no regions.
std::vector<TextRegion> group_runs(std::span<const LayoutRun> runs, bool mixed_styles);

// What the grouping reads of a page run: its place along and across the
// baseline from its run box, its text object, its enclosing block as the
// container, its optional-content keys as the context names, and its
// fallback font as the font's identity.
LayoutRun layout_run(const PageTextRun& run);
// Groups a page's runs; indexes in the regions are indexes into `runs`.
std::vector<TextRegion> group_runs(std::span<const PageTextRun> runs, bool mixed_styles);

// The runs may share a line or region by their content context (object,
// marked content, transparency) and orientation.
bool same_context(const LayoutRun& a, const LayoutRun& b);
// The runs have the same font and look.
bool same_style(const LayoutRun& a, const LayoutRun& b);
// The text begins like a list item: a bullet or dash, or digits or a single
// letter followed by "." or ")" and then white space or the end.
bool starts_list_item(std::string_view text);

}  // namespace vexa::edit::text_regions::grouping
