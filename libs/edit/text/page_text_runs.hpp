// A page's text as the editing tools see it: stretches of text shown one
// after the other on one baseline, in one font and one look, merged from the
// interpreter's text runs. The list is read from the document on every call.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/content.hpp"
#include "content/matrix.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"
#include "edit/error.hpp"
#include "edit/form_xobject.hpp"
#include "edit/text/text_interp.hpp"
#include "pages/page_tree.hpp"

namespace vexa::edit {

// The part of a TextGraphicsState that a run keeps for writers.
struct StateSnapshot {
  std::optional<double> line_width;
  std::vector<content::Operation> fill_color;
  std::vector<content::Operation> stroke_color;
  std::vector<ExtGStateUse> ext_g_states;
  std::vector<double> dash;
  double dash_phase = 0;
  // The font resource name (UTF-8, invalid bytes replaced).
  std::optional<std::string> font;
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1.0;
  double leading = 0;
  double rise = 0;
  std::int64_t render_mode = 0;
  std::int64_t line_cap = 0;

  // A deep copy: operation lists, ExtGState entries, dash and font name.
  StateSnapshot clone() const { return *this; }
};

// One merged TextRun of a page run.
struct RunPiece {
  std::string text;
  // Length of the run's word_boxes once this piece's boxes were appended.
  std::uint64_t boxes_end = 0;
  // A blank was inserted in front of the piece's text.
  bool space_before = false;
  // The font resource the piece's show drew it in (UTF-8, invalid bytes
  // replaced): a run may go on in another font of its face.
  std::string font_resource;
};

// One run of text on a page, addressed by its index in page_text_runs order.
struct PageTextRun;
// The mean tracking move per glyph of a run's TJ arrays, in text space
// before the horizontal scale (as character spacing): 0 without one.
double tracking_per_glyph(const PageTextRun& run);

struct PageTextRun {
  StateSnapshot state;
  StateSnapshot text_object_state;
  content::Matrix text_matrix = {1, 0, 0, 1, 0, 0};
  content::Matrix line_matrix = {1, 0, 0, 1, 0, 0};
  // Page-space length of the text matrix's y axis.
  double y_scale = 1.0;
  content::Matrix ctm = {1, 0, 0, 1, 0, 0};
  Point origin;
  // Where the first merged TextRun's glyphs start and the last one's end
  // (TextRun::glyph_start, glyph_end); none for a run not read from a page.
  std::optional<Point> glyph_start;
  std::optional<Point> glyph_end;
  std::uint64_t text_object_operation = 0;
  std::optional<std::uint64_t> block;
  std::string text;
  std::vector<content::Rect> word_boxes;
  // The merged TextRuns' narrow spaces as byte offsets into text,
  // ascending, with the joins between two of them that leave such a gap;
  // empty once the text was changed.
  std::vector<std::uint64_t> narrow_spaces;
  std::string font_resource;
  std::string base_font;
  // Each merged TextRun's operation, then its extra operations.
  std::vector<std::uint64_t> operations;
  std::vector<std::string> optional_content;
  std::string blend_mode;
  std::optional<cos::Object> soft_mask;
  double fill_alpha = 1.0;
  double stroke_alpha = 1.0;
  // Empty once the logical-order step changed the text.
  std::vector<RunPiece> pieces;
  std::optional<std::string> fallback_font;
  std::optional<std::string> encoding_error;
  content::Rect bbox = {0, 0, 0, 0};
  double size = 0;
  std::array<double, 3> color = {0, 0, 0};
  content::Rect local_box = {0, 0, 0, 0};
  // Index, in /Contents order, of the stream that holds the first show.
  std::uint64_t stream = 0;
  std::uint64_t soft_break_count = 1;
  bool bold = false;
  bool italic = false;
  bool all_mapped = true;
  // The merged TextRuns' unread_codes, summed (saturating).
  std::uint64_t unread_codes = 0;
  // The merged TextRuns' textless_glyphs, summed (saturating).
  std::uint64_t textless_glyphs = 0;
  // The merged TextRuns' hidden_glyphs, summed (saturating).
  std::uint64_t hidden_glyphs = 0;
  // The glyphs the text reads as U+FFFD, in their order: each one's font
  // resource and code (the merged TextRuns' unread_glyph_codes).
  std::vector<std::pair<std::string, std::uint32_t>> unread_glyphs;
  // The merged TextRuns' tracking moves and the glyphs they fell among;
  // a show with other character spacing than the first adds the
  // difference once per glyph.
  double tracking_sum = 0;
  std::uint64_t tracked_glyphs = 0;
  // The merged TextRuns' kerned words, in order, at most kMaxKernedWords;
  // a word two shows draw (a dot leader placed dot by dot) is one, with the
  // move between them.
  std::vector<KernedWord> kerned_words;
  // The character spacing (em) and size of the last merged show.
  double last_spacing_em = 0;
  double last_size = 0;
  bool indic = false;
  bool rtl_actual_text = false;
  bool from_actual_text = false;
  // Whether some merged show's codes spell right-to-left text one letter
  // per code, and whether some map a glyph to several such letters.
  bool rtl_single_letter_codes = false;
  bool rtl_multi_letter_codes = false;
  // Drawn with a clipping render mode (4 or more).
  bool clips = false;
  // The box of the clipping paths its shows are drawn in (of several
  // merged shows with different clips, the box around them all), in the
  // space of `bbox`; none when nothing clips them.
  std::optional<std::array<double, 4>> clip;
  bool soft_break = false;
  bool hard_break = false;
};

// The baseline frame of a TextRun: unit direction, start and end along it,
// offset across it.
struct RunFrame {
  double ux = 1;
  double uy = 0;
  double start = 0;
  double end = 0;
  double across = 0;
};

// What the line test needs of the previous TextRun.
struct PreviousFrame {
  double ux = 1;
  double uy = 0;
  double across = 0;
  double end = 0;
  // max(size, 1).
  double size = 1;
  bool vertical = false;
};

RunFrame run_frame(const TextRun& run);
PreviousFrame previous_frame(const TextRun& run);

// The line and gap test: whether T continues the previous TextRun's line
// with a gap below factor × size, and that gap.
std::pair<bool, double> continues_line(const PreviousFrame& previous, const TextRun& run, double factor);

bool same_text_state(const PageTextRun& run, const TextRun& text_run);
bool same_font_name(std::string_view a, std::string_view b);
bool same_font(const TextRun& text_run, const PageTextRun& run);
bool same_look(const TextRun& text_run, const PageTextRun& run, bool scales_apart = false);
bool same_stroke(const PageTextRun& run, const TextGraphicsState& state);
StateSnapshot snapshot_state(const TextGraphicsState& state);
// The fill colour as RGB.
std::array<double, 3> fill_rgb(std::span<const content::Operation> fill_color);

// The page's content streams read under a fresh editing budget.
std::expected<PageContent, Error> read_page_content_default(const cos::Document& document,
                                                            const pages::PageEntry& page);

// The dictionary a value stands for: a Dictionary itself, or what a
// Reference resolves to (a Dictionary, or a Stream's dictionary), which
// `keeper` then holds; none for anything else.
const cos::Dictionary* as_dictionary(const cos::Document& document, const cos::Object& value,
                                     cos::ObjectPtr& keeper);

// The dictionary the entry `key` of `holder` resolves to (a stream's
// dictionary too), copied, or an empty one: how edits read a page's
// Resources and its Font dictionary before changing their copies.
cos::Dictionary dictionary_or_empty(const cos::Document& document, const cos::Dictionary& holder,
                                    std::string_view key);

// Whether the run's baseline (the text matrix's x axis through the CTM)
// runs left to right along the page's x axis, within 0.001 of it, or has
// no measurable direction.
bool runs_horizontally(const PageTextRun& run);

// The font a value of a Font resource dictionary stands for, when it is one.
std::optional<fonts::PdfFont> font_of_value(const cos::Document& document, const cos::Object& value);

// The shows of a page's content as the editing operations read them: the
// content joined and parsed, and every text-showing operation interpreted
// with a fresh state and font cache, without marked-content properties and
// without entering forms.
struct PageShows {
  JoinedContent joined;
  content::Content parsed;
  std::vector<TextRun> shows;
};
std::expected<PageShows, Error> interpret_page_shows(const cos::Document& document, const PageContent& pieces,
                                                     const cos::Dictionary& resources);

// The page's runs (page 0-based). With `scales_apart`, the invisible shows
// of a text layer that draw at different horizontal scales (each word
// fitted to its box) are runs of their own, as a rewrite reads them; the
// listings take them together, a recognised line a run.
std::expected<std::vector<PageTextRun>, Error> page_text_runs(const cos::Document& document, std::uint64_t page,
                                                              bool scales_apart = false);

// The runs of a page entry; without properties ActualText is not applied.
std::expected<std::vector<PageTextRun>, Error> read_page_items(const cos::Document& document,
                                                               const pages::PageEntry& page, bool with_properties,
                                                               bool scales_apart = false);

}  // namespace vexa::edit

namespace vexa::edit {

// One walk over a page's content and the Form XObjects it draws.
// Whether two shows in content order, `previous` and `t`, of streams that
// differ, are one flow of text all the same: the cut between the streams
// falls inside a text object, theirs (one object) or one of the two (the
// earlier one ends in the stream where the later one begins), as a writer
// cutting its content into streams of some length leaves it. A text object
// begun after the earlier one ended in its own stream (a stream added over
// the page) is not.
bool one_text_flow(std::span<const content::Operation> operations,
                   const std::function<std::uint64_t(std::uint64_t)>& stream_of, const TextRun& previous,
                   const TextRun& t);

struct FormWalk {
  const cos::Document& document;
  std::vector<PageTextRun> runs;
  // The forms being walked, outermost first.
  std::vector<cos::ObjectId> stack;
  ContentBudget budget;
  // The stream number the next form invocation gets.
  std::uint64_t next_stream = 0;
  // The TextRun handled last, for the line test.
  std::optional<PreviousFrame> previous;
  std::uint64_t previous_stream = 0;
  std::uint64_t previous_text_object = 0;
  // The drawn segments of every content walked (InterpreterState).
  std::uint64_t drawn_segments = 0;
  // The ruled segments of every content walked, and the visible page the
  // walk counts them in (InterpreterState).
  std::uint64_t ruled_segments = 0;
  std::optional<std::array<double, 4>> visible_box;
};

// Interprets one content's operations into the walk's runs, descending into
// every form it draws at the place it draws it.
std::expected<void, Error> form_aware_runs(FormWalk& walk, const cos::Dictionary& resources,
                                           std::span<const content::Operation> operations,
                                           text::interp::InterpreterState& state,
                                           const std::function<std::uint64_t(std::uint64_t)>& stream_of);

// Walks the form that `use` draws; the form's text is charged to
// `text_budget`.
std::expected<void, Error> form_runs(FormWalk& walk, const cos::Dictionary& resources,
                                     const std::string& name, const text::interp::XObjectUse& use,
                                     std::uint64_t& text_budget);

// The form `name` of the resources, entered under `ctm`; none when it is no
// form, is being walked already, or a limit stops it (the limit is then
// recorded in the budget).
std::optional<FormContent> enter_form(const cos::Document& document, const cos::Dictionary& resources,
                                      std::string_view name, const content::Matrix& ctm,
                                      std::span<const cos::ObjectId> visited, ContentBudget& budget);

}  // namespace vexa::edit
