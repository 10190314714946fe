#include "edit/text/text_grouping.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "edit/images/image_gstate.hpp"
#include "edit/text/hyphen_words.hpp"
#include "fonts/strings.hpp"

namespace vexa::edit::text_regions::grouping {
namespace {

using cos::is_white_space;

constexpr double kDegreesPerRadian = 57.29577951308232;

// Minimum and maximum where a NaN operand yields the other one.
double nan_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

double nan_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

struct Vec {
  double x = 0;
  double y = 0;
};

// The vector (1, 0) or (0, 1) of text space taken through the text matrix and
// then the CTM.
Vec baseline_vector(const LayoutRun& r) {
  const auto& t = r.text_matrix;
  const auto& c = r.ctm;
  return {t[0] * c[0] + t[1] * c[2], t[0] * c[1] + t[1] * c[3]};
}

Vec up_vector(const LayoutRun& r) {
  const auto& t = r.text_matrix;
  const auto& c = r.ctm;
  return {t[2] * c[0] + t[3] * c[2], t[2] * c[1] + t[3] * c[3]};
}

Vec unit_baseline(const LayoutRun& r) {
  const Vec v = baseline_vector(r);
  const double length = std::hypot(v.x, v.y);
  if (!std::isfinite(length) || !(length > 1e-9)) return {1, 0};
  return {v.x / length, v.y / length};
}

// Signed distance of the baseline from a parallel line through the origin.
double baseline_offset(const LayoutRun& r) {
  const Vec u = unit_baseline(r);
  return u.x * r.origin.y - u.y * r.origin.x;
}

double angle_of(const LayoutRun& r) {
  const Vec v = baseline_vector(r);
  return std::atan2(v.y, v.x) * kDegreesPerRadian;
}

// Unit vectors agree within 0.001 per component; a length that is not above
// 0 never agrees.
bool same_direction(Vec a, Vec b) {
  const double la = std::hypot(a.x, a.y);
  const double lb = std::hypot(b.x, b.y);
  if (!(la > 0) || !(lb > 0)) return false;
  return std::abs(a.x / la - b.x / lb) < 0.001 && std::abs(a.y / la - b.y / lb) < 0.001;
}

bool invisible(const LayoutRun& r) { return r.render_mode == 3; }

std::u32string chars_of(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&out](char32_t c) { out.push_back(c); });
  return out;
}

std::optional<char32_t> first_char(std::string_view text) {
  std::optional<char32_t> first;
  cos::for_each_code_point(text, [&first](char32_t c) {
    if (!first) first = c;
  });
  return first;
}

// The start of the last UTF-8 character of a non-empty text.
std::size_t last_char_start(std::string_view text) {
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool starts_with_white(std::string_view text) {
  const auto c = first_char(text);
  return c && is_white_space(*c);
}

bool ends_with_white(std::string_view text) {
  if (text.empty()) return false;
  const auto c = first_char(text.substr(last_char_start(text)));
  return c && is_white_space(*c);
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto c = first_char(text);
    if (!c || !is_white_space(*c)) break;
    std::size_t len = 1;
    while (len < text.size() && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) ++len;
    text.remove_prefix(len);
  }
  return text;
}

// The base font name without a leading subset tag.
std::string_view without_subset_tag(std::string_view name) {
  if (name.size() < 7 || name[6] != '+') return name;
  for (std::size_t i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return name;
  return name.substr(7);
}

bool same_font(const LayoutRun& a, const LayoutRun& b) {
  const auto name_a = without_subset_tag(a.base_font);
  const auto name_b = without_subset_tag(b.base_font);
  if (!name_a.empty() && !name_b.empty()) return name_a == name_b;
  if (!name_a.empty() || !name_b.empty()) return false;
  if (a.font_resource == b.font_resource) return true;
  return a.font_key && b.font_key && *a.font_key == *b.font_key;
}

// The context of two runs apart from their enclosing block: marked
// content, transparency and orientation.
bool same_marks_and_look(const LayoutRun& a, const LayoutRun& b) {
  if (a.context_names != b.context_names) return false;
  if (!(a.fill_alpha == b.fill_alpha) || !(a.stroke_alpha == b.stroke_alpha)) return false;
  if (a.blend_mode != b.blend_mode) return false;
  if (a.soft_mask.has_value() != b.soft_mask.has_value()) return false;
  if (a.soft_mask && !object_equals(*a.soft_mask, *b.soft_mask)) return false;
  return same_direction(baseline_vector(a), baseline_vector(b)) && same_direction(up_vector(a), up_vector(b));
}

// Two runs may share a line or a region by their context: as same_context
// says, except that a run outside every block-level mark goes with a run
// inside one (a sentence marked as a span of its own after its paragraph's
// mark has closed, on the paragraph's line).
bool may_share_lines(const LayoutRun& a, const LayoutRun& b) {
  return (a.container == b.container || !a.container || !b.container) && same_marks_and_look(a, b);
}

content::Rect union_box(const content::Rect& a, const content::Rect& b) {
  return {nan_min(a[0], b[0]), nan_min(a[1], b[1]), nan_max(a[2], b[2]), nan_max(a[3], b[3])};
}

// A run set in a heavier weight than the text face: bold by its font, or
// by a weight its font's name gives (a face called Medium or Demi is the
// bold of some families).
bool heavy(const LayoutRun& r) {
  if (r.style_flags[0] != 0) return true;
  std::string name(without_subset_tag(r.base_font));
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string_view weight : {"bold", "black", "heavy", "demi", "medi"})
    if (name.find(weight) != std::string::npos) return true;
  return false;
}

// The size and weight of the runs of a line, each once.
struct RowStyle {
  double size = 0;
  bool bold = false;
};

// A line of run indexes with what the region phase reads of it.
struct Line {
  std::vector<std::size_t> runs;
  content::Rect box = {0, 0, 0, 0};
  double start = 0;
  double end = 0;
  std::vector<RowStyle> styles;
  // The length of the line's first word and the size of its run; the
  // first letter of the line is a lower-case one.
  std::optional<double> first_word;
  double first_size = 0;
  bool starts_lower = false;
  // The line's enclosing blocks hold no other line: a writer that marks
  // every line as a block of its own says nothing about where its
  // paragraphs end.
  bool own_block = false;
};

// Sizes this close (the smaller at least this share of the larger) are
// one size of a row.
constexpr double kSameRowSize = 0.9;

bool same_row_style(const RowStyle& a, const RowStyle& b) {
  return a.bold == b.bold && nan_min(a.size, b.size) >= kSameRowSize * nan_max(a.size, b.size);
}

void add_row_style(std::vector<RowStyle>& styles, const LayoutRun& r) {
  if (trim_start(r.text).empty()) return;
  const RowStyle style{r.font_size, heavy(r)};
  for (const RowStyle& known : styles)
    if (same_row_style(known, style)) return;
  styles.push_back(style);
}

// A row set in another size or weight than the row next to it, with no run
// of the one in the other's look: a heading over its body, a caption under
// it. A run-in label or a word set apart in a line of running text shares
// the line with runs of the body's look.
bool rows_differ(const Line& a, const Line& b) {
  for (const RowStyle& x : a.styles)
    for (const RowStyle& y : b.styles)
      if (same_row_style(x, y)) return false;
  return !a.styles.empty() && !b.styles.empty();
}

Line measured(std::vector<std::size_t> indexes, std::span<const LayoutRun> runs) {
  Line line;
  line.runs = std::move(indexes);
  bool first = true;
  bool seen_text = false;
  for (std::size_t i : line.runs) {
    const auto& r = runs[i];
    if (first) {
      line.box = r.bbox;
      line.start = r.start;
      line.end = r.end;
      first = false;
    } else {
      line.box = union_box(line.box, r.bbox);
      line.start = nan_min(line.start, r.start);
      line.end = nan_max(line.end, r.end);
    }
    add_row_style(line.styles, r);
    if (!seen_text && !trim_start(r.text).empty()) {
      seen_text = true;
      line.first_word = r.first_word;
      line.first_size = nan_max(r.font_size, 1);
      const auto c = first_char(trim_start(r.text));
      line.starts_lower = c && u_islower(static_cast<UChar32>(*c));
    }
  }
  return line;
}

// A run set off the baseline (a superscript, a subscript, the raised and
// lowered letters of a logo) may start this many sizes back over the run
// before it, as kerning draws such letters into their neighbours.
constexpr double kShiftedOverlap = 0.5;
// Such a run and the run before it differ in size at most this many
// times: a script's letters are set at half the size or more, while a
// brace drawn at three times the size spans rows and points at a label on
// another row.
constexpr double kShiftedSizes = 2.5;

// A run set off the baseline is a few letters (an ordinal's "th", a note's
// mark, a logo's letter), at most this many sizes of the larger run long: a
// row of words in small print beside a large figure ("1040" and the
// department's name over the form's title) is a line of its own.
constexpr double kShiftedWidth = 4.0;

// The width along the baseline of the run of the two that is set off: the
// smaller one, or of two runs of one size the narrower.
double shifted_width(const LayoutRun& p, const LayoutRun& r) {
  const double smin = nan_min(p.font_size, r.font_size);
  const double smax = nan_max(p.font_size, r.font_size);
  const double p_width = p.end - p.start;
  const double r_width = r.end - r.start;
  if (smin < kSameRowSize * smax) return p.font_size < r.font_size ? p_width : r_width;
  return nan_min(p_width, r_width);
}

// Without mixed styles: run r, in another font or weight but the size,
// colour and angle of p, goes on with p's line on its baseline when the
// line opens with a heavy run of words and r is not heavy (a run-in label
// and its value), so that the line is not read as two places of the page.
bool goes_on_after_label(const LayoutRun& first, const LayoutRun& p, const LayoutRun& r) {
  if (!heavy(first) || heavy(r) || !fonts::holds_letter_or_digit(first.text)) return false;
  if (!(std::abs(p.font_size - r.font_size) < 0.01) || p.color != r.color) return false;
  if (!(std::abs(angle_of(p) - angle_of(r)) < 0.01)) return false;
  const double size = nan_min(p.font_size, r.font_size);
  return std::abs(baseline_offset(p) - baseline_offset(r)) < 0.2 * size && r.start - p.end >= -0.2 * size;
}

// A leader reaches the page number set off at the end of its line, however
// wide the room the number is right-aligned in (up to this many sizes).
constexpr double kLeaderToNumber = 3.0;

// The text ends in a leader: three dots or more (an ellipsis counts
// three), blanks between them.
bool ends_with_leader(std::string_view text) {
  const std::u32string chars = chars_of(text);
  std::size_t dots = 0;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    if (*it == U'.') {
      dots += 1;
    } else if (*it == U'\u2026') {
      dots += 3;
    } else if (!is_white_space(*it)) {
      break;
    }
  }
  return dots >= 3;
}

// The text is a page number: digits or the letters of a roman one, with a
// dash for a chapter's own numbering ("5-1", "A-3").
bool page_number(std::string_view text) {
  text = cos::trim_white_space(text);
  constexpr std::size_t kLongest = 8;
  if (text.empty() || text.size() > kLongest) return false;
  bool digits = false;
  bool roman = true;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    digits = digits || digit;
    if (!digit && c != '-' && std::string_view("ivxlcdmIVXLCDMAB").find(c) == std::string_view::npos)
      return false;
    if (digit || c == 'A' || c == 'B') roman = false;
  }
  return digits || roman;
}

// Runs this many sizes apart or closer are set as one line of words: a
// word space, or no gap at all.
constexpr double kTouching = 0.5;

// Runs on one baseline whose sizes differ by more than this many times
// go on one line only a word space apart or closer.
constexpr double kLabelSizes = 1.5;

// Two runs that meet with a blank each may overlap by this many sizes:
// a word space is a quarter to half of one.
constexpr double kBlanksOverlap = 0.6;

// A mark drawn back over the end of the run before it (a circle round a
// letter, an accent over a narrow one) starts at most this many sizes back
// and is at most this many sizes wide: one glyph, not a second line of
// text set over the first.
constexpr double kOverprintBack = 1.0;
constexpr double kOverprintWidth = 1.5;

// Whether run r, on p's baseline, is one glyph drawn back over the end of
// p that reaches past it.
bool overprints(const LayoutRun& p, const LayoutRun& r) {
  const double g = r.start - p.end;
  const double smin = nan_min(p.font_size, r.font_size);
  const double smax = nan_max(p.font_size, r.font_size);
  return std::abs(baseline_offset(p) - baseline_offset(r)) < 0.2 * smin && g < -0.2 * smin &&
         g >= -kOverprintBack * smax && r.start >= p.start && r.end > p.end &&
         r.end - r.start <= kOverprintWidth * smax;
}

// Whether a text is one accent or combining mark, which belongs to the
// letter it is drawn over.
bool lone_mark(std::string_view text) {
  const std::u32string chars = chars_of(trim_start(text));
  if (chars.size() != 1) return false;
  const auto category = u_charType(static_cast<UChar32>(chars[0]));
  return category == U_MODIFIER_SYMBOL || category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK;
}

// Phase 1: whether run r continues the line that opens with run `first`
// and whose last run is p.
bool continues_line(const LayoutRun& first, const LayoutRun& p, const LayoutRun& r, bool mixed_styles) {
  const double g = r.start - p.end;
  const double smin = nan_min(p.font_size, r.font_size);
  const double smax = nan_max(p.font_size, r.font_size);
  if (mixed_styles) {
    if (invisible(p) != invisible(r)) return false;
    if (invisible(p) && !(g < 0.6 * smax)) return false;
  } else if (!same_style(p, r) && !goes_on_after_label(first, p, r)) {
    return false;
  }
  const double d = std::abs(baseline_offset(p) - baseline_offset(r));
  // Blanks at the junction may reach over each other, by as much as a
  // blank is wide (a label's trailing blank over the leading one of the
  // text after it).
  const bool blanks_meet = ends_with_white(p.text) && starts_with_white(r.text);
  const bool same_baseline = d < 0.2 * smin && g >= -(blanks_meet ? kBlanksOverlap : 0.2) * smin;
  // A run set a word space or less after the one before it on its
  // baseline goes on its line whatever blocks the page marks them in (a
  // link marked as a block of its own inside a sentence).
  // Runs set off the baseline, smaller (superscripts, subscripts) or not
  // (a logo's lowered letter), and the runs that come back after them.
  const bool shifted = d >= 0.2 * smin && d < 0.5 * smax && g >= -kShiftedOverlap * smax &&
                       shifted_width(p, r) <= kShiftedWidth * smax && smax <= kShiftedSizes * smin;
  // So does a mark set off the baseline right after its word (a reference
  // marked as a link of its own), and the text that comes back after it.
  const bool touching =
      (same_baseline || shifted) && std::abs(g) < kTouching * smin && same_marks_and_look(p, r);
  if (!may_share_lines(p, r) && !touching) return false;
  if (!same_baseline && !shifted && !overprints(p, r)) return false;
  // Text beside figures of a much larger size, further from them than a
  // word space, is a label of its own (a form's title beside its year).
  if (!shifted && smax > kLabelSizes * smin && g > kTouching * smin) return false;
  const bool number_after_leader =
      same_baseline && g < kLeaderToNumber * smax && ends_with_leader(p.text) && page_number(r.text);
  if (!(g < 1.5 * smax) && !number_after_leader) return false;
  // Without mixed styles, touching runs of separate text objects are
  // separate words unless white space stands at the junction. A listing
  // keeps them on their line: the page's reading reads one word there (a
  // word drawn in pieces, "school" "-" "wide"), and a paragraph does not
  // begin in the middle of a line.
  if (!mixed_styles && p.op_index != r.op_index && g <= 0.01 * smin && same_style(p, r)) {
    if (r.text.empty()) return false;
    if (!ends_with_white(p.text) && !starts_with_white(r.text)) return false;
  }
  return true;
}

const LayoutRun* first_nonblank_run(const Line& line, std::span<const LayoutRun> runs) {
  for (std::size_t i : line.runs)
    if (!trim_start(runs[i].text).empty()) return &runs[i];
  return nullptr;
}

bool first_run_starts_list_item(const Line& line, std::span<const LayoutRun> runs) {
  const auto* run = first_nonblank_run(line, runs);
  return run && starts_list_item(trim_start(run->text));
}

struct RegionBuild {
  TextRegion region;
  // Indexes into the line list.
  std::vector<std::size_t> lines;
  // For each line after the first, where the blank that joins it to the
  // line before stands in the region's text; npos where the lines were
  // joined without one (a word split by a hyphen, a hyphen kept).
  std::vector<std::size_t> joins;
};

// A line further below the last line of a region than this many times the
// region's line pitch starts a paragraph: a paragraph's lines keep their
// pitch within a tenth or two, and a paragraph set after another with half
// a line of space between them stands one and a half pitches below it.
constexpr double kPitchesToNextLine = 1.4;

// A line at least this many font sizes long is a line of running text, not
// of a centred heading.
constexpr double kFullLine = 30.0;

// A first line indented by more than this many sizes is no paragraph's
// indent.
constexpr double kLongestIndent = 8.0;
// Lines set flush start within this many sizes of one another; lines set
// centred have their centres this close.
constexpr double kFlush = 0.2;
constexpr double kCentred = 0.3;

// The line's first word and a blank would have fitted in `room`, with
// half a size for the blank: a line set loosely is no early end.
bool word_fits(double room, const Line& line) {
  return line.first_word && room > *line.first_word + 0.5 * line.first_size;
}

// Phase 2b: whether line C, set under region G's last line B at its pitch
// and aligned with it, starts a paragraph all the same, as the page shows
// it:
//  - an indented first line or another alignment: C starts right of B
//    where B is flush with the line above it (unless C is centred on B
//    while the lines above are not flush at both ends), or by the indent
//    (at most kLongestIndent) the region's own first line had;
//  - a short last line: B, flush with the line above it, which was wrapped
//    (B's first word would not have fitted at its end), ends early (C's
//    first word would have fitted at B's end) and C, flush with B, does
//    not begin with a lower-case letter;
//  - a blank gap: G's one line stands further above C than kPitchesToNextLine
//    times the pitch of C and the line under it.
bool starts_paragraph(const RegionBuild& g, const std::vector<Line>& lines, std::size_t ci,
                      std::span<const LayoutRun> runs, double s1, double dist) {
  const Line& b = lines[g.lines.back()];
  const Line& c = lines[ci];
  const double indent = c.start - b.start;
  if (g.lines.size() >= 2) {
    const Line& a = lines[g.lines[g.lines.size() - 2]];
    // B is flush with the line above it, and so are all the region's
    // lines after its first, within kFlush sizes: lines set flush left,
    // not ragged ones that meet by chance.
    bool flush = std::abs(b.start - a.start) < kFlush * s1;
    for (std::size_t k = 1; k < g.lines.size() && flush; ++k)
      flush = std::abs(lines[g.lines[k]].start - b.start) < kFlush * s1;
    const bool hanging = indent <= 3 * s1 && starts_list_item(trim_start(runs[g.region.runs.front()].text));
    if (indent >= s1 && !hanging) {
      const double centre_offset = std::abs((b.start + b.end) - (c.start + c.end)) / 2;
      const bool centred_on_b = centre_offset < 0.25 * indent;
      // C set in on both sides of lines flush at both ends: a centred or
      // indented block under justified lines.
      const bool inset = c.end < b.end - s1 && std::abs(b.end - a.end) < s1;
      const bool same_indent = g.lines.size() == 2 && indent <= kLongestIndent * s1 &&
                               std::abs((a.start - b.start) - indent) < 0.5 * s1;
      if (flush && (inset || !centred_on_b)) return true;
      if (same_indent && !centred_on_b) return true;
    }
    if (flush && std::abs(indent) < s1 && !c.starts_lower) {
      double right = c.end;
      for (const std::size_t li : g.lines) right = nan_max(right, lines[li].end);
      if (!word_fits(right - a.end, b) && word_fits(right - b.end, c)) return true;
    }
    return false;
  }
  if (ci + 1 >= lines.size()) return false;
  const Line& n = lines[ci + 1];
  const LayoutRun& cr = runs[c.runs.front()];
  const LayoutRun& nr = runs[n.runs.front()];
  const double next = baseline_offset(cr) - baseline_offset(nr);
  return std::abs(n.start - c.start) < s1 && std::abs(cr.font_size - nr.font_size) < 0.1 * s1 &&
         next > 0.8 * s1 && next < 4 * s1 && dist > kPitchesToNextLine * next;
}

// The line ends in a leader and the number it leads to, in a run of its
// own or as its run's last word (an entry of a table of contents, a line of
// a form): the entry is whole there, and the line under it is the next one.
bool ends_at_number_after_leader(const Line& line, std::span<const LayoutRun> runs) {
  std::size_t k = line.runs.size();
  while (k > 0 && trim_start(runs[line.runs[k - 1]].text).empty()) --k;
  if (k == 0) return false;
  const std::string_view last = cos::trim_white_space(runs[line.runs[k - 1]].text);
  if (page_number(last)) return k >= 2 && ends_with_leader(cos::trim_white_space(runs[line.runs[k - 2]].text));
  // A row drawn as one run: its last word the number, the leader before it.
  const std::size_t blank = last.find_last_of(' ');
  return blank != std::string_view::npos && page_number(last.substr(blank + 1)) &&
         ends_with_leader(last.substr(0, blank));
}

// Phase 2: whether line C (at `ci`) joins region G.
// `look_ahead` lets the line under C tell a blank gap above C.
bool joins_region(const RegionBuild& g, const std::vector<Line>& lines, std::size_t ci,
                  std::span<const LayoutRun> runs, bool mixed_styles, bool look_ahead = true) {
  const Line& b_line = lines[g.lines.back()];
  const Line& c_line = lines[ci];
  const LayoutRun& p = runs[b_line.runs.front()];
  const LayoutRun& c = runs[c_line.runs.front()];

  const double s = nan_max(p.font_size, c.font_size);
  const double s1 = nan_max(s, 1);
  const double indent = c_line.start - b_line.start;
  // A hanging indent under a list item counts as aligned. Lines centred on
  // one another go together, unless the new one is a long line more than
  // twice as wide (a full line of a paragraph under a centred heading).
  const double width = c_line.end - c_line.start;
  const bool full = width > 2 * (b_line.end - b_line.start) && width >= kFullLine * s1;
  const bool centred =
      std::abs(((b_line.start + b_line.end) - (c_line.start + c_line.end)) / 2) < s1 && !full;
  // The second line of a paragraph whose first line was indented: the
  // first a line of running text, the second reaching well under it.
  const bool under_indent = g.lines.size() == 1 && -indent >= s1 && -indent <= kLongestIndent * s1 &&
                            b_line.end - b_line.start >= kFullLine * s1 && c_line.end >= b_line.start + 4 * s1;
  const bool aligned =
      std::abs(b_line.start - c_line.start) < s1 || centred || std::abs(b_line.end - c_line.end) < s1 || under_indent ||
      (indent > 0 && indent <= 3 * s1 && starts_list_item(trim_start(runs[g.region.runs.front()].text)));

  const double dist = baseline_offset(p) - baseline_offset(c);

  std::optional<double> pitch;
  if (g.lines.size() >= 2) {
    const LayoutRun& a = runs[lines[g.lines[g.lines.size() - 2]].runs.front()];
    pitch = std::abs(baseline_offset(a) - baseline_offset(p));
  }

  std::optional<double> lead;
  if (p.leading > 0) {
    const double value = p.leading * p.text_scale;
    if (std::isfinite(value) && value > 0.4 * s1) lead = value;
  }

  bool even = false;
  if (ci + 1 < lines.size()) {
    const Line& n_line = lines[ci + 1];
    const LayoutRun& n = runs[n_line.runs.front()];
    const double next = baseline_offset(c) - baseline_offset(n);
    const double widest = nan_max(std::abs(dist), std::abs(next));
    even = same_context(c, n) && (mixed_styles || same_style(c, n)) &&
           nan_min(c.font_size, n.font_size) >= 0.4 * nan_max(c.font_size, n.font_size) &&
           std::abs(n_line.start - c_line.start) < s1 && next > 0.8 * s1 && widest < 4 * s1 &&
           std::abs(next - dist) <= 0.08 * widest + 0.5;
  }

  double limit = 2.05 * s1;
  if (pitch && *pitch > 0.4 * s1) {
    limit = kPitchesToNextLine * *pitch;
  } else if (lead) {
    limit = 1.5 * *lead;
  } else if (even) {
    limit = 1.5 * dist;
  }

  if (mixed_styles) {
    if (invisible(p) || invisible(c)) return false;
  } else if (!same_style(p, c)) {
    return false;
  }
  if (rows_differ(b_line, c_line) || ends_at_number_after_leader(b_line, runs)) return false;
  const double smaller = nan_min(p.font_size, c.font_size);
  const bool context = may_share_lines(p, c) || (b_line.own_block && c_line.own_block && same_marks_and_look(p, c));
  return context && aligned && std::abs(p.horizontal_scaling - c.horizontal_scaling) < 1e-6 &&
         smaller >= 0.4 * s && 0.8 * smaller < dist && dist < limit &&
         !starts_paragraph(g, lines, ci, runs, s1, look_ahead ? dist : 0);
}

// A soft hyphen at the end of a row marks where a word was broken, and
// only that: it goes, and the word's end follows without a blank.
bool drop_soft_hyphen(std::string& text) {
  constexpr std::string_view kSoftHyphen = "\xC2\xAD";
  if (!text.ends_with(kSoftHyphen)) return false;
  text.resize(text.size() - kSoftHyphen.size());
  return true;
}

RegionBuild start_region(const Line& line, std::span<const LayoutRun> runs) {
  const LayoutRun& c = runs[line.runs.front()];
  RegionBuild build;
  auto& region = build.region;
  region.font_name = c.base_font;
  region.font_size = c.font_size;
  region.color = c.color;
  region.style_flags = c.style_flags;
  region.angle = angle_of(c);
  region.bbox = line.box;
  region.invisible = true;
  return build;
}

void append_line(RegionBuild& build, const std::vector<Line>& lines, std::size_t li,
                 std::span<const LayoutRun> runs) {
  auto& region = build.region;
  const Line& line = lines[li];
  if (!region.lines.empty()) region.line_text += '\n';
  std::string text;
  for (std::size_t k = 0; k < line.runs.size(); ++k) {
    const std::size_t index = line.runs[k];
    const LayoutRun& r = runs[index];
    if (k > 0) {
      const LayoutRun& previous = runs[line.runs[k - 1]];
      // The gap between the glyphs, as the page's reading sees it: a show
      // that moves back after its last glyph (or on before its first) does
      // not widen it.
      // A symbol drawn back over the word before it is a word of its own.
      const double gap = r.glyph_start.value_or(r.start) - previous.glyph_end.value_or(previous.end);
      const bool apart = gap > 0.12 * r.font_size || (overprints(previous, r) && !lone_mark(r.text));
      if (!ends_with_white(text) && !starts_with_white(r.text) && apart) {
        text += ' ';
        region.line_text += ' ';
      }
    }
    const std::size_t start = region.line_text.size();
    region.line_text += r.text;
    region.spans.push_back({start, region.line_text.size(), index});
    text += r.text;
    if (!invisible(r)) region.invisible = false;
    region.runs.push_back(index);
  }
  const std::string_view row = cos::trim_white_space(text);
  if (!build.lines.empty()) build.joins.push_back(std::string::npos);
  if (!region.text.empty() && !drop_soft_hyphen(region.text)) {
    if (region.text.back() != '-') {
      build.joins.back() = region.text.size();
      region.text += ' ';
    } else if (hyphen_splits_word(region.text, row)) {
      region.text.pop_back();
    }
  }
  region.text += row;
  region.bbox = union_box(region.bbox, line.box);
  region.lines.push_back(line.runs);
  build.lines.push_back(li);
}

// B's row with C after it.
Line measured_row(const Line& b_line, const Line& c_line, std::span<const LayoutRun> runs) {
  std::vector<std::size_t> row = b_line.runs;
  row.insert(row.end(), c_line.runs.begin(), c_line.runs.end());
  return measured(std::move(row), runs);
}

// Whether line C is set after line B on B's baseline (the baseline of a
// run of B: B may end in a raised mark).
bool later_on_row(const Line& b_line, const Line& c_line, std::span<const LayoutRun> runs) {
  const LayoutRun& r = runs[c_line.runs.front()];
  return c_line.start > b_line.end && std::ranges::any_of(b_line.runs, [&](std::size_t i) {
           const LayoutRun& p = runs[i];
           return std::abs(baseline_offset(p) - baseline_offset(r)) < 0.2 * nan_min(p.font_size, r.font_size);
         });
}

// Phase 1b: whether line C, which phase 1 set apart from line B at a wide
// gap on B's own baseline, goes on B's row after all. It does when the next
// line N is the row under B: at B's left edge, reaching over C's whole
// span, and the next line of the paragraph of B's whole row. Then the
// block's rows are as wide as B and C together and C is the end of B's row
// (a narrow glyph further from its label, a cell left empty in a grid, a
// note set at the right of a heading), not a column of its own. A row under
// B that stops short of C or splits as B's row does (the cells of a
// table), or that is no line of B's paragraph, keeps C apart.
bool row_goes_on(const Line& b_line, const Line& c_line, const Line& n_line, const Line* after_n,
                 std::span<const LayoutRun> runs, bool mixed_styles) {
  const LayoutRun& p = runs[b_line.runs.back()];
  const LayoutRun& r = runs[c_line.runs.front()];
  const LayoutRun& n = runs[n_line.runs.front()];
  if (invisible(p) || invisible(r) || invisible(n)) return false;
  if (!mixed_styles && !same_style(p, r)) return false;
  // C may be marked as a block of its own (a link inside a sentence), and
  // so may each row (a writer that marks every line so): the rows' places
  // tell that the row goes on.
  if (!same_marks_and_look(p, r) || !same_marks_and_look(p, n)) return false;
  const double s1 = nan_max(nan_max(p.font_size, r.font_size), 1);
  if (!later_on_row(b_line, c_line, runs)) return false;
  if (after_n && later_on_row(n_line, *after_n, runs)) return false;
  if (!(std::abs(n_line.start - b_line.start) < s1 && n_line.end > c_line.end - s1)) return false;
  std::vector<Line> rows{measured_row(b_line, c_line, runs), n_line};
  if (after_n) rows.push_back(*after_n);
  if (!may_share_lines(p, n)) rows[0].own_block = rows[1].own_block = true;
  RegionBuild region = start_region(rows[0], runs);
  append_line(region, rows, 0, runs);
  return joins_region(region, rows, 1, runs, mixed_styles, false);
}

// Inserts a wrapped line break of n spaces before the row `next`.
void soft_break(std::string& out, std::uint64_t n, std::string_view next) {
  if (drop_soft_hyphen(out)) return;
  if (!out.empty() && out.back() == '-') {
    if (hyphen_splits_word(out, cos::trim_white_space(next))) out.pop_back();
    return;
  }
  if (ends_with_white(out)) return;
  out.append(static_cast<std::size_t>(std::min(n, kMaxSoftBreakSpaces)), ' ');
}

double largest_x1(const std::vector<std::size_t>& line, std::span<const LayoutRun> runs) {
  double x1 = -std::numeric_limits<double>::infinity();
  for (std::size_t i : line) x1 = nan_max(x1, runs[i].bbox[2]);
  return x1;
}

double line_width(const std::vector<std::size_t>& line, std::span<const LayoutRun> runs) {
  double x0 = std::numeric_limits<double>::infinity();
  for (std::size_t i : line) x0 = nan_min(x0, runs[i].bbox[0]);
  return largest_x1(line, runs) - x0;
}

void reflow(TextRegion& region, std::span<const LayoutRun> runs) {
  std::vector<std::string_view> pieces;
  std::string_view rest = region.line_text;
  while (true) {
    const auto cut = rest.find('\n');
    pieces.push_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (pieces.size() != region.lines.size()) {
    region.reflowed_text = region.line_text;
    return;
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      const LayoutRun& r = runs[region.lines[i].front()];
      if (r.hard_break) {
        out += '\n';
      } else if (r.soft_break) {
        soft_break(out, r.soft_break_spaces, pieces[i]);
      } else {
        const double b = nan_max(r.font_size, 1);
        const double room = region.bbox[2] - largest_x1(region.lines[i - 1], runs);
        const double above = line_width(region.lines[i - 1], runs);
        const double here = line_width(region.lines[i], runs);
        if (room <= 0.75 * b && above >= 8 * b && room < 0.25 * b + here) {
          soft_break(out, 1, pieces[i]);
        } else {
          out += '\n';
        }
      }
    }
    out += pieces[i];
  }
  region.reflowed_text = std::move(out);
}

// How a region's lines line up, for the room a line leaves where it ends:
// at the right for lines flush left (or justified), on both sides for
// centred ones.
enum class LineUp { left, right, centred };

LineUp line_up(const RegionBuild& build, const std::vector<Line>& lines, double s1) {
  double left = std::numeric_limits<double>::infinity();
  double right = -left;
  double body_left = left;
  for (const std::size_t li : build.lines) {
    left = nan_min(left, lines[li].start);
    right = nan_max(right, lines[li].end);
    if (li != build.lines.front()) body_left = nan_min(body_left, lines[li].start);
  }
  bool starts_agree = true;
  bool body_agrees = true;
  bool ends_agree = true;
  bool centres_agree = true;
  for (const std::size_t li : build.lines) {
    const Line& line = lines[li];
    starts_agree = starts_agree && line.start - left < s1;
    if (li != build.lines.front()) body_agrees = body_agrees && line.start - body_left < s1;
    ends_agree = ends_agree && right - line.end < s1;
    centres_agree = centres_agree && std::abs((line.start + line.end) - (left + right)) / 2 < kCentred * s1;
  }
  // Lines centred on one another whose starts and ends both differ.
  if (centres_agree && !starts_agree && !ends_agree) return LineUp::centred;
  // Lines flush left, the first one perhaps indented.
  if (starts_agree || (body_agrees && build.lines.size() >= 3)) return LineUp::left;
  return ends_agree && build.lines.size() >= 3 ? LineUp::right : LineUp::left;
}

// A line break of the region is hard where the page marks it so, or,
// unless it marks the break soft, where the line ends early: the next
// line's first word and a blank would have fitted in the room the line
// leaves. The blank that joins such a line to the next becomes a line
// feed in the region's text.
void mark_hard_breaks(RegionBuild& build, const std::vector<Line>& lines, std::span<const LayoutRun> runs) {
  if (build.lines.size() < 2 || build.joins.size() + 1 != build.lines.size()) return;
  const double s1 = nan_max(build.region.font_size, 1);
  const LineUp how = line_up(build, lines, s1);
  double left = std::numeric_limits<double>::infinity();
  double right = -left;
  for (const std::size_t li : build.lines) {
    left = nan_min(left, lines[li].start);
    right = nan_max(right, lines[li].end);
  }
  for (std::size_t i = 1; i < build.lines.size(); ++i) {
    const std::size_t at = build.joins[i - 1];
    if (at == std::string::npos) continue;
    const Line& above = lines[build.lines[i - 1]];
    const Line& line = lines[build.lines[i]];
    const LayoutRun& first = runs[line.runs.front()];
    bool hard = first.hard_break;
    // A ragged left edge tells no early end: the first line of a
    // paragraph set flush right may start further in.
    if (!hard && !first.soft_break && how != LineUp::right) {
      const double room = how == LineUp::centred ? (right - left) - (above.end - above.start) : right - above.end;
      hard = word_fits(room, line);
    }
    if (hard) build.region.text[at] = '\n';
  }
}

// Lines in blocks of their own in a row that tell a writer marking every
// line so.
constexpr std::size_t kBlockLines = 3;

// Marks the lines whose enclosing blocks hold no other line.
void mark_own_blocks(std::vector<Line>& lines, std::span<const LayoutRun> runs) {
  std::unordered_map<std::uint64_t, std::size_t> lines_of_block;
  std::vector<std::vector<std::uint64_t>> blocks(lines.size());
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (const std::size_t i : lines[li].runs) {
      const auto& container = runs[i].container;
      if (!container || std::find(blocks[li].begin(), blocks[li].end(), *container) != blocks[li].end()) continue;
      blocks[li].push_back(*container);
      ++lines_of_block[*container];
    }
  }
  for (std::size_t li = 0; li < lines.size(); ++li) {
    lines[li].own_block = !blocks[li].empty() && std::ranges::all_of(blocks[li], [&](std::uint64_t block) {
      return lines_of_block[block] == 1;
    });
  }
  // Only a writer's habit counts: kBlockLines such lines in a row or more.
  std::size_t from = 0;
  for (std::size_t li = 0; li <= lines.size(); ++li) {
    if (li < lines.size() && lines[li].own_block) continue;
    if (li - from < kBlockLines)
      for (std::size_t k = from; k < li; ++k) lines[k].own_block = false;
    from = li + 1;
  }
}

}  // namespace

bool same_context(const LayoutRun& a, const LayoutRun& b) {
  return a.container == b.container && same_marks_and_look(a, b);
}

bool same_style(const LayoutRun& a, const LayoutRun& b) {
  return same_font(a, b) && a.style_flags == b.style_flags && a.color[0] == b.color[0] &&
         a.color[1] == b.color[1] && a.color[2] == b.color[2] && std::abs(angle_of(a) - angle_of(b)) < 0.01 &&
         std::abs(a.font_size - b.font_size) < 0.01;
}

bool starts_list_item(std::string_view text) {
  const auto chars = chars_of(text);
  if (chars.empty()) return false;
  switch (chars[0]) {
    case U'*':
    case U'-':
    case 0x2013:
    case 0x2014:
    case 0x2022:
    case 0x2023:
    case 0x2043:
    case 0x25E6:
    case 0x25AA:
      return true;
    default:
      break;
  }
  auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  auto letter = [](char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::size_t i = 0;
  while (i < chars.size() && digit(chars[i])) ++i;
  if (i == 0) {
    if (!letter(chars[0])) return false;
    i = 1;
  }
  if (i >= chars.size() || (chars[i] != '.' && chars[i] != ')')) return false;
  ++i;
  return i == chars.size() || is_white_space(chars[i]);
}

std::vector<TextRegion> group_runs(std::span<const LayoutRun> runs, bool mixed_styles) {
  // Phase 1: runs into lines; only the last line is ever extended.
  std::vector<std::vector<std::size_t>> chains;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!chains.empty() &&
        continues_line(runs[chains.back().front()], runs[chains.back().back()], runs[i], mixed_styles)) {
      chains.back().push_back(i);
    } else {
      chains.push_back({i});
    }
  }
  std::vector<Line> pieces;
  pieces.reserve(chains.size());
  for (auto& chain : chains) pieces.push_back(measured(std::move(chain), runs));
  std::vector<Line> lines;
  lines.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!lines.empty() && i + 1 < pieces.size() &&
        row_goes_on(lines.back(), pieces[i], pieces[i + 1], i + 2 < pieces.size() ? &pieces[i + 2] : nullptr,
                    runs, mixed_styles)) {
      lines.back() = measured_row(lines.back(), pieces[i], runs);
    } else {
      lines.push_back(std::move(pieces[i]));
    }
  }

  mark_own_blocks(lines, runs);

  // Phase 2: lines into regions.
  std::vector<RegionBuild> builds;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const bool joins = !builds.empty() && !first_run_starts_list_item(lines[li], runs) &&
                       joins_region(builds.back(), lines, li, runs, mixed_styles);
    if (!joins) builds.push_back(start_region(lines[li], runs));
    append_line(builds.back(), lines, li, runs);
  }

  std::vector<TextRegion> regions;
  regions.reserve(builds.size());
  for (auto& build : builds) {
    auto& region = build.region;
    if (mixed_styles) mark_hard_breaks(build, lines, runs);
    reflow(region, runs);
    for (std::size_t i : region.runs)
      for (const auto& name : runs[i].context_names)
        if (std::find(region.context_names.begin(), region.context_names.end(), name) ==
            region.context_names.end())
          region.context_names.push_back(name);
    regions.push_back(std::move(region));
  }
  return regions;
}

namespace {

constexpr double kTypedCentring = 4.0;

// Where a run starts along its baseline for lining it up with others: a
// few blanks in front of its glyphs are an indent typed into the line (the
// further lines of a hanging paragraph), a long row of them (a heading
// centred by typing spaces before it, kTypedCentring font sizes or more)
// takes no place on the line.
double visible_start(const PageTextRun& run) {
  const double start = run.local_box[0];
  if (!starts_with_white(run.text) || run.word_boxes.empty()) return start;
  const auto& t = run.text_matrix;
  const auto& m = run.ctm;
  const double dx = t[0] * m[0] + t[1] * m[2];
  const double dy = t[0] * m[1] + t[1] * m[3];
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return start;
  const double cs = dx / length;
  const double sn = dy / length;
  const content::Rect& box = run.word_boxes.front();
  double first = std::numeric_limits<double>::infinity();
  for (const double x : {box[0], box[2]})
    for (const double y : {box[1], box[3]}) first = std::fmin(first, x * cs + y * sn);
  return std::isfinite(first) && first - start >= kTypedCentring * run.size ? first : start;
}

}  // namespace

LayoutRun layout_run(const PageTextRun& page_run) {
  LayoutRun r;
  r.text = page_run.text;
  r.render_mode = page_run.state.render_mode;
  r.font_size = page_run.size;
  r.origin = page_run.origin;
  r.start = visible_start(page_run);
  r.end = page_run.local_box[2];
  r.bbox = page_run.bbox;
  r.text_matrix = page_run.text_matrix;
  r.ctm = page_run.ctm;
  // Along the baseline as the run box is measured (start, end).
  const Vec u = unit_baseline(r);
  if (page_run.glyph_start) r.glyph_start = u.x * page_run.glyph_start->x + u.y * page_run.glyph_start->y;
  if (page_run.glyph_end) r.glyph_end = u.x * page_run.glyph_end->x + u.y * page_run.glyph_end->y;
  if (!page_run.word_boxes.empty()) {
    // The first word box, or where a show is drawn in pieces that box may
    // hold only a piece of the word, its share of the run's letters when
    // that is longer.
    const content::Rect& box = page_run.word_boxes.front();
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const double x : {box[0], box[2]}) {
      for (const double y : {box[1], box[3]}) {
        low = std::fmin(low, u.x * x + u.y * y);
        high = std::fmax(high, u.x * x + u.y * y);
      }
    }
    if (std::isfinite(high - low)) r.first_word = high - low;
    const std::u32string chars = chars_of(cos::trim_white_space(page_run.text));
    const auto word_end = std::ranges::find_if(chars, [](char32_t c) { return is_white_space(c); });
    const auto letters = static_cast<double>(word_end - chars.begin());
    const double share = chars.empty() ? 0 : (r.end - r.start) * letters / static_cast<double>(chars.size());
    if (r.first_word && std::isfinite(share)) r.first_word = std::fmax(*r.first_word, share);
  }
  r.horizontal_scaling = page_run.state.horizontal_scale;
  r.leading = page_run.state.leading;
  r.text_scale = page_run.y_scale;
  r.op_index = page_run.text_object_operation;
  r.font_resource = page_run.font_resource;
  r.base_font = page_run.base_font;
  r.font_key = page_run.fallback_font;
  r.style_flags = {static_cast<std::uint8_t>(page_run.bold), static_cast<std::uint8_t>(page_run.italic)};
  r.color = page_run.color;
  r.container = page_run.block;
  r.context_names = page_run.optional_content;
  r.blend_mode = page_run.blend_mode;
  r.soft_mask = page_run.soft_mask;
  r.fill_alpha = page_run.fill_alpha;
  r.stroke_alpha = page_run.stroke_alpha;
  r.hard_break = page_run.hard_break;
  r.soft_break = page_run.soft_break;
  r.soft_break_spaces = page_run.soft_break_count;
  return r;
}

std::vector<TextRegion> group_runs(std::span<const PageTextRun> runs, bool mixed_styles) {
  std::vector<LayoutRun> layout;
  layout.reserve(runs.size());
  for (const auto& r : runs) layout.push_back(layout_run(r));
  return group_runs(std::span<const LayoutRun>(layout), mixed_styles);
}

}  // namespace vexa::edit::text_regions::grouping
