#include "edit/paragraphs/paragraph_rewrite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/content_emitters.hpp"
#include "edit/fonts/fallback_faces.hpp"
#include "edit/fonts/font_families.hpp"
#include "edit/fonts/readable_fonts.hpp"
#include "edit/fonts/replacement_fonts.hpp"
#include "edit/fonts/rewrite_fonts.hpp"
#include "edit/fonts/text_encoders.hpp"
#include "edit/images/image_ops.hpp"
#include "edit/marks/place.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs/clip_anchor.hpp"
#include "edit/paragraphs/page_blanks.hpp"
#include "edit/paragraphs/paragraph_layout.hpp"
#include "edit/paragraphs/paragraph_placement.hpp"
#include "edit/paragraphs/paragraph_preview.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/row_ends.hpp"
#include "edit/paragraphs/styled_placement.hpp"
#include "edit/paragraphs/styled_replacement.hpp"
#include "edit/paragraphs/styled_wrap.hpp"
#include "edit/rewrite_path.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/text/kept_shows.hpp"
#include "edit/text/line_emission.hpp"
#include "edit/text/shaped_show.hpp"
#include "edit/text/text_emission.hpp"
#include "edit/text/text_grouping.hpp"
#include "edit/text/unread_glyphs.hpp"
#include "fonts/strings.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit::text::rewrite {
namespace {

using content::Operation;

constexpr std::string_view kRowAlignment =
    "selected-row alignment of existing paragraphs is not supported until it can be preserved across editing "
    "sessions";
constexpr std::string_view kNoSourceRuns = "the paragraph has no source runs";
constexpr std::string_view kMixedJustify =
    "justification of mixed-style existing paragraphs is not supported";
constexpr std::string_view kMovedTooFar = "the paragraph can't be moved that far";
constexpr std::string_view kContentChanged = "the page's content changed";
// The smallest baseline scale lines are measured with, as the text scale.
constexpr double kMinWidthScale = 1e-6;

// The standard family, weight and slant the new text asks for, the
// paragraph's own where the request says nothing.
struct ResolvedStyle {
  std::uint8_t family = 0;
  bool bold = false;
  bool italic = false;
};

// Shapes the laid-out lines with the built-in faces and writes the glyph
// fonts into `fonts` (the rewrite's copy of the page's font resources):
// the font the text object opens with is the first of them.
std::expected<ReplacementFont, Error> shaped_replacement_font(cos::Document& document, cos::Dictionary& fonts,
                                                              std::span<const LayoutLine> lines, bool rtl,
                                                              const ShapedShowStyle& style,
                                                              std::optional<ShapedShow>& show) {
  show.emplace(style);
  for (const auto& line : lines) {
    if (auto added = show->add(line.text, rtl); !added) return std::unexpected(added.error());
  }
  if (auto written = show->write_fonts(document, fonts); !written) return std::unexpected(written.error());
  std::string resource = show->first_font();
  if (resource.empty()) {
    const std::string name(standard_font_name(style.family, style.bold, style.italic));
    resource = standard_font_resource(name);
    fonts.set(resource, cos::Object::dictionary(standard_font_dictionary(name)));
  }
  // Every line is shown through the shaped show, never encoded.
  TextEncoder unused([](std::string_view) -> EncodedText { return std::nullopt; });
  return ReplacementFont{std::move(resource), fmt::format("{} Type3", show->face()), std::move(unused)};
}

ResolvedStyle resolve_style(const TextBlock& paragraph, const ParagraphEdit& request) {
  ResolvedStyle style;
  const SourceStyle source = source_style(paragraph.font, paragraph.bold, paragraph.italic);
  style.family = static_cast<std::uint8_t>(request.font ? request.font->family : source.family);
  style.bold = request.bold ? *request.bold : request.font ? request.font->bold : source.bold;
  style.italic = request.font ? request.font->italic : source.italic;
  return style;
}

}  // namespace

namespace {

// The operations the old text goes with: its runs' shows and the copies of
// them drawn again; refused when that would take text out of a clip or a
// run's bytes could not be read.
std::expected<DroppedOperations, Error> dropped_operations(std::span<const PageTextRun> page_runs,
                                                           const std::vector<const PageTextRun*>& own) {
  DroppedOperations removed = duplicate_text_operations(page_runs, own);
  for (const auto* run : own) removed.insert(run->operations.begin(), run->operations.end());
  if (auto clipping = check_clipping_text(page_runs, removed); !clipping) {
    return std::unexpected(clipping.error());
  }
  for (const auto* run : own) {
    if (run->encoding_error) return std::unexpected(Error::message(*run->encoding_error));
  }
  return removed;
}

// The refusal of an edit that would remove, unread, the paragraph's glyphs
// that give no text.
Error unread_glyphs_refused(const std::vector<const PageTextRun*>& own) {
  std::uint64_t textless = 0;
  for (const auto* run : own) {
    textless = textless > UINT64_MAX - run->textless_glyphs ? UINT64_MAX : textless + run->textless_glyphs;
  }
  return Error::message(msg::textless_glyphs(std::max<std::uint64_t>(textless, 1)));
}

// The paragraph's runs.
std::vector<const PageTextRun*> own_runs(const TextBlock& block, const std::vector<PageTextRun>& runs) {
  std::vector<const PageTextRun*> own;
  for (const auto index : block.lines) {
    if (index < runs.size()) own.push_back(&runs[index]);
  }
  return own;
}

// Without an alignment asked for, the rows of horizontal left-to-right text
// keep the one the page gives them.
std::optional<TextAlign> page_alignment(const TextBlock& block, std::span<const PageTextRun> page_runs,
                                        const pages::Rect& page_rect, const PageTextRun& first,
                                        bool left_to_right, const ParagraphEdit& request) {
  if (!left_to_right || request.width || request.align) return std::nullopt;
  const double middle = (page_rect.x0 + page_rect.x1) * 0.5;
  return text_regions::styled::kept_alignment(block, page_runs, middle, first.size);
}

// Glyphs without text that the new text keeps (as U+FFFD) are drawn again
// with their own codes, which the paragraph's font then reads as the
// private-use characters the text holds for them.
// The glyphs without text the new text keeps, and the text as the rewrite
// sets it and chooses its path by.
struct UnreadInRewrite {
  std::optional<text::KeptUnreadGlyphs> kept;
  // The new text without its U+FFFD, which the paragraph's own font draws
  // again as the glyphs they stand for.
  std::string without;

  std::optional<std::string_view> path_text(std::optional<std::string_view> text) const {
    return kept ? std::optional<std::string_view>(without) : text;
  }
  std::optional<std::string_view> set_text(std::optional<std::string_view> text) const {
    return kept ? std::optional<std::string_view>(kept->text) : text;
  }
  std::span<const std::pair<std::uint32_t, std::string>> stand_ins() const {
    if (!kept) return {};
    return kept->codes;
  }
};

// Refused when the new text keeps glyphs drawn in another font than the
// paragraph's first run's.
std::expected<UnreadInRewrite, Error> unread_in_rewrite(const std::vector<const PageTextRun*>& own,
                                                        const TextBlock& block,
                                                        std::optional<std::string_view> text,
                                                        const PageTextRun& first) {
  const std::string_view given = text.value_or(block.text);
  auto kept = text::kept_unread_glyphs(own, block.text, given, first.font_resource);
  if (!kept) return std::unexpected(kept.error());
  UnreadInRewrite out;
  if (!*kept) return out;
  if (!(*kept)->one_font) return std::unexpected(unread_glyphs_refused(own));
  out.kept = std::move(**kept);
  cos::for_each_code_point(given, [&](char32_t c) {
    if (c != 0xFFFD) cos::append_utf8(out.without, c);
  });
  return out;
}

// The alignment of the new text: as the page set the old (centred, flush
// right, justified), as asked, or to the right for right-to-left text.
std::uint8_t paragraph_alignment(std::optional<TextAlign> kept, const ParagraphEdit& request, bool rtl) {
  std::uint8_t alignment = kAlignDefault;
  if (kept && *kept != TextAlign::Left) {
    alignment = static_cast<std::uint8_t>(*kept);
  } else if (request.align) {
    alignment = static_cast<std::uint8_t>(*request.align);
  } else if (rtl) {
    alignment = kAlignRight;
  }
  return alignment;
}

// The box the new text is set in (turned text: its runs' own boxes), and
// whether right-to-left text of one run keeps its right edge.
std::pair<content::Rect, bool> text_box(const TextBlock& block, const std::vector<const PageTextRun*>& own,
                                        bool horizontal, bool rtl, const ParagraphEdit& request) {
  if (!horizontal) return {union_along_boxes(own).value_or(block.rect), false};
  return {block.rect, rtl && !request.width && block.lines.size() == 1};
}

// Where the new lines start and how their widths scale to the page.
struct LineFrame {
  // Page units per text-space unit along the baseline.
  double width_scale = 1;
  // Page units right of the paragraph's left edge: the first run's start.
  double origin_indent = 0;
  text::rewrite::LineIndents indents;
};

// Level left-to-right text starts each line where its old rows did (a
// left-aligned or justified paragraph keeps its first-line indent and the
// edge of the rows after it); lines of other text start at its origin.
LineFrame line_frame(const TextBlock& block, std::span<const PageTextRun> runs, const PageTextRun& first,
                     bool level, std::uint8_t alignment, double text_scale) {
  LineFrame frame;
  frame.width_scale = text_regions::styled::baseline_length(first);
  // A baseline of no length measures nothing: the text's own scale stands in.
  if (!(frame.width_scale > kMinWidthScale) || !std::isfinite(frame.width_scale))
    frame.width_scale = text_scale;
  if (!level) return frame;
  frame.origin_indent = std::max(first.origin.x - block.rect[0], 0.0);
  if (!std::isfinite(frame.origin_indent)) frame.origin_indent = 0;
  if (alignment == kAlignLeft || alignment == kAlignJustify || alignment == kAlignDefault) {
    frame.indents = text_regions::styled::row_indents(block, runs);
  }
  return frame;
}

void place_lines(LineLayout& layout, const LineFrame& frame) {
  layout.width_scale = frame.width_scale;
  layout.offset_scale = frame.width_scale;
  layout.origin_indent = frame.origin_indent;
  layout.indents = frame.indents;
}

// A paragraph that may grow past its box (a single run, without a width
// asked for) grows no further than its column: it stops short of the text
// beside it.
double within_column(double width, const TextBlock& block, std::span<const PageTextRun> runs,
                     const ParagraphEdit& request, bool may_cap) {
  const double own = block.rect[2] - block.rect[0];
  if (!may_cap || request.width || request.offset || !(width > own)) return width;
  const double room = text_regions::styled::column_right(block, runs) - block.rect[0];
  return std::max(std::min(width, room), own);
}

// The width a one-row paragraph given new text is set in: the room along
// its row that it would grow into with its own text, when every hard line
// of the new text still fits on one row there (a label made a little
// longer stays one row), or when its rows inside the paragraph's box would
// run past the page's bottom edge, where no reader shows them; else
// `layout_width`, inside the box.
double one_row_width(std::string_view lines, const TextMeasurer& measurer, WidthInputs inputs,
                     const ParagraphEdit& request, const TextBlock& block, std::span<const PageTextRun> runs,
                     bool may_cap, double layout_width) {
  if (!inputs.text_changed || !inputs.single_run || block.rows.size() != 1) return layout_width;
  inputs.text_changed = false;
  const auto grown = paragraph_width(inputs, request.width);
  if (!grown) return layout_width;
  const double room = within_column(*grown, block, runs, request, may_cap);
  if (!(room > layout_width)) return layout_width;
  const auto boxed = break_lines(lines, measurer, layout_width + 0.5);
  const auto wide = break_lines(lines, measurer, room + 0.5);
  if (!boxed || !wide) return layout_width;
  const std::size_t hard_lines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
  const double row = block.rect[3] - block.rect[1];
  const bool off_page = block.rect[1] - static_cast<double>(std::max<std::size_t>(boxed->size(), 1) - 1) * row < inputs.page_box[1];
  return wide->size() <= hard_lines || off_page ? room : layout_width;
}

// The width justified rows are filled out to: where the old full rows'
// glyphs ended.
double kept_layout_width(double layout_width, std::optional<TextAlign> kept, const TextBlock& block,
                         std::span<const PageTextRun> runs) {
  if (kept == TextAlign::Justify) {
    const double right = text_regions::styled::justified_right(block, runs) - block.rect[0];
    if (right > 0 && right < layout_width) return right;
  }
  return layout_width;
}

// How the new text is measured: in the paragraph's own font when it is
// reused, else in the fallback glyphs or the built-in faces.
// The kerned words of the paragraph's runs for text set with `spacing_em`
// of character spacing: those of its first font and, where the text is set
// in that font again (`reuse`, `source`), of the face's other subsets,
// fitted to its widths.
WordKerns paragraph_kerns(std::span<const PageTextRun* const> own, const PageTextRun& first, double spacing_em,
                          bool reuse, const SourceFont& source) {
  const fonts::PdfFont* font = reuse && source.font ? &*source.font : nullptr;
  WordKerns kerns = word_kerns(own, first.font_resource, spacing_em, font ? first.base_font : "");
  if (font) fit_to_font(kerns, *font);
  return kerns;
}

TextMeasurer paragraph_measurer(const SourceFont& source, bool reuse, const std::optional<FontCodeMap>& plan,
                                const BaseStyle& style, const ResolvedStyle& resolved, bool shaped,
                                bool rtl) {
  TextMeasurer measurer;
  measurer.source = reuse ? &source : nullptr;
  measurer.fallback = plan ? &*plan : nullptr;
  measurer.font_size = style.font_size;
  measurer.space_advance = source.space_advance;
  measurer.char_spacing = style.state.char_spacing;
  // The new text is drawn with no word spacing of its own (a justified
  // line's is added to its measured width).
  measurer.word_spacing = 0;
  measurer.horizontal_scale = style.state.horizontal_scale;
  measurer.scale = style.scale;
  measurer.family = resolved.family;
  measurer.bold = resolved.bold;
  measurer.italic = resolved.italic;
  measurer.shaped = shaped;
  measurer.right_to_left = rtl;
  return measurer;
}

// The operations the new text is written as: in place of the old, with the
// state the text object resumes with (closing and reopening it when the
// new text interrupts it), or, over images, on top of the page.
std::pair<std::vector<Operation>, std::vector<Operation>> placed_units(std::vector<Operation> unit,
                                                                       bool on_top, bool interrupts,
                                                                       const StateSnapshot& resumed,
                                                                       const PageTextRun& last) {
  std::vector<Operation> in_place;
  std::vector<Operation> on_top_unit;
  if (on_top) {
    on_top_unit = std::move(unit);
  } else {
    in_place = std::move(unit);
  }
  append_state_operations(in_place, apply_text_state(resumed), resumed);
  if (interrupts) {
    in_place.insert(in_place.begin(), Operation::create("ET", {}));
    in_place.push_back(Operation::create("BT", {}));
    std::vector<cos::Object> numbers;
    for (double value : last.line_matrix) numbers.push_back(number_operand(value));
    in_place.push_back(Operation::create("Tm", std::move(numbers)));
  }
  return {std::move(in_place), std::move(on_top_unit)};
}

// The new text as it is set: its lines, the same on one line, the
// paragraph's own font and whether that font can show it.
struct ParagraphText {
  std::string lines;
  std::string flat;
  SourceFont source;
  bool reuse = false;
};

ParagraphText paragraph_text(const cos::Document& work, const cos::Dictionary& fonts, const BaseStyle& style,
                             const PageTextRun& first, const TextBlock& block,
                             std::span<const PageTextRun> runs, std::optional<std::string_view> given,
                             const ParagraphEdit& request, const UnreadInRewrite& unread) {
  const std::optional<std::string_view> text = unread.set_text(given);
  const auto stand_ins = unread.stand_ins();
  std::string lines_text = normalize_replacement_text(text ? *text : std::string_view(block.text));
  const auto flattened = [](std::string lines) {
    std::replace(lines.begin(), lines.end(), '\n', ' ');
    return lines;
  };
  std::string flat = flattened(lines_text);

  const auto own_font_state = [&] {
    return source_font_state(work, fonts, style.font, first.indic, flat, request.font.has_value(),
                             request.bold.has_value(), stand_ins);
  };
  SourceFont source = own_font_state();
  // Text the paragraph's own font cannot show as it stands may still show
  // once letters typed with combining accents are composed; set in any
  // other font, it is composed, and presentation ligatures, which only the
  // own font may draw, are spelled out.
  if (!(source.reuse && source.font)) {
    if (std::string composed = fonts::composed_text(lines_text); composed != lines_text) {
      lines_text = std::move(composed);
      flat = flattened(lines_text);
      source = own_font_state();
    }
  }
  const bool reuse = source.reuse && source.font.has_value();
  if (!reuse) {
    lines_text = cos::readable_text(lines_text);
    flat = flattened(lines_text);
  }
  // The ligatures the paragraph drew stay drawn where the new text spells
  // them out, so that the words it keeps draw as narrow as they were.
  if (reuse) {
    std::string drawn;
    for (const std::uint64_t line : block.lines) {
      if (line < runs.size()) drawn += runs[line].text;
    }
    if (drawn.find("\xEF\xAC") != std::string::npos) {
      std::string ligatures = with_ligatures(*source.font, lines_text, drawn);
      if (ligatures != lines_text && font_shows_text(*source.font, flattened(ligatures))) {
        lines_text = std::move(ligatures);
        flat = flattened(lines_text);
      }
    }
  }
  // The own font's blanks are written as moves when it draws none: as wide
  // as the page's own word gaps.
  if (reuse && !text_regions::styled::draws_blank(*source.font)) {
    if (const auto blank = text_regions::styled::page_blank_advance(block, runs))
      source.space_advance = *blank;
  }
  return {std::move(lines_text), std::move(flat), std::move(source), reuse};
}

// What the width of the new text is chosen from.
WidthInputs width_inputs(const TextBlock& block, const content::Rect& box, const content::Rect& page_box,
                         const BaseStyle& style, double dx, bool horizontal, bool keep_width, bool centred) {
  WidthInputs inputs;
  inputs.rect = block.rect;
  inputs.box = box;
  inputs.page_box = page_box;
  inputs.scale = style.scale;
  inputs.font_size = style.font_size;
  inputs.dx = dx;
  inputs.horizontal = horizontal;
  inputs.single_run = block.lines.size() == 1;
  inputs.keep_width = keep_width;
  inputs.centred = centred;
  return inputs;
}

// What the replacement font is asked for.
FontRequest font_request_for(const BaseStyle& style, const std::string& flat, const TextBlock& block,
                             const SourceFont& source, bool reuse, const std::optional<FontCodeMap>& plan,
                             const ResolvedStyle& resolved, const ParagraphEdit& request) {
  FontRequest font_request;
  font_request.source_name = style.font;
  font_request.text = flat;
  font_request.paragraph_font = block.font;
  font_request.source = reuse ? &source : nullptr;
  font_request.code_map = plan ? &*plan : nullptr;
  font_request.family = resolved.family;
  font_request.bold = resolved.bold;
  font_request.italic = resolved.italic;
  font_request.font_requested = request.font.has_value();
  return font_request;
}

// How the new lines are laid out and written.
LineLayout line_layout(const ParagraphEdit& request, const SourceFont& source, bool reuse,
                       const BaseStyle& style, double layout_width, double leading,
                       const TextMeasurer& measurer, const TextEncoder& encoder, double box_width,
                       bool keep_width, bool rtl, std::uint8_t alignment, bool word_spacing_applies) {
  LineLayout layout;
  layout.alignments = request.aligns;
  if (reuse) layout.source_font = std::make_shared<const fonts::PdfFont>(*source.font);
  layout.justify_width = layout_width;
  layout.horizontal_scale = style.state.horizontal_scale;
  layout.width_scale = style.scale;
  layout.font_size = style.font_size;
  layout.space_advance = source.space_advance;
  layout.char_spacing = style.state.char_spacing;
  layout.leading = leading;
  layout.measure = measurer;
  layout.encoder = encoder;
  layout.box_width = layout_width;
  layout.offset_scale = style.scale;
  layout.right_edge = box_width;
  layout.use_right_edge = keep_width;
  layout.rtl = rtl;
  layout.default_alignment = alignment;
  layout.tw_applies = word_spacing_applies;
  return layout;
}

// The font the new text is set in: the paragraph's own or a replacement,
// or for text that is shaped, the built-in faces its shows are drawn in.
std::expected<ReplacementFont, Error> new_font(cos::Document& work, cos::Dictionary& fonts,
                                               const BaseStyle& style, const std::string& flat,
                                               const TextBlock& block, const SourceFont& source, bool reuse,
                                               const std::optional<FontCodeMap>& plan,
                                               const ResolvedStyle& resolved, const ParagraphEdit& request,
                                               bool shaped, bool rtl, const std::vector<LayoutLine>& lines,
                                               std::optional<ShapedShow>& shaped_show) {
  const FontRequest font_request =
      font_request_for(style, flat, block, source, reuse, plan, resolved, request);
  // The text object sets word spacing 0 and keeps the paragraph's rise and
  // character spacing, which the shaped glyphs take back out.
  if (shaped) {
    return shaped_replacement_font(work, fonts, lines, rtl,
                                   ShapedShowStyle{.family = static_cast<FontFamily>(resolved.family),
                                                   .bold = resolved.bold,
                                                   .italic = resolved.italic,
                                                   .size = style.font_size,
                                                   .rise = style.state.rise,
                                                   .char_spacing = style.state.char_spacing},
                                   shaped_show);
  }
  auto font = make_replacement_font(font_request, fonts);
  // The paragraph's own font may read as other letters to every reader but
  // this program; the new text is drawn in a copy that says what it reads.
  if (font && font_request.source && font_request.source->font) {
    if (auto copy = readable_font_copy(work, fonts, font_request.source_name, *font_request.source->font)) {
      font->resource_name = *copy;
      font->encoder = document_font_encoder(*font_request.source->font, *copy);
    }
  }
  return font;
}

// Whether word spacing moves the blanks of the new text: in the own font
// only where a blank is the one-byte code 32, and never in fallback glyphs.
bool word_spacing_applies_to(const SourceFont& source, bool reuse, const std::optional<FontCodeMap>& plan) {
  bool word_spacing_applies = !plan;
  if (reuse) {
    const auto blank = fonts::PdfFont::encode_text(*source.font, " ");
    word_spacing_applies = blank && space_is_code_32(*source.font, *blank);
  }
  return word_spacing_applies;
}

// Where the new text goes, in place of `anchor` (the last run, or one
// whose clip shows the new rows where the last one's would hide them): at
// that run's first show when other text of its text object stays in front
// of it, which the new unit then interrupts (the second value); else in
// front of the text object, or `outside` the run's clip in front of the
// "q" that opens it.
std::expected<std::pair<std::uint64_t, bool>, Error> insertion_at(const PageTextRun& anchor,
                                                                  std::span<const Operation> operations,
                                                                  const DroppedOperations& removed, bool outside) {
  std::uint64_t insert_at = anchor.operations.empty() ? anchor.text_object_operation : anchor.operations.front();
  const bool interrupts = text_shown_in_range(operations, anchor.text_object_operation, insert_at, removed);
  if (!interrupts) insert_at = anchor.text_object_operation;
  if (!interrupts && outside) insert_at = clip_opening(anchor, operations).value_or(insert_at);
  // Runs read from other content than the page now holds cannot say what
  // to remove.
  if (insert_at >= operations.size()) return std::unexpected(Error::message(std::string(kContentChanged)));
  return std::pair{insert_at, interrupts};
}

// The page's content with the old text's shows gone and the new text's
// operations `in_place` at `insert_at` (in place of the show there when
// the new text interrupts its text object). The text that stays keeps its
// place: a quote operator that goes leaves its move to the next line
// behind, and a kept show that followed, on its line, text that went is
// placed where it was.
std::expected<std::vector<cos::Bytes>, Error> replace_shows(const cos::Document& work, const PageContent& pieces,
                                                            const cos::Dictionary& resources,
                                                            const JoinedContent& joined,
                                                            std::span<const Operation> operations,
                                                            const DroppedOperations& removed,
                                                            std::uint64_t insert_at, bool interrupts,
                                                            std::vector<Operation> in_place) {
  auto lead_ins = page_kept_show_lead_ins(work, pieces, resources, operations, removed,
                                          interrupts ? std::optional(insert_at) : std::nullopt);
  if (!lead_ins) return std::unexpected(lead_ins.error());
  return rewrite_operations(joined, operations, [&](std::size_t index) {
    RewriteStep step;
    step.operations = with_lead_in(*lead_ins, index, index == insert_at ? std::move(in_place)
                                                                        : std::vector<Operation>{});
    step.keep = index == operations.size() || !removed.contains(index);
    return step;
  });
}

// The styled rewrite, which lays out each hard line in its own alignment,
// into `work`, which replaces `document` once it has succeeded.
std::expected<std::optional<std::string>, Error> rewrite_styled(cos::Document& document, cos::Document& work,
                                                                std::uint64_t page, const TextBlock& block,
                                                                std::span<const PageTextRun> page_runs,
                                                                std::optional<std::string_view> text,
                                                                const ParagraphEdit& request,
                                                                std::vector<std::string>* warnings) {
  if (request.align == TextAlign::Justify) return std::unexpected(Error::message(std::string(kMixedJustify)));
  auto styled = text_regions::styled::apply_styled_text(work, page, block, page_runs, text, request, warnings);
  if (!styled) return std::unexpected(styled.error());
  document = std::move(work);
  return styled;
}
}  // namespace

namespace {

// The page's paragraphs as the listing gives them.
std::vector<TextBlock> page_blocks(std::span<const PageTextRun> page_runs) {
  std::vector<TextBlock> blocks;
  for (const auto& region : text_regions::grouping::group_runs(page_runs, true))
    blocks.push_back(block_of(region));
  return blocks;
}

// A paragraph of a text layer is set again from the page's runs read with
// each word's horizontal scale apart, so that every word keeps its own:
// `runs` become the runs so read and `paragraph` its index among their
// blocks, when a block of theirs is the listed paragraph (the same text in
// the same box); other paragraphs, and layers whose words share their
// scales, keep the runs they were listed from.
void read_scales_apart(const cos::Document& document, std::uint64_t page, std::vector<PageTextRun>& runs,
                       std::uint64_t& paragraph) {
  const std::vector<TextBlock> blocks = page_blocks(runs);
  if (paragraph >= blocks.size() || !blocks[paragraph].invisible) return;
  auto apart = page_text_runs(document, page, true);
  if (!apart || apart->size() == runs.size()) return;
  const TextBlock& listed = blocks[paragraph];
  const std::vector<TextBlock> split = page_blocks(*apart);
  for (std::uint64_t i = 0; i < split.size(); ++i) {
    bool same = split[i].text == listed.text && split[i].invisible;
    for (std::size_t k = 0; k < 4 && same; ++k) same = std::abs(split[i].rect[k] - listed.rect[k]) < 0.01;
    if (!same) continue;
    runs = std::move(*apart);
    paragraph = i;
    return;
  }
}

}  // namespace

std::expected<std::optional<std::string>, Error> rewrite_paragraphs(
    cos::Document& document, std::uint64_t page, std::vector<PageTextRun> runs, std::uint64_t paragraph,
    std::optional<std::string_view> text, const ParagraphEdit& given, std::vector<std::string>* warnings) {
  read_scales_apart(document, page, runs, paragraph);
  const std::span<const PageTextRun> page_runs(runs);
  const std::vector<TextBlock> blocks = page_blocks(page_runs);
  if (paragraph >= blocks.size()) return std::unexpected(Error::message(msg::no_paragraph(page, paragraph)));
  const TextBlock block = blocks[paragraph].clone();
  // A new text without line feeds keeps the rows that ended early.
  std::optional<std::string> kept_ends;
  if (text) kept_ends = with_early_row_ends(block, page_runs, *text);
  if (kept_ends) text = *kept_ends;

  const ParagraphEdit request = rehome_in_column(block, blocks, page_runs, text, given);

  const std::vector<const PageTextRun*> own = own_runs(block, runs);
  if (own.empty()) return std::unexpected(Error::message(std::string(kNoSourceRuns)));
  const PageTextRun& first = *own.front();
  const PageTextRun& last = *own.back();

  auto dropped = dropped_operations(page_runs, own);
  if (!dropped) return std::unexpected(dropped.error());
  const DroppedOperations removed = std::move(*dropped);
  // Glyphs without text the new text keeps (as U+FFFD) are drawn again.
  auto unread = unread_in_rewrite(own, block, text, first);
  if (!unread) return std::unexpected(unread.error());

  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  if (block.invisible) {
    if (auto prepared = place::prepare_page(document, *entry); !prepared) {
      return std::unexpected(prepared.error());
    }
  }
  cos::Dictionary resources = dictionary_or_empty(document, entry->dictionary, "Resources");
  cos::Dictionary fonts = dictionary_or_empty(document, resources, "Font");

  // Fonts, streams and marks are written into a copy that replaces the
  // document only once every step has succeeded, so a refused edit leaves
  // the document exactly as it was.
  cos::Document work = document;

  auto path = choose_rewrite_path(work, fonts, block, own, first, unread->path_text(text), request);
  if (!path) return std::unexpected(path.error());
  if (path->styled && unread->kept) return std::unexpected(unread_glyphs_refused(own));
  if (path->styled) return rewrite_styled(document, work, page, block, page_runs, text, request, warnings);
  // The styled rewrite above lays out each hard line in its own alignment;
  // the plain one sets every row alike and refuses a row of its own.
  if (std::any_of(request.aligns.begin(), request.aligns.end(),
                  [](std::uint8_t a) { return a != kInheritAlign; })) {
    return std::unexpected(Error::message(std::string(kRowAlignment)));
  }
  const bool horizontal = path->horizontal;

  auto pieces = read_page_content_default(work, *entry);
  if (!pieces) return std::unexpected(pieces.error());
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  const auto& operations = parsed.operations;

  auto style = base_style(first, request);
  if (!style) return std::unexpected(style.error());
  ParagraphText new_text =
      paragraph_text(work, fonts, *style, first, block, page_runs, text, request, *unread);
  if (unread->kept && (!new_text.reuse || style->font != unread->kept->font_resource))
    return std::unexpected(unread_glyphs_refused(own));
  std::string& lines_text = new_text.lines;
  std::string& flat = new_text.flat;
  const SourceFont& source = new_text.source;
  const bool reuse = new_text.reuse;
  const ResolvedStyle resolved = resolve_style(block, request);

  if (request.offset && (!std::isfinite((*request.offset)[0]) || !std::isfinite((*request.offset)[1]))) {
    return std::unexpected(Error::message(std::string(kMovedTooFar)));
  }
  const double dx = request.offset ? (*request.offset)[0] : 0.0;
  const double dy = request.offset ? (*request.offset)[1] : 0.0;

  const bool rtl = is_mostly_rtl(flat);
  const auto [box, keep_width] = text_box(block, own, horizontal, rtl, request);
  const pages::Rect page_rect = pages::page_box(entry->dictionary, work);
  const content::Rect page_box = {page_rect.x0, page_rect.y0, page_rect.x1, page_rect.y1};
  const std::optional<TextAlign> kept =
      page_alignment(block, page_runs, page_rect, first, horizontal && !rtl, request);
  const bool centred = kept == TextAlign::Center;

  WidthInputs inputs = width_inputs(block, box, page_box, *style, dx, horizontal, keep_width, centred);
  if (dy == 0) inputs.row_edge = text_regions::styled::rows_around_edge(block, page_runs);
  inputs.text_changed = text && *text != block.text && *text != block.editor_text;
  auto width = paragraph_width(inputs, request.width);
  if (!width) return std::unexpected(width.error());
  const std::uint8_t alignment = paragraph_alignment(kept, request, rtl);
  const LineFrame frame = line_frame(block, page_runs, first, horizontal && !rtl, alignment, style->scale);

  double layout_width = within_column(*width, block, page_runs, request, horizontal && !keep_width);
  layout_width = kept_layout_width(layout_width, kept, block, page_runs);
  double box_width = keep_width ? std::max(block.rect[2] - block.rect[0], 0.0) : *width;

  auto shift = move_in_text_space(request.offset, last.ctm);
  if (!shift) return std::unexpected(shift.error());
  auto text_matrix = text_matrix_for(first, last);
  if (!text_matrix) return std::unexpected(text_matrix.error());

  // Arabic (always: its letters join, which a font's one code per letter
  // can't show), and Hebrew and Thai the paragraph's own font can't show,
  // are shaped with the built-in faces.
  const bool shaped = !reuse && needs_shaping(flat);
  std::optional<FontCodeMap> plan;
  if (!reuse && !shaped && first_non_win_ansi_char(flat)) {
    auto planned = plan_fallback_glyphs(work, fonts, flat, resolved.bold);
    if (!planned) return std::unexpected(planned.error());
    plan = std::move(*planned);
  }

  TextMeasurer measurer = paragraph_measurer(source, reuse, plan, *style, resolved, shaped, rtl);
  measurer.scale = frame.width_scale;
  // Kept words are drawn with their own kerning again, unless the request
  // sets a spacing of its own.
  const WordKerns kerns = paragraph_kerns(own, first, style->state.char_spacing / style->font_size, reuse, source);
  if (reuse && !shaped && !rtl && !request.char_spacing) measurer.kerns = &kerns;
  if (!horizontal && block.lines.size() == 1 && !request.width) {
    layout_width = turned_run_width(first, page_box, lines_text, measurer, dx, dy, layout_width);
  }
  layout_width = one_row_width(lines_text, measurer, inputs, request, block, page_runs, horizontal && !keep_width,
                               layout_width);
  if (!keep_width) box_width = layout_width;

  auto lines = break_lines(lines_text, measurer, layout_width + 0.5, kMaxLayoutMeasuredBytes, frame.indents);
  if (!lines) return std::unexpected(lines.error());

  std::optional<ShapedShow> shaped_show;
  auto font = new_font(work, fonts, *style, flat, block, source, reuse, plan, resolved, request, shaped, rtl, *lines,
                       shaped_show);
  if (!font) return std::unexpected(font.error());

  const double leading = line_advance(block.rows, page_runs, request.line_spacing,
                                      AdvanceStyle{style->scale, style->font_size, style->source_font_size,
                                                   style->state.leading})
                             .first;

  const double widest = widest_line(*lines, measurer, layout_width);
  const content::Rect area = text_regions::styled::edit_area(block.rect, dx, dy, widest, lines->size(),
                                                             leading * style->scale, horizontal);
  const ClipAnchor clipped =
      horizontal ? clip_anchor(own, new_rows_area(block.rect, dx, dy, widest, lines->size(), leading * style->scale))
                 : ClipAnchor{own.size() - 1};
  const PageTextRun& anchor = *own[clipped.run];
  auto insertion = insertion_at(anchor, operations, removed, clipped.outside);
  if (!insertion) return std::unexpected(insertion.error());
  const auto [insert_at, interrupts] = *insertion;
  const StateSnapshot& resumed = interrupts ? anchor.state : anchor.text_object_state;

  const bool word_spacing_applies = word_spacing_applies_to(source, reuse, plan);

  const bool on_top = images::range_draws_images(work, page, block.invisible, area, operations, insert_at);

  TextPlacement placement{
      .shift = *shift ? std::optional(std::array{(*shift)->first, (*shift)->second}) : std::nullopt,
      .source_state = style->state,
      .block = block,
      .page_runs = page_runs,
      .request = request,
      .reference_run = last,
      .insertion_state = on_top ? StateSnapshot{} : resumed,
      .text_matrix = *text_matrix,
      .font_size = style->font_size,
      .underline = request.underline.value_or(false),
  };
  LineLayout layout = line_layout(request, source, reuse, *style, layout_width, leading, measurer, font->encoder,
                                  box_width, keep_width, rtl, alignment, word_spacing_applies);
  place_lines(layout, frame);
  if (shaped_show) {
    layout.shaped_show = [&](std::string_view line) { return shaped_show->operations(line, rtl, fonts); };
  }
  auto unit = emit_paragraph_text(placement, layout, *lines, font->resource_name);
  if (!unit) return std::unexpected(unit.error());

  auto [in_place, on_top_unit] = placed_units(std::move(*unit), on_top, interrupts, resumed, anchor);

  auto streams = replace_shows(work, *pieces, resources, joined, operations, removed, insert_at, interrupts,
                               std::move(in_place));
  if (!streams) return std::unexpected(streams.error());
  if (auto rewritable = check_rewritable(*pieces, *streams); !rewritable) {
    return std::unexpected(rewritable.error());
  }
  cos::Object contents = store_page_content(work, entry->id, *pieces, *streams);
  const bool fonts_written = !reuse || font->resource_name != style->font;
  if (fonts_written) resources.set("Font", cos::Object::dictionary(std::move(fonts)));
  if (auto updated = update_page_dictionary(work, entry->id, std::move(contents), resources, fonts_written);
      !updated) {
    return std::unexpected(updated.error());
  }
  if (auto placed = text_regions::styled::place_edited(work, *entry, last.ctm, on_top_unit); !placed) {
    return std::unexpected(placed.error());
  }
  document = std::move(work);
  return font->font_name;
}

}  // namespace vexa::edit::text::rewrite
