#include "edit/paragraphs/paragraphs.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "content/content.hpp"
#include "cos/utf8.hpp"
#include "edit/page_content.hpp"
#include "edit/text/logical_order.hpp"
#include "fonts/strings.hpp"
#include "pages/geometry.hpp"

namespace vexa::edit {
namespace {

namespace grouping = text_regions::grouping;

std::vector<std::uint64_t> to_u64(const std::vector<std::size_t>& v) { return {v.begin(), v.end()}; }

std::vector<TextBlock> blocks_of(const std::vector<text_regions::TextRegion>& regions) {
  std::vector<TextBlock> blocks;
  blocks.reserve(regions.size());
  for (const auto& r : regions) blocks.push_back(block_of(r));
  return blocks;
}

bool has_non_white(std::string_view text) { return !cos::trim_white_space(text).empty(); }

bool ends_in_white(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  char32_t c = 0;
  bool valid = false;
  cos::decode_utf8(text, i, c, valid);
  return valid && cos::is_white_space(c);
}

bool starts_with_white(std::string_view text) {
  if (text.empty()) return false;
  char32_t c = 0;
  bool valid = false;
  cos::decode_utf8(text, 0, c, valid);
  return valid && cos::is_white_space(c);
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Unions two boxes, a NaN component giving way to the other box's.
content::Rect union_rect(const content::Rect& a, const content::Rect& b) {
  return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[2], b[2]), std::fmax(a[3], b[3])};
}

// The text of runs [first, last) read as one line: run texts with a blank
// where the runs stand apart and neither side has white space.
std::string segment_text(std::span<const PageTextRun> runs) {
  std::string text;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    if (i > 0 && !ends_in_white(text) && !starts_with_white(run.text) &&
        run.bbox[0] - runs[i - 1].bbox[2] > 0.12 * run.size) {
      text += ' ';
    }
    text += run.text;
  }
  while (ends_in_white(text)) {
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    text.resize(i);
  }
  return text;
}

// The spacing accents typesetting draws over a letter as glyphs of their
// own.
bool spacing_accent(char32_t c) {
  switch (c) {
    case 0x00A8:
    case 0x00AF:
    case 0x00B4:
    case 0x00B8:
    case 0x02C6:
    case 0x02C7:
    case 0x02D8:
    case 0x02D9:
    case 0x02DA:
    case 0x02DB:
    case 0x02DC:
    case 0x02DD:
    case 0x0060:
      return true;
    default:
      return false;
  }
}

// Where the last word of a text starts when that word is one spacing accent
// after white space that follows other text.
std::optional<std::size_t> trailing_accent(std::string_view text) {
  const std::string_view trimmed = cos::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size();
  std::size_t at = end;
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80) --at;
  if (at == 0) return std::nullopt;
  --at;
  char32_t c = 0;
  bool valid = false;
  const std::size_t length = cos::decode_utf8(text, at, c, valid);
  if (!valid || at + length != end || !spacing_accent(c)) return std::nullopt;
  if (at == 0 || !ends_in_white(text.substr(0, at)) || !has_non_white(text.substr(0, at)))
    return std::nullopt;
  return at;
}

// The words of a text, as white space separates them.
std::size_t words_in(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  cos::for_each_code_point(text, [&](char32_t c) {
    const bool white = cos::is_white_space(c);
    if (!white && !in_word) ++words;
    in_word = !white;
  });
  return words;
}

// Appends the pieces of one run: one per text showing operation, boxed by
// its glyphs. A run whose text no longer matches its operations (put in
// logical order) or whose boxes do not add up is one piece.
void append_parts(const PageTextRun& run, std::vector<BlockPart>& parts) {
  const auto part = [&](std::string text, const content::Rect& rect, bool space) {
    if (!has_non_white(text)) return;
    parts.push_back(BlockPart{std::move(text), rect, run.size, run.color, run.base_font, space});
  };
  bool boxed = !run.pieces.empty() && run.pieces.back().boxes_end == run.word_boxes.size();
  std::uint64_t end = 0;
  for (std::size_t k = 0; boxed && k < run.pieces.size(); ++k) {
    const RunPiece& piece = run.pieces[k];
    // Every piece with text must have glyph boxes of its own.
    boxed = piece.boxes_end >= end && (piece.boxes_end > end || !has_non_white(piece.text));
    end = piece.boxes_end;
  }
  if (!boxed) {
    part(run.text, run.bbox, starts_with_white(run.text));
    return;
  }
  std::uint64_t start = 0;
  for (const RunPiece& piece : run.pieces) {
    if (piece.boxes_end > start) {
      const bool space = piece.space_before || starts_with_white(piece.text);
      std::uint64_t end = piece.boxes_end;
      // An accent drawn after the text before it and moved back over the
      // next letter (another run's) is a piece of its own, boxed by its own
      // glyph: the text before it ends where its glyphs end.
      const std::optional<std::size_t> accent = trailing_accent(piece.text);
      const bool apart = accent && end - start >= 2 && words_in(piece.text) == end - start;
      if (apart) --end;
      content::Rect rect = run.word_boxes[start];
      for (std::uint64_t b = start + 1; b < end; ++b) rect = union_rect(rect, run.word_boxes[b]);
      if (apart) {
        // The blank before the accent is the accent's: whether the text
        // before it stands apart from the letter is for their boxes to say.
        std::string_view before(piece.text.data(), *accent);
        const std::string_view kept = cos::trim_white_space(before);
        part(std::string(
                 before.substr(0, static_cast<std::size_t>(kept.data() - before.data()) + kept.size())),
             rect, space);
        part(piece.text.substr(*accent), run.word_boxes[end], true);
      } else {
        part(piece.text, rect, space);
      }
    }
    start = piece.boxes_end;
  }
}

// Puts a blank into the run's text at each of its narrow spaces that has no
// white space on either side, and into the piece the space falls in (or in
// front of the piece it starts): the export keeps words apart where the
// page's text extraction reads a word space. Pieces that do not add up to
// the run's text are left as they are.
void open_narrow_spaces(PageTextRun& run) {
  if (run.narrow_spaces.empty()) return;
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (std::size_t k = 0; k < run.pieces.size(); ++k) {
    if (k > 0 && run.pieces[k].space_before) ++at;
    starts.push_back(at);
    at += run.pieces[k].text.size();
  }
  const bool add_up = !run.pieces.empty() && at == run.text.size();
  // From the end, so that the offsets before each blank stay where they were.
  for (auto o = run.narrow_spaces.rbegin(); o != run.narrow_spaces.rend(); ++o) {
    const std::size_t offset = *o;
    if (offset == 0 || offset >= run.text.size()) continue;
    const std::string_view text(run.text);
    if (ends_in_white(text.substr(0, offset)) || starts_with_white(text.substr(offset))) continue;
    run.text.insert(offset, 1, ' ');
    if (!add_up) continue;
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    if (offset == starts[k] && k > 0)
      run.pieces[k].space_before = true;
    else
      run.pieces[k].text.insert(offset - starts[k], 1, ' ');
  }
  run.narrow_spaces.clear();
}

}  // namespace

TextBlock block_of(const text_regions::TextRegion& region) {
  TextBlock b;
  b.text = region.text;
  b.font = region.font_name;
  b.lines = to_u64(region.runs);
  b.rows.reserve(region.lines.size());
  for (const auto& row : region.lines) b.rows.push_back(to_u64(row));
  b.editor_text = region.line_text;
  b.flow_text = region.reflowed_text;
  b.spans.reserve(region.spans.size());
  for (const auto& s : region.spans) b.spans.emplace_back(s.start, s.end, s.run);
  b.optional_content = region.context_names;
  b.rect = region.bbox;
  b.size = region.font_size;
  b.color = region.color;
  b.angle = region.angle;
  b.bold = region.style_flags[0] != 0;
  b.italic = region.style_flags[1] != 0;
  b.invisible = region.invisible;
  return b;
}

std::expected<Paragraph, Error> paragraph_at(const cos::Document& document, std::uint64_t page,
                                             std::uint64_t index) {
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(runs.error());
  auto regions = grouping::group_runs(std::span<const PageTextRun>(*runs), true);
  if (index >= regions.size()) {
    return std::unexpected(Error::message(msg::no_paragraph(page, index)));
  }
  TextBlock block = block_of(regions[index]);
  regions.clear();
  cos::Document copy = document;
  cos::Snapshot snapshot = copy.snapshot();
  return Paragraph{std::move(copy), std::move(snapshot), std::move(*runs), std::move(block), page, index};
}

std::expected<std::vector<TextBlock>, Error> page_paragraphs(const cos::Document& document,
                                                             std::uint64_t page) {
  auto runs = page_text_runs(document, page);
  if (!runs) return std::unexpected(runs.error());
  return blocks_of(grouping::group_runs(std::span<const PageTextRun>(*runs), true));
}

std::optional<std::uint64_t> item_at_rect(std::span<const TextBlock> blocks, const content::Rect& rect) {
  const auto finite = [](const content::Rect& r) {
    return std::ranges::all_of(r, [](double v) { return std::isfinite(v); });
  };
  if (blocks.empty() || !finite(rect)) return std::nullopt;
  std::optional<std::uint64_t> best;
  double best_area = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i].rect;
    if (!finite(b)) continue;
    const double ox = std::min(rect[2], b[2]) - std::max(rect[0], b[0]);
    const double oy = std::min(rect[3], b[3]) - std::max(rect[1], b[1]);
    const double area = ox * oy;
    if (!(ox > 0 && oy > 0 && area > 0)) continue;
    if (!best || area >= best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

bool contents_line(std::u32string_view text) {
  const auto is_number = [](char32_t c) {
    return (c >= U'0' && c <= U'9') ||
           std::u32string_view(U"CDILMVXcdilmvx").find(c) != std::u32string_view::npos;
  };
  std::size_t end = text.size();
  std::size_t i = end;
  while (i > 0 && is_number(text[i - 1])) --i;
  if (i == end || i == 0) return false;
  // A page number of a chapter's own numbering ("5-1", "5-ii", "A-3").
  if (i >= 2 && (text[i - 1] == U'-' || text[i - 1] == U'\u2013')) {
    std::size_t j = i - 1;
    const auto alnum = [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z'); };
    while (j > 0 && i - 1 - j < 3 && alnum(text[j - 1])) --j;
    if (j < i - 1 && j > 0) i = j;
  }
  std::uint64_t dots = 0;
  while (i > 0) {
    const char32_t c = text[i - 1];
    if (c == U'.') {
      dots += 1;
    } else if (c == U'\u2026') {
      dots += 3;
    } else if (!is_white(c)) {
      break;
    }
    --i;
  }
  if (dots < 3) return false;
  return std::ranges::any_of(text.substr(0, i), [](char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
           (c > 0xA9 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
  });
}

std::expected<ExportBlocks, Error> page_text_blocks(const cos::Document& document, std::uint64_t page) {
  auto entry = page_entry(document, page);
  if (!entry) return std::unexpected(entry.error());
  cos::Dictionary resources;
  if (const auto* v = entry->dictionary.get("Resources")) {
    resources = document.resolve_dictionary(*v).value_or(cos::Dictionary{});
  }
  // One budget covers the page's streams and every form the walk enters.
  ContentBudget budget;
  auto pieces = read_page_content(document, entry->dictionary, budget.bytes);
  if (!pieces) return std::unexpected(pieces.error());
  const JoinedContent joined = join_pieces(*pieces);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);

  FormWalk walk{document, {}, {}, budget, joined.ends.size(), std::nullopt, 0, 0};
  const pages::Rect visible = pages::page_box(entry->dictionary, document);
  walk.visible_box = std::array<double, 4>{visible.x0, visible.y0, visible.x1, visible.y1};
  auto state = text::interp::InterpreterState::new_state();
  state.visible_box = walk.visible_box;
  auto stream_of = [&](std::uint64_t operation) -> std::uint64_t {
    if (joined.ends.empty() || operation >= parsed.operations.size()) return 0;
    const std::size_t start = parsed.operations[operation].start;
    const auto n = static_cast<std::uint64_t>(
        std::upper_bound(joined.ends.begin(), joined.ends.end(), start) - joined.ends.begin());
    return std::min<std::uint64_t>(n, joined.ends.size() - 1);
  };
  auto walked = form_aware_runs(walk, resources, parsed.operations, state, stream_of);
  if (!walked) return std::unexpected(walked.error());

  std::vector<PageTextRun> runs = std::move(walk.runs);
  std::uint64_t run_words = 0;
  std::uint64_t unread_glyphs = 0;
  for (const auto& r : runs) {
    run_words += fonts::word_count(r.text);
    unread_glyphs = r.unread_codes > UINT64_MAX - unread_glyphs ? UINT64_MAX : unread_glyphs + r.unread_codes;
  }
  for (auto& r : runs) {
    if (!r.indic || r.from_actual_text) continue;
    std::string text = indic_to_logical(r.text);
    if (text != r.text) {
      r.text = std::move(text);
      r.pieces.clear();
      r.narrow_spaces.clear();
    }
  }
  std::erase_if(runs, [](const PageTextRun& r) { return !has_non_white(r.text); });
  for (auto& r : runs) open_narrow_spaces(r);

  std::vector<grouping::LayoutRun> layout;
  layout.reserve(runs.size());
  for (const auto& r : runs) layout.push_back(grouping::layout_run(r));

  ExportBlocks out;
  out.limit_reached = walk.budget.skipped;
  out.drawn_segments = walk.drawn_segments;
  out.ruled_segments = walk.ruled_segments;
  out.run_words = run_words;
  out.unread_glyphs = unread_glyphs;
  const auto append_group = [&](std::span<const PageTextRun> slice, bool whole) {
    if (slice.empty()) return;
    for (const auto& region : grouping::group_runs(slice, false)) {
      out.blocks.push_back(block_of(region));
      std::vector<BlockPart> parts;
      if (!whole) {
        for (const auto& row : region.lines)
          for (std::size_t r : row)
            if (r < slice.size()) append_parts(slice[r], parts);
      }
      out.parts.push_back(std::move(parts));
    }
  };
  const std::span<const PageTextRun> all(runs);
  std::size_t pending = 0;
  std::size_t i = 0;
  while (i < runs.size()) {
    std::size_t j = i + 1;
    while (j < runs.size()) {
      const auto& a = runs[j - 1];
      const auto& b = runs[j];
      const double smaller = std::fmin(a.size, b.size);
      if (!grouping::same_context(layout[j - 1], layout[j]) ||
          !(std::abs(a.origin.y - b.origin.y) < 0.2 * smaller)) {
        break;
      }
      ++j;
    }
    const auto segment = all.subspan(i, j - i);
    const std::string text = segment_text(segment);
    if (contents_line(to_u32(text))) {
      append_group(all.subspan(pending, i - pending), false);
      PageTextRun joined_run = segment.front();
      joined_run.text = text;
      joined_run.bbox = segment.front().bbox;
      for (const auto& r : segment.subspan(1)) joined_run.bbox = union_rect(joined_run.bbox, r.bbox);
      append_group(std::span<const PageTextRun>(&joined_run, 1), true);
      pending = j;
    }
    i = j;
  }
  append_group(all.subspan(pending), false);
  return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> whitespace_breaks(std::u32string_view c) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  std::uint64_t last = 0;
  for (std::size_t j = 1; j < c.size(); ++j) {
    if (is_white(c[j - 1]) && !is_white(c[j])) {
      out.emplace_back(last, j);
      last = j;
    }
  }
  if (last < c.size()) out.emplace_back(last, c.size());
  return out;
}

}  // namespace vexa::edit

namespace vexa::edit::text::rewrite {
namespace {

// The larger of two values, a NaN giving way to the other.
double larger(double a, double b) { return std::fmax(a, b); }

constexpr double kMaxWidth = 14400;
constexpr double kMargin = 36;

}  // namespace

std::expected<double, Error> paragraph_width(const WidthInputs& in, std::optional<double> width) {
  const double em = in.font_size * in.scale;
  double w = 0;
  if (width) {
    if (!std::isfinite(*width)) {
      w = std::numeric_limits<double>::quiet_NaN();
    } else {
      const double low = std::isnan(em) ? 0 : std::min(em, kMaxWidth);
      w = std::clamp(*width, low, kMaxWidth);
    }
  } else if (in.horizontal) {
    w = larger(in.rect[2] - in.rect[0], em);
    if (in.keep_width) {
      w = larger(w, in.rect[2] + in.dx - (in.page_box[0] + kMargin));
    } else if (in.single_run && !in.centred && !in.text_changed) {
      // New text wraps inside the paragraph's box; a row that keeps its
      // text (set in another size or face) grows along its line. A row
      // between the rows of a column wraps where they end; another may grow
      // to the page's margin.
      const double end = in.dx == 0 && std::isfinite(in.row_edge) ? larger(in.rect[2], in.row_edge)
                                                                  : in.page_box[2] - kMargin;
      w = larger(w, end - (in.rect[0] + in.dx));
    }
  } else {
    w = larger(in.box[2] - in.box[0], em);
  }
  if (!std::isfinite(w)) return std::unexpected(Error::message(std::string(msg::kParagraphWidthNotNumber)));
  return w;
}

}  // namespace vexa::edit::text::rewrite
