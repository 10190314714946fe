// The page text interpreter: walks parsed content operations and turns every
// text-showing operation into a TextRun (its Unicode text, where it lies on
// the page, its font, size, colours and transparency, the operations it came
// from and the marked content around it). It only reads; it never changes
// the content or the document.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "fonts/pdf_font.hpp"

namespace vexa::edit {

using SharedFont = std::shared_ptr<const fonts::PdfFont>;

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// One applied ExtGState: its resource name and, when it carries a soft mask,
// the CTM in force when it was applied.
struct ExtGStateUse {
  std::string name;
  std::optional<content::Matrix> matrix;

  friend bool operator==(const ExtGStateUse&, const ExtGStateUse&) = default;
};

// A dash pattern: lengths and phase.
struct Dash {
  std::vector<double> array;
  double phase = 0;

  friend bool operator==(const Dash&, const Dash&) = default;
};

// The font selected by Tf: its resource name and the decoded font.
struct SelectedFont {
  std::string name;
  SharedFont font;
};

// The reduced graphics and text state that text editing tracks. Saved by q,
// restored by Q, and copied whole into every run.
struct TextGraphicsState {
  bool vertical = false;
  // Text-space displacement per unit font size of every code of a vertical
  // font (usually -1); read only while `vertical` is true.
  double vertical_advance = -1.0;
  std::optional<double> line_width;
  std::vector<content::Operation> fill_color;
  std::string blend_mode = "Normal";
  // A Reference or an inline Dictionary.
  std::optional<cos::Object> soft_mask;
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  std::vector<content::Operation> stroke_color;
  std::vector<ExtGStateUse> ext_g_states;
  Dash dash;
  std::optional<SelectedFont> font;
  std::optional<std::string> fallback_font;
  content::Matrix ctm = {1, 0, 0, 1, 0, 0};
  // The box of the clipping paths in force, in the space the runs' boxes
  // are in; none while nothing is clipped. Empty (x0 > x1) when the paths
  // share no area.
  std::optional<std::array<double, 4>> clip;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  // Tz / 100.
  double horizontal_scale = 1.0;
  double leading = 0;
  double rise = 0;
  // -1 when the Tr operand is missing or not a whole number.
  std::int64_t render_mode = 0;
  // Why the font's writing mode could not be read.
  std::shared_ptr<const std::string> encoding_error;
  std::int64_t line_cap = 0;
};

// Glyphs further apart than this many font sizes may stand a word apart
// for the page's text extraction; whether a blank goes into a run's text
// is for word_gap_share to say, never below this share.
inline constexpr double kNarrowSpace = 0.15;
// Moves of a TJ array between two glyphs of at most this share of the size
// are its kerning or tracking, which new text set in its place keeps.
inline constexpr double kTrackingMove = 0.12;

// A move between two glyphs is a word space past this share of the glyph
// height, the font's ascent to descent: the measure the page's text
// extraction applies to the gaps of a line. The height counts as at least
// one size and at most four thirds of it, so that a font with a broken
// descriptor does not split its words, and a gap of a fifth of the size
// stays a word space whatever the font's height.
inline constexpr double kWordGapOfHeight = 0.15;
inline constexpr double kLeastGlyphHeight = 1.0;
inline constexpr double kMostGlyphHeight = 4.0 / 3.0;

// A move that sets off a leader (a row of dots) from the words on either
// side, or a full stop from a letter or digit after it, is a word space
// from this share of the size on, as other readers break words there: a
// contents row's title runs into its leader, and a list item's number into
// its text at a tab stop, with less room than a word space.
inline constexpr double kSetOffGap = 0.1;

// A TJ adjustment (or the word spacing of a blank) that moves the text on
// by more than this many font sizes, times the horizontal scale, stands the
// glyphs on either side apart as cells of a table row: typeset column gaps
// are 1.2 em and more, word spaces of justified text stay well under one em.
inline constexpr double kCellGap = 1.0;

// So many blanks in a row stand the text on either side apart as cells
// too, however narrow the font's blank: typed text lines up its columns
// with rows of blanks, and running text has at most two between words.
inline constexpr std::uint64_t kCellBlanks = 3;

// Where a wide move falls in a show's text: the byte offset of the
// blank that stands for it and how many word boxes lie before it.
struct CellGap {
  std::uint64_t offset = 0;
  std::uint64_t boxes = 0;

  friend bool operator==(const CellGap&, const CellGap&) = default;
};

// A word a TJ array draws with moves of its own between its glyphs (the
// pair kerning a typesetter gave it): its text and, per move, the byte
// offset into the text of the glyph the move comes before and the array's
// numbers there, summed (thousandths of the size, as the array has them),
// and the character spacing of its show, in em.
struct KernedWord {
  std::string text;
  std::vector<std::pair<std::uint32_t, double>> moves;
  double spacing_em = 0;
  // The word ends its show's text (no blank after it).
  bool ends_show = false;
  // Per glyph: the byte offset of its text into the word, the text's
  // length and the glyph's advance in its font (em, before the spacing), so
  // that the word can be drawn at its old width in a font whose widths for
  // the same glyphs differ (another subset of its face).
  struct Advance {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    double width = 0;
    friend bool operator==(const Advance&, const Advance&) = default;
  };
  std::vector<Advance> advances;

  friend bool operator==(const KernedWord&, const KernedWord&) = default;
};

// A show keeps at most this many kerned words.
inline constexpr std::size_t kMaxKernedWords = 4096;
// The text a glyph without a character of its own reads as (U+FFFD).
inline constexpr std::string_view kUnreadGlyphText = "\xEF\xBF\xBD";
// The most glyph codes a run keeps of the glyphs it reads as U+FFFD.
inline constexpr std::size_t kMaxUnreadGlyphCodes = 4096;

// One piece of shown text: one per text-showing operation that shows at
// least one non-empty string, or one per merged ActualText sequence.
struct TextRun {
  // The state when the text was shown (for ' and " after their own effects).
  TextGraphicsState state;
  // The state at the BT of the current text object (the starting state
  // before any BT of the call).
  TextGraphicsState text_object_state;
  // The BDC/BMC of the innermost enclosing block-level marked content.
  std::optional<std::uint64_t> block;
  // Further operations an ActualText run stands for.
  std::vector<std::uint64_t> extra_operations;
  std::string text;
  // One box (x0, y0, x1, y1) in page space per maximal sequence of
  // consecutive visible glyphs.
  std::vector<content::Rect> word_boxes;
  // Byte offsets into text, ascending, where a TJ adjustment leaves a gap
  // between glyphs wider than kNarrowSpace of the size but too narrow for
  // a blank in text (a typeset thin space, as after a comma in a formula).
  std::vector<std::uint64_t> narrow_spaces;
  // The wide moves of the show (kCellGap), ascending, each with glyphs of
  // its own on both sides; the export reads the text between them as
  // separate pieces.
  std::vector<CellGap> cell_gaps;
  std::string font_resource;
  // The decoded font's name, subset prefix included.
  std::string base_font;
  // Keys of the enclosing OC marked content, outermost first.
  std::vector<std::string> optional_content;
  std::string blend_mode;
  std::optional<cos::Object> soft_mask;
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  std::optional<std::string> fallback_font;
  // Index of the Tj, TJ, ' or " operation.
  std::uint64_t operation = 0;
  // Character codes shown, saturating.
  std::uint64_t code_count = 0;
  // tx for horizontal writing; ty times the horizontal scale for vertical.
  double advance = 0;
  // The typical gap of a group of single-code runs (second run on).
  double typical_gap = 0;
  // The small moves of a TJ array between its glyphs (kerning and
  // tracking, not word gaps), summed in text space before the horizontal
  // scale as character spacing is, and the glyphs they fell among.
  double tracking_sum = 0;
  std::uint64_t tracked_glyphs = 0;
  // The words of a horizontal TJ drawn with moves between their glyphs,
  // in the order shown; none once ActualText replaced the text.
  std::vector<KernedWord> kerned_words;
  // Past this share of the size (before the horizontal scale) a gap beyond
  // the typical one is a word space (word_gap_share of the run's font).
  double word_gap = 0.2;
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  content::Matrix line_matrix = {1, 0, 0, 1, 0, 0};
  // Index of the BT of the current text object; 0 before any BT.
  std::uint64_t text_object_operation = 0;
  content::Rect bbox = {0, 0, 0, 0};
  // The run box along (u) and across (v) the run's x direction.
  content::Rect local_box = {0, 0, 0, 0};
  Point origin;
  Point end;
  // Where the first shown code starts and the last one's advance ends, on
  // the baseline like origin and end: the show's moves before its first
  // code and after its last one (TJ numbers) left out. The origin and end
  // of vertical writing and of an ActualText run.
  Point glyph_start;
  Point glyph_end;
  // Number of BTs met so far in the call.
  std::uint64_t text_object = 0;
  // Tf size times the length of the text rendering matrix's y axis.
  double size = 0;
  std::uint64_t soft_break_count = 1;
  bool bold = false;
  bool italic = false;
  bool indic = false;
  bool all_mapped = true;
  // Visible glyphs whose codes read as no letter or digit: no text, or
  // only punctuation, symbols or characters without meaning (U+FFFD,
  // private use), saturating. Another reader may read letters there.
  std::uint64_t unread_codes = 0;
  // Visible glyphs whose codes give no text at all, saturating; the run's
  // text reads each of them as U+FFFD where the show draws some text too.
  std::uint64_t textless_glyphs = 0;
  // Those of them the text leaves out (in a show that draws no text).
  std::uint64_t hidden_glyphs = 0;
  // The codes of the glyphs the text reads as U+FFFD (textless ones and
  // ones the font maps to U+FFFD), in their order, at most
  // kMaxUnreadGlyphCodes of them.
  std::vector<std::uint32_t> unread_glyph_codes;
  bool rtl_actual_text = false;
  bool from_actual_text = false;
  bool soft_break = false;
  bool hard_break = false;
  // Some code's text holds exactly one right-to-left letter (the glyphs
  // spell the text letter by letter, in the order they are painted).
  bool rtl_single_letter_codes = false;
  // Some code's text holds two or more right-to-left letters: the font maps
  // that glyph to letters in reading order, as a word-sized mapping does.
  bool rtl_multi_letter_codes = false;
};

}  // namespace vexa::edit

namespace vexa::edit::text::interp {

// The writing mode of a font: vertical flag and per-code advance.
struct WritingMode {
  bool vertical = false;
  double vertical_advance = -1.0;
};

// What Tf needs of a font resource beyond the decoded font.
struct FontEntry {
  // The decoded font's name when the font is one of the program's own Type 3
  // fallback fonts.
  std::optional<std::string> fallback_font;
  SharedFont font;
  // The writing mode, or why it could not be read.
  std::variant<WritingMode, std::string> writing;
};

// Decoded fonts by resource name, for all content pieces of one page.
using FontCache = std::unordered_map<std::string, FontEntry>;

// Most q levels and open marked-content sequences tracked; deeper ones are
// passed over so that hostile content cannot grow the stacks without bound.
inline constexpr std::size_t kMaxStackDepth = 4096;
inline constexpr std::uint64_t kTextBudget = 16'777'216;

struct SavedState {
  TextGraphicsState graphics;
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  content::Matrix line_matrix = {1, 0, 0, 1, 0, 0};
};

// The state one page's interpretation carries across its content pieces.
struct InterpreterState {
  TextGraphicsState graphics;
  std::vector<SavedState> saved;
  std::vector<std::optional<std::uint64_t>> blocks;
  std::vector<std::optional<std::string>> optional_content;
  // Bytes of decoded text (plus SVSoft counts and ActualText) the runs may
  // still produce.
  std::uint64_t text_budget = kTextBudget;
  // q levels and marked-content sequences opened past kMaxStackDepth: their
  // Q and EMC close them without touching the stacks.
  std::uint64_t saved_overflow = 0;
  std::uint64_t marks_overflow = 0;
  // Segments of painted paths that draw shapes rather than rules and boxes:
  // curves, and straight lines neither level nor upright on the page.
  std::uint64_t drawn_segments = 0;
  // Painted rectangles and straight lines level or upright on the page:
  // the rules, frames and boxes of forms and tables.
  std::uint64_t ruled_segments = 0;
  // The visible page in user space (x0, y0, x1, y1), when known: a path
  // painted wholly outside it (printer's marks beyond the trimmed page)
  // counts as neither shape nor rule.
  std::optional<std::array<double, 4>> visible_box;

  static InterpreterState new_state() { return InterpreterState{}; }
};

// One Do with a name operand.
struct XObjectUse {
  std::string name;
  std::uint64_t operation = 0;
  TextGraphicsState state;
};

// Interprets the operations; indexes in the runs refer to `operations`.
// `uses`, when given, collects every Do; `properties`, when given, lets
// ActualText replace shown text.
std::expected<std::vector<TextRun>, Error> interpret_text(const cos::Document& document,
                                                          std::span<const content::Operation> operations,
                                                          const cos::Dictionary& resources, FontCache& cache,
                                                          InterpreterState& state,
                                                          std::vector<XObjectUse>* uses,
                                                          const cos::Dictionary* properties);

// A dash from an array operand and an optional phase; none when unusable.
std::optional<Dash> read_dash(const cos::Document& document, const cos::Object& array,
                              const cos::Object* phase);

// The value at a third of the sorted values when it is finite, above 0 and
// not above `limit`; 0 for fewer than three values or otherwise.
double typical_gap(std::span<const double> values, double limit);

// The share of the font size past which a move between two glyphs of the
// font is a word space (kWordGapOfHeight of its glyph height).
double word_gap_share(const fonts::PdfFont& font);

// "the page's text is too large to read"
Error text_too_large();

// The cache entry for a name, built from the Font dictionary on first use.
const FontEntry& font_entry(FontCache& cache, const cos::Dictionary& fonts, const std::string& name,
                            const cos::Document& document);

bool is_fallback_font(const cos::Dictionary& font);

// The Unicode text of one code of the font, or none.
std::optional<std::string> code_text(const fonts::PdfFont& font, std::uint32_t code);

}  // namespace vexa::edit::text::interp

namespace vexa::edit {

// The writing mode of a font dictionary: true for vertical.
std::expected<bool, Error> decode_font_encoding(const cos::Document& document, const cos::Dictionary& font);

}  // namespace vexa::edit
