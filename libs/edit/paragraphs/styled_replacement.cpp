#include "edit/paragraphs/styled_replacement.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/images/image_ops.hpp"
#include "edit/page_content.hpp"
#include "edit/marks/place.hpp"
#include "edit/text/kept_shows.hpp"
#include "edit/text/source_runs.hpp"
#include "edit/text/source_shaping.hpp"
#include "edit/paragraphs/clip_anchor.hpp"
#include "edit/paragraphs/inkless_runs.hpp"
#include "edit/paragraphs/page_blanks.hpp"
#include "edit/paragraphs/paragraph_marks.hpp"
#include "edit/paragraphs/styled_operations.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "edit/paragraphs/styled_plan.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "edit/paragraphs/styled_write.hpp"
#include "edit/text/text_emission.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

using content::Operation;

Error message(std::string_view text) { return Error::message(std::string(text)); }

bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// The standard font resource a styled copy names: "SVRange" and the base
// name without its hyphens.
std::string range_resource(std::string_view base) {
  std::string name = "SVRange";
  for (const char c : base) {
    if (c != '-') name += c;
  }
  return name;
}

// The styled runs (the source runs, then one copy per styled piece), the
// pieces of the text, and the range and underline of each copy.
struct StyledRuns {
  std::vector<PageTextRun> runs;
  std::vector<StylePiece> pieces;
  RunRanges ranges;
  RunUnderlines underlines;
};

// A copy of `run` with the font the request or range chooses and the range's
// formatting.
PageTextRun styled_copy(const PageTextRun& run, const StyleRange* range, const TextEditRequest& request) {
  PageTextRun copy = run;
  std::optional<FontStyle> style = range && range->font ? range->font : request.font;
  if (!style && request.bold) style = FontStyle{*request.bold, match_font_family(run.base_font), run.italic};
  if (style) {
    const std::string base(standard_font_name(style->family, style->bold, style->italic));
    copy.font_resource = range_resource(base);
    copy.base_font = base;
    copy.bold = style->bold;
    copy.italic = style->italic;
    copy.state.font = copy.font_resource;
  }
  if (range) {
    if (range->font_resource) {
      copy.font_resource = *range->font_resource;
      copy.state.font = copy.font_resource;
    }
    if (range->size) copy.size = *range->size;
    if (range->color) {
      copy.color = *range->color;
      copy.state.fill_color = {Operation::create(
          "rg", {cos::Object::real((*range->color)[0]), cos::Object::real((*range->color)[1]),
                 cos::Object::real((*range->color)[2])})};
    }
    if (range->char_spacing)
      copy.state.char_spacing = *range->char_spacing / std::max(copy.y_scale, 0.000001);
    if (range->scale) copy.state.horizontal_scale = std::clamp(*range->scale / 100, 0.1, 10.0);
  }
  return copy;
}

// The runs were read from the content as it was: a show they name that is
// no longer there means the page changed since.
bool shows_still_there(const TextBlock& block, std::span<const PageTextRun> runs, std::size_t operations) {
  return std::ranges::all_of(block.lines, [&](std::uint64_t index) {
    if (index >= runs.size()) return true;
    const auto& shows = runs[index].operations;
    return !shows.empty() && std::ranges::all_of(shows, [&](std::uint64_t op) { return op < operations; });
  });
}

StyledRuns style_runs(const TextBlock& block, std::span<const PageTextRun> runs,
                      std::span<const SourceSpan> spans, std::span<const StyleRange> ranges,
                      const TextEditRequest& request) {
  StyledRuns out;
  out.runs.assign(runs.begin(), runs.end());
  // New text is set as tightly as its run's kerning and tracking set it.
  for (PageTextRun& run : out.runs) run.state.char_spacing += tracking_per_glyph(run);
  const bool sets_font = request.font.has_value() || request.bold.has_value();
  for (const SourceSpan& span : spans) {
    const std::uint64_t run = span.run < runs.size() ? span.run : block.lines.front();
    std::vector<std::uint64_t> cuts = {span.start, span.end};
    for (const auto& r : ranges) {
      if (r.start >= span.start && r.start < span.end) cuts.push_back(r.start);
      if (r.end >= span.start && r.end < span.end) cuts.push_back(r.end);
    }
    std::ranges::sort(cuts);
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const std::uint64_t a = cuts[k];
      const std::uint64_t b = cuts[k + 1];
      const auto covering =
          std::ranges::find_if(ranges, [&](const StyleRange& r) { return r.start <= a && a < r.end; });
      const StyleRange* range = covering == ranges.end() ? nullptr : &*covering;
      if (!range && !sets_font) {
        out.pieces.push_back(StylePiece{a, b, run});
        continue;
      }
      const std::size_t index = out.runs.size();
      out.runs.push_back(styled_copy(runs[run], range, request));
      out.pieces.push_back(StylePiece{a, b, index});
      if (range) {
        out.ranges.emplace(index, *range);
        if (range->underline) out.underlines.emplace(index, *range->underline);
      }
    }
  }
  return out;
}

// The width of the new text's marker and the blanks after it, as the
// wrapping measures them; none when the new text does not start with the
// marker.
std::optional<double> marker_lead_width(std::span<const CharFont> chars, const ListMarker& marker,
                                        const MeasureContext& context) {
  std::size_t lead = marker_chars(chars, marker);
  if (lead == 0 || lead == chars.size()) return std::nullopt;
  while (lead < chars.size() && cos::is_white_space(chars[lead].ch)) ++lead;
  auto width = measure_assignments(context, chars.first(lead));
  if (!width) return std::nullopt;
  return *width;
}

// The marker of a list item set left whose new text starts with it: the
// rewrite keeps its gap and hanging indent, so the rows after the first
// start at the item's text (`indents`) and the first row wraps with the
// whole gap (`wrap_indents`).
std::optional<ListMarker> item_marker(const TextBlock& block, std::span<const PageTextRun> runs,
                                      const TextEditRequest& request, double page_middle,
                                      std::span<const CharFont> chars, const MeasureContext& context,
                                      text::rewrite::LineIndents& indents,
                                      text::rewrite::LineIndents& wrap_indents) {
  if (!request.ranges.empty() || block.lines.empty() || block.lines.front() >= runs.size()) return std::nullopt;
  if (request.align && *request.align != TextAlign::Left && *request.align != TextAlign::Justify)
    return std::nullopt;
  if (!request.align && is_centered(block, runs, page_middle, runs[block.lines.front()].size)) return std::nullopt;
  std::optional<ListMarker> marker = list_marker(block, runs);
  if (!marker) return std::nullopt;
  const std::optional<double> lead = marker_lead_width(chars, *marker, context);
  if (!lead) return std::nullopt;
  wrap_indents = marker_indents(block, *marker, indents, *lead);
  indents.later = wrap_indents.later;
  return marker;
}

// The rows of the new text. A one-row paragraph given new text grows
// along its row as it would with its own text when every hard line still
// fits on one row there (a label made a little longer stays one row), or
// when its rows inside the paragraph's box would run past the page's
// bottom edge, where no reader shows them (`frame` then takes that width);
// other new text wraps inside the box.
std::expected<WrappedRows, Error> new_text_rows(const cos::Document& document, const pages::PageEntry& page,
                                                const TextBlock& block, std::span<const PageTextRun> runs,
                                                const TextEditRequest& request, double page_middle,
                                                std::span<const CharFont> chars, const MeasureContext& context,
                                                const text::rewrite::LineIndents& indents, bool text_changed,
                                                Frame& frame) {
  if (text_changed && block.rows.size() == 1) {
    const double row_edge = rows_around_edge(block, runs);
    auto grown = paragraph_frame(document, page, block, request, column_right(block, runs), row_edge, false);
    // New text of a scan's text layer between the rows of a column wraps
    // where they end, as drawn text does: its row does not run on over
    // the scan's empty margin.
    if (grown && block.invisible && std::isfinite(row_edge) && !request.offset)
      grown->width = std::fmin(grown->width, std::fmax(block.rect[2], row_edge) - block.rect[0]);
    if (grown && grown->width > frame.width) {
      auto rows = wrap_rows(chars, context, kept_wrap_width(block, runs, request, page_middle, grown->width),
                            indents);
      if (!rows) return rows;
      auto boxed = wrap_rows(chars, context, kept_wrap_width(block, runs, request, page_middle, frame.width),
                             indents);
      if (!boxed) return boxed;
      const std::size_t lines = rows->hard_lines.empty() ? 0 : rows->hard_lines.back() + 1;
      const pages::Rect box = pages::page_box(page.dictionary, document);
      const double row = block.rect[3] - block.rect[1];
      const bool off_page = block.rect[1] - static_cast<double>(std::max<std::size_t>(boxed->rows.size(), 1) - 1) * row < box.y0;
      if (rows->rows.size() > lines && !off_page) return boxed;
      frame.width = grown->width;
      return rows;
    }
  }
  return wrap_rows(chars, context, kept_wrap_width(block, runs, request, page_middle, frame.width), indents);
}

bool empty_but_ranges(const TextEditRequest& request) {
  TextEditRequest copy = request;
  copy.ranges.clear();
  copy.aligns.clear();
  return copy.empty();
}

}  // namespace

// Fonts that draw no blank write new text's blanks as moves, as wide as
// the page's own word gaps.
void take_page_blanks(SpaceAdvances& spaces, const TextBlock& block, std::span<const PageTextRun> runs,
                      const PageFonts& table) {
  if (const auto blank = page_blank_advance(block, runs)) {
    for (const auto& [name, font] : table) {
      if (!draws_blank(font)) spaces.cache.emplace(name, *blank);
    }
  }
}

std::expected<Frame, Error> paragraph_frame(const cos::Document& document, const pages::PageEntry& page,
                                            const TextBlock& block, const TextEditRequest& request,
                                            double column_end, double row_edge, bool text_changed) {
  bool numbers_finite = finite(request.size) && finite(request.line_spacing) &&
                        finite(request.char_spacing) && finite(request.scale) && finite(request.width);
  if (request.color) {
    for (const double c : *request.color) numbers_finite = numbers_finite && std::isfinite(c);
  }
  if (!numbers_finite) return std::unexpected(message(msg::kFormattingNotFinite));
  Frame frame;
  if (request.offset) {
    frame.dx = (*request.offset)[0];
    frame.dy = (*request.offset)[1];
  }
  if (!std::isfinite(frame.dx) || !std::isfinite(frame.dy))
    return std::unexpected(message(msg::kFrameNotFinite));
  if (request.width) {
    frame.width = *request.width;
  } else {
    frame.width = block.rect[2] - block.rect[0];
    // New text wraps inside the paragraph's box, one row or more; a row
    // that keeps its text (set in another size or face) grows along its
    // line, and so does invisible text (a scan's text layer) that keeps its
    // own.
    if (!text_changed && (block.invisible || block.rows.size() == 1)) {
      const pages::Rect box = pages::page_box(page.dictionary, document);
      double end = box.x1 - 36;
      if (frame.dx == 0 && frame.dy == 0) {
        // A row between the rows of a column wraps where they end.
        if (!block.invisible && std::isfinite(row_edge)) end = std::fmax(block.rect[2], row_edge);
        end = std::fmin(end, column_end);
      }
      frame.width = std::fmax(frame.width, end - (block.rect[0] + frame.dx));
    }
  }
  frame.width =
      std::clamp(std::isnan(frame.width) ? kMinFrameWidth : frame.width, kMinFrameWidth, kMaxFrameWidth);
  return frame;
}

std::expected<void, Error> check_contextual_rows(std::span<const std::vector<CharFont>> rows,
                                                 const std::vector<bool>& kept) {
  for (std::size_t i = 0; i < rows.size() && i < kept.size(); ++i) {
    if (kept[i] || rows[i].empty()) continue;
    const auto& row = rows[i];
    const bool contextual =
        std::ranges::any_of(row, [](const CharFont& c) { return is_contextual_char(c.ch); });
    if (!contextual) continue;
    const bool uniform = std::ranges::all_of(
        row, [&](const CharFont& c) { return c.run == row.front().run && c.font == row.front().font; });
    if (!uniform) return std::unexpected(message(msg::kMixedContextualRow));
  }
  return {};
}

namespace {

// The widest of the rows `widths` and the frame's `width`.
double widest_row(double width, std::span<const double> widths) {
  for (const double w : widths) width = std::fmax(width, w);
  return width;
}

// With every row set anew, the new text lying over `rows_area` goes where
// a clip shows it, or outside the row's clip (clip_anchor).
void govern_by_clip(ReplacementPlan& plan, std::span<const PageTextRun> runs,
                    std::span<const content::Operation> operations, const content::Rect& rows_area) {
  if (!plan.every_row || plan.replaced.empty()) return;
  std::vector<const PageTextRun*> replaced;
  for (const std::uint64_t r : plan.replaced) replaced.push_back(&runs[r]);
  const ClipAnchor anchor = clip_anchor(replaced, rows_area);
  const std::uint64_t run = plan.replaced[anchor.run];
  if (run != plan.governing_run) govern_replacement(plan, run, runs, operations);
  if (anchor.outside && !plan.fresh_text_object) plan.clip_opening = clip_opening(runs[run], operations);
}

}  // namespace

std::expected<std::optional<std::string>, Error> apply_styled_text(cos::Document& document,
                                                                   std::uint64_t page, const TextBlock& block,
                                                                   std::span<const PageTextRun> runs,
                                                                   std::optional<std::string_view> new_text,
                                                                   const TextEditRequest& request,
                                                                   std::vector<std::string>* warnings) {
  if (block.lines.empty() || block.lines.front() >= runs.size())
    return std::unexpected(message(msg::kNoSourceRuns));
  const PageTextRun& first = runs[block.lines.front()];
  std::string_view text = block.editor_text;
  if (new_text && *new_text != block.text) text = *new_text;
  if (text.size() > kMaxReplacementBytes) return std::unexpected(message(msg::kTextTooLarge));
  if (text == block.editor_text && request.empty()) return std::nullopt;

  if (auto checked = check_style_ranges(text, request.ranges); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::vector<StyleRange> ranges = request.ranges;
  std::ranges::stable_sort(ranges, {}, &StyleRange::start);

  std::vector<SourceSpan> spans = attribute_source_runs(block, text);
  keep_scripts_to_their_words(spans, text, block, runs);
  StyledRuns styled = style_runs(block, runs, spans, ranges, request);

  // Everything is done on a working copy that replaces the document only
  // once every step has succeeded: fonts embedded along the way must not
  // stay behind after a failure.
  cos::Document work = document;
  auto entry = page_entry(work, page);
  if (!entry) return std::unexpected(std::move(entry.error()));
  cos::Dictionary resources;
  if (const cos::Object* value = entry->dictionary.get("Resources")) {
    cos::ObjectPtr keeper;
    if (const cos::Dictionary* dict = as_dictionary(work, *value, keeper)) resources = *dict;
  }
  std::vector<std::size_t> in_use(block.lines.begin(), block.lines.end());
  WorkingFonts fonts = load_page_fonts(work, resources, in_use, styled.runs);
  show_inkless_runs(work, fonts, block, styled.pieces, styled.runs);

  auto frame = paragraph_frame(work, *entry, block, request, column_right(block, runs),
                               rows_around_edge(block, runs), text != block.editor_text);
  if (!frame) return std::unexpected(std::move(frame.error()));

  auto chosen = choose_replacement_fonts(FontChoice{styled.pieces, work, first, styled.runs, text, request,
                                                    styled.ranges, fonts.dictionary, fonts.table});
  if (!chosen) return std::unexpected(std::move(chosen.error()));

  SpaceAdvances spaces{work, fonts.dictionary, {}};
  take_page_blanks(spaces, block, runs, fonts.table);
  SourceFaces faces;
  FitFactors factors = fit_factors(styled.runs, fonts.table, request.font_resource, styled.ranges, spaces);
  MeasureContext context{work,    fonts.dictionary, styled.runs, first,   styled.ranges,
                         request, fonts.table,      spaces,      factors, faces};
  const pages::Rect box = pages::page_box(entry->dictionary, work);
  const double page_middle = (box.x0 + box.x1) * 0.5;
  text::rewrite::LineIndents indents = replacement_indents(block, runs, request, page_middle);
  text::rewrite::LineIndents wrap_indents = indents;
  std::optional<ListMarker> marker =
      item_marker(block, runs, request, page_middle, chosen->chars, context, indents, wrap_indents);
  auto rows = new_text_rows(work, *entry, block, runs, request, page_middle, chosen->chars, context, wrap_indents,
                            text != block.editor_text, *frame);
  if (!rows) return std::unexpected(std::move(rows.error()));

  auto pieces = read_page_content_default(work, *entry);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const auto& operations = parsed.operations;
  if (!shows_still_there(block, runs, operations.size()))
    return std::unexpected(message("the page's content changed"));

  const std::size_t row_count = rows->rows.size();
  std::vector<bool> kept(row_count, false);
  // Unchanged rows are found by character positions, which the
  // assignments no longer follow when the font choice respelled the text.
  if (empty_but_ranges(request) && !chosen->respelled) {
    const std::vector<bool> unchanged = unchanged_lines(block, text, rows->row_spans, row_count);
    for (std::size_t i = 0; i < row_count; ++i) {
      const bool sources_only =
          std::ranges::all_of(rows->rows[i], [&](const CharFont& c) { return c.run < runs.size(); });
      const std::size_t hard_line = rows->hard_lines[i];
      const bool own_align = hard_line < request.aligns.size() && request.aligns[hard_line] != kInheritAlign;
      kept[i] = unchanged[i] && sources_only && !own_align;
    }
  }
  const auto kept_runs = kept_line_runs(kept, block);
  ReplacementPlan plan = plan_replacement(block.lines, runs, operations, kept_runs, kept);
  // Once the plan has said which rows stay: a first row set anew opens its marker's gap.
  if (marker && (kept.empty() || kept.front() || !open_marker_gap(*rows, *marker))) marker.reset();
  if (auto checked = check_contextual_rows(rows->rows, kept); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto widths = row_widths(rows->rows, context);
  if (!widths) return std::unexpected(std::move(widths.error()));
  const double widest = widest_row(frame->width, *widths);
  const double pitch = edit_pitch(block, runs, request);
  govern_by_clip(plan, runs, operations, new_rows_area(block.rect, frame->dx, frame->dy, widest, row_count, pitch));
  const PageTextRun& governing = runs[plan.governing_run];
  const std::size_t place =
      plan.fresh_text_object ? plan.insertion_point : plan.clip_opening.value_or(governing.text_object_operation);
  // The text state the content after the new text was written for: at the
  // governing run's show when the new text goes there, else where its text
  // object began.
  const StateSnapshot& restored = plan.fresh_text_object ? governing.state : governing.text_object_state;
  auto shapes = shape_rows(work, fonts.dictionary, rows->rows, kept, context);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  order_left_to_right_stretches(shapes->shaped, rows->rows);
  auto shaped_fonts = write_shaped_fonts(work, fonts.dictionary, shapes->shaped, rows->rows);
  if (!shaped_fonts) return std::unexpected(std::move(shaped_fonts.error()));

  // An invisible paragraph over an image would be hidden by it: its new
  // text then goes on top of the page.
  const content::Rect area = edit_area(block.rect, frame->dx, frame->dy, widest, row_count, pitch, true);
  const bool on_top =
      block.invisible && images::range_draws_images(work, page, true, area, operations, place);

  // The state in force where the new operations go: nothing on top of the
  // page; before the governing run's text object, the state it began with;
  // at its show inside the text object, the run's own.
  StateSnapshot insertion_state;
  if (!on_top) {
    insertion_state = plan.fresh_text_object ? governing.state.clone() : governing.text_object_state.clone();
  }
  RowsInput input{.document = work,
                  .request = request,
                  .block = block,
                  .source_runs = runs,
                  .styled_runs = styled.runs,
                  .ranges = styled.ranges,
                  .underlines = styled.underlines,
                  .dx = frame->dx,
                  .dy = frame->dy,
                  .width = frame->width,
                  .indents = indents,
                  .marker = marker,
                  .kept = kept,
                  .governing = governing,
                  .rows = *rows,
                  .row_widths = *widths,
                  .fonts = fonts.dictionary,
                  .table = fonts.table,
                  .shapes = *shapes,
                  .shaped_fonts = *shaped_fonts,
                  .factors = factors,
                  .spaces = spaces,
                  .page_middle = page_middle,
                  .insertion_state = insertion_state};
  auto built = row_operations(input);
  if (!built) return std::unexpected(std::move(built.error()));

  // With a fresh text object the new text goes inside the governing run's
  // text object, after text that stays: that object is closed first (the
  // new operations draw their own text objects inside "q" ... "Q", which a
  // text object may not hold) and reopened after them at the line's matrix.
  std::vector<Operation> in_place;
  std::vector<Operation> apart;
  if (plan.fresh_text_object) in_place.push_back(Operation::create("ET", {}));
  if (on_top) {
    apart = std::move(*built);
  } else {
    std::move(built->begin(), built->end(), std::back_inserter(in_place));
  }
  for (auto& op : text::apply_text_state(restored)) in_place.push_back(std::move(op));
  if (plan.fresh_text_object) {
    in_place.push_back(Operation::create("BT", {}));
    const auto& lm = governing.line_matrix;
    in_place.push_back(Operation::create(
        "Tm", {text::number_operand(lm[0]), text::number_operand(lm[1]), text::number_operand(lm[2]),
               text::number_operand(lm[3]), text::number_operand(lm[4]), text::number_operand(lm[5])}));
  }

  const bool any_kept = std::ranges::any_of(kept, [](bool k) { return k; });
  const std::optional<WrapRange> wrap =
      any_kept ? paragraph_wrap_range(block.lines, runs, operations) : std::nullopt;
  // Text that stays keeps its place though shows before it on its line go.
  auto lead_ins = text::page_kept_show_lead_ins(work, *pieces, resources, operations, plan.removed_ops,
                                                plan.fresh_text_object ? std::optional(place) : std::nullopt);
  if (!lead_ins) return std::unexpected(std::move(lead_ins.error()));
  const std::vector<cos::Bytes> streams = write_replacement(joined, operations, wrap, place, std::move(in_place),
                                                            plan.removed_ops, std::move(*lead_ins));
  if (auto checked = check_rewritable(*pieces, streams); !checked)
    return std::unexpected(std::move(checked.error()));
  cos::Object contents = store_page_content(work, entry->id, *pieces, streams);
  resources.set("Font", cos::Object::dictionary(std::move(fonts.dictionary)));
  if (auto stored =
          set_page_contents_and_resources(work, entry->id, std::move(contents), std::move(resources));
      !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // The page as stored just now, not the entry read before the change.
  if (auto placed = place_edited(work, static_cast<std::size_t>(page), governing.ctm, apart); !placed) {
    return std::unexpected(std::move(placed.error()));
  }
  document = std::move(work);
  if (warnings) {
    for (const StandIn& stand_in : chosen->stand_ins)
      warnings->push_back(stand_in_warning(stand_in.font, stand_in.chars, stand_in.face));
  }
  return chosen->font_name;
}

}  // namespace vexa::edit::text_regions::styled
