/*
 * Decides which of a page's text operations a rewritten paragraph replaces and where the new text
 * goes in, and prepares shaped text for drawing and for reading back. The plan is built in two
 * steps: plan_replacement picks the runs and fills the set of removed operations, then
 * govern_replacement reads that set to choose the insertion point. The shaped half works on a map
 * of segments whose text is not stored with them but rebuilt from `rows`, so the rows passed in
 * must be those the segments were cut from. Glyph clusters are used throughout as byte offsets
 * into that UTF-8 text.
 */
#include "edit/paragraphs/styled_plan.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "cos/utf8.hpp"
#include "edit/text/bidi_order.hpp"
#include "edit/fonts/glyph_shares.hpp"
#include "fonts/complex_script.hpp"
#include "fonts/embed.hpp"
#include "fonts/program.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

// In a PDF content stream these two operators move to the next line before they show their string,
// so removing one also removes a line move that later text may depend on.
bool moves_to_next_line(const content::Operation& op) { return op.op == "'" || op.op == "\""; }

bool shows_text(const content::Operation& op) {
  return moves_to_next_line(op) || op.op == "Tj" || op.op == "TJ";
}

// The segment's text, from the rows it was cut from.
std::string segment_text(const SegmentKey& key, std::span<const std::vector<CharFont>> rows) {
  // The key is a row index and the index of the segment's first character in that row. The segment
  // runs on while characters match that first one under same_piece; a key outside the rows gives
  // an empty text.
  std::string text;
  if (key.first < rows.size() && key.second < rows[key.first].size()) {
    const auto& row = rows[key.first];
    for (std::size_t i = key.second; i < row.size() && same_piece(row[key.second], row[i]); ++i) {
      cos::append_utf8(text, row[i].ch);
    }
  }
  return text;
}

// `Right` stands for characters of right-to-left scripts and `Left` for left-to-right letters, as
// direction_at assigns them.
enum class Direction : std::uint8_t { Right, Left, Digit, Neutral };

// The direction of the character at a byte offset of the text.
Direction direction_at(std::string_view text, std::uint32_t offset) {
  if (offset >= text.size()) return Direction::Neutral;
  // Four bytes are the longest UTF-8 sequence, so the slice holds the whole character at the
  // offset; whatever follows it in the slice is ignored.
  const auto chars = code_points(text.substr(offset, 4));
  if (chars.empty()) return Direction::Neutral;
  const char32_t c = chars.front();
  if (is_bidi_digit(c)) return Direction::Digit;
  if (is_rtl_char(c)) return Direction::Right;
  if (is_ltr_letter(c)) return Direction::Left;
  return Direction::Neutral;
}

// The glyphs of a shaped segment with the text each reads back as: its
// share of its cluster's characters (see glyph_shares). A glyph drawn more
// than once reads back as the first share it was given that is not empty,
// as a code has one text.
std::expected<std::vector<fonts::UsedGlyph>, Error> segment_glyph_texts(const ShapedSegment& segment,
                                                                        std::string_view text) {
  const auto& shaped = segment.shaped.glyphs;
  // Sorted cluster starts give each cluster's end whichever way the glyphs run. With clusters 4,
  // 2, 0 over six bytes of text, the glyph at 2 gets bytes 2 to 4 and the glyph at 4 gets bytes 4
  // to 6.
  std::set<std::uint32_t> clusters;
  for (const auto& g : shaped) clusters.insert(g.cluster);
  std::vector<fonts::RowGlyph> row;
  row.reserve(shaped.size());
  std::optional<std::uint32_t> last_cluster;
  for (const auto& g : shaped) {
    fonts::RowGlyph glyph{.glyph = g.glyph, .advance = g.x_advance};
    // Only the first glyph of a cluster carries the cluster's text; the ones after it enter the
    // row with none, so the characters aren't counted twice before glyph_shares divides them.
    if (last_cluster != g.cluster && g.cluster < text.size()) {
      const auto next = clusters.upper_bound(g.cluster);
      const std::size_t end =
          next == clusters.end() ? text.size() : std::min<std::size_t>(*next, text.size());
      glyph.text = text.substr(g.cluster, end - g.cluster);
    }
    last_cluster = g.cluster;
    row.push_back(std::move(glyph));
  }
  auto face = fonts::detail::FtFace::open(*segment.program);
  if (!face) return std::unexpected(Error::message("shaped font can't be read"));
  const auto shares = glyph_shares(
      row, [&](char32_t c) { return face->glyph_index(c); }, shaped_right_to_left(segment, text));

  std::map<std::uint32_t, std::string> texts;
  std::vector<std::uint32_t> order;
  for (std::size_t k = 0; k < row.size(); ++k) {
    // `order` keeps glyphs in the order they first appear, while the map finds repeats. A repeat
    // only fills in a text that is still empty and never replaces one.
    auto [at, fresh] = texts.try_emplace(row[k].glyph, shares[k]);
    if (fresh) {
      order.push_back(row[k].glyph);
    } else if (at->second.empty()) {
      at->second = shares[k];
    }
  }
  std::vector<fonts::UsedGlyph> glyphs;
  glyphs.reserve(order.size());
  for (const std::uint32_t g : order) glyphs.push_back(fonts::UsedGlyph{g, std::move(texts[g])});
  return glyphs;
}

}  // namespace

// Clusters that fall from the first glyph to the last mean right-to-left shaping. When both ends
// share a cluster, as with a single glyph, the first strongly directed character of the text
// decides; digits and signs alone count as left to right.
bool shaped_right_to_left(const ShapedSegment& segment, std::string_view text) {
  const auto& glyphs = segment.shaped.glyphs;
  if (!glyphs.empty() && glyphs.front().cluster != glyphs.back().cluster) {
    return glyphs.front().cluster > glyphs.back().cluster;
  }
  for (const char32_t c : code_points(text)) {
    if (is_rtl_char(c)) return true;
    if (is_ltr_letter(c)) return false;
  }
  return false;
}

// Puts numbers and left-to-right words inside right-to-left segments back into reading order.
// Digits at offsets 4 and 5 stand as 5, 4 in such a segment and become 4, 5. Call it once per
// shaping: nothing records that a stretch was turned, so a second pass could turn it back.
void order_left_to_right_stretches(std::map<SegmentKey, ShapedSegment>& shaped,
                                   std::span<const std::vector<CharFont>> rows) {
  for (auto& [key, segment] : shaped) {
    const std::string text = segment_text(key, rows);
    auto& glyphs = segment.shaped.glyphs;
    if (glyphs.size() < 2 || !shaped_right_to_left(segment, text)) continue;
    std::vector<Direction> kind;
    kind.reserve(glyphs.size());
    for (const auto& g : glyphs) kind.push_back(direction_at(text, g.cluster));
    // A blank or sign between two left-to-right words belongs to their
    // stretch; between numbers, or a number and a word, it doesn't.
    std::vector<bool> forward(glyphs.size(), false);
    // Neutral glyphs look past their neutral neighbours to the nearest directed glyph on each
    // side. Word, blank, word becomes one stretch and is turned as a whole; number, dash, number
    // stays two stretches, each turned in its own place.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      if (kind[i] == Direction::Left || kind[i] == Direction::Digit) {
        forward[i] = true;
        continue;
      }
      if (kind[i] != Direction::Neutral) continue;
      std::size_t before = i;
      while (before > 0 && kind[before - 1] == Direction::Neutral) --before;
      std::size_t after = i + 1;
      while (after < glyphs.size() && kind[after] == Direction::Neutral) ++after;
      forward[i] = before > 0 && after < glyphs.size() && kind[before - 1] == Direction::Left &&
                   kind[after] == Direction::Left;
    }
    for (std::size_t i = 0; i < glyphs.size();) {
      if (!forward[i]) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < glyphs.size() && forward[end]) ++end;
      // Clusters change places, their glyphs keep their order: a mark's
      // offset was set for the place it holds beside its base.
      std::vector<std::decay_t<decltype(glyphs.front())>> stretch;
      stretch.reserve(end - i);
      // Clusters are taken from the stretch's end backwards: 5, 4, 4, 3 becomes 3, 4, 4, 5, with
      // the two glyphs of cluster 4 still in their old order. The result has the stretch's length,
      // so it is copied over it in place.
      for (std::size_t group_end = end; group_end > i;) {
        std::size_t group = group_end - 1;
        while (group > i && glyphs[group - 1].cluster == glyphs[group].cluster) --group;
        stretch.insert(stretch.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(group),
                       glyphs.begin() + static_cast<std::ptrdiff_t>(group_end));
        group_end = group;
      }
      std::copy(stretch.begin(), stretch.end(), glyphs.begin() + static_cast<std::ptrdiff_t>(i));
      i = end;
    }
  }
}

// Replaces only the runs not in `kept_runs` where that is possible, and the whole paragraph
// otherwise. With paragraph 3, 4, 5 and run 3 kept, runs 4 and 5 are replaced, 5 governs and
// `every_row` is false. `kept` is also an output: it is cleared when the whole paragraph is
// replaced after all, so the caller must read it after this call.
ReplacementPlan plan_replacement(std::span<const std::uint64_t> paragraph, std::span<const PageTextRun> runs,
                                 std::span<const content::Operation> operations,
                                 const std::unordered_set<std::uint64_t>& kept_runs,
                                 std::vector<bool>& kept) {
  std::vector<std::uint64_t> valid;
  for (const std::uint64_t r : paragraph) {
    if (r < runs.size()) valid.push_back(r);
  }
  std::vector<std::uint64_t> replaced;
  if (!kept_runs.empty()) {
    for (const std::uint64_t r : valid) {
      if (!kept_runs.contains(r)) replaced.push_back(r);
    }
  }
  // A line-moving operator among the replaced runs rules out a partial replacement, since kept
  // rows may be placed by the move that would go with it.
  const bool line_moving_show = std::ranges::any_of(replaced, [&](std::uint64_t r) {
    return std::ranges::any_of(runs[r].operations, [&](std::uint64_t i) {
      return i < operations.size() && moves_to_next_line(operations[i]);
    });
  });
  // An empty `replaced` here means that every valid run was kept, or that there was none to begin
  // with; the first case falls back to replacing them all.
  if (kept_runs.empty() || replaced.empty() || line_moving_show) {
    std::fill(kept.begin(), kept.end(), false);
    replaced = valid;
  }

  ReplacementPlan plan;
  // Without a valid run there is nothing to govern the new text, so the plan keeps its default
  // values.
  if (replaced.empty()) return plan;
  plan.governing_run = replaced.back();

  std::vector<const PageTextRun*> replaced_runs;
  replaced_runs.reserve(replaced.size());
  for (const std::uint64_t r : replaced) replaced_runs.push_back(&runs[r]);
  // Operations that duplicate the replaced text go too, along with the runs' own. The set must be
  // complete before govern_replacement, which takes any text operation outside it as staying on
  // the page.
  plan.removed_ops = duplicate_text_operations(runs, replaced_runs);
  for (const PageTextRun* r : replaced_runs)
    plan.removed_ops.insert(r->operations.begin(), r->operations.end());

  plan.replaced = std::move(replaced);
  plan.every_row = plan.replaced.size() == valid.size();
  govern_replacement(plan, plan.governing_run, runs, operations);
  return plan;
}

// Sets every field that depends on the governing run afresh, so it can be called again on the same
// plan to choose another run. `run` must be a valid index into `runs`, and `removed_ops` must
// already be filled.
void govern_replacement(ReplacementPlan& plan, std::uint64_t run, std::span<const PageTextRun> runs,
                        std::span<const content::Operation> operations) {
  plan.governing_run = run;
  plan.fresh_text_object = false;
  plan.clip_opening.reset();
  const PageTextRun& governing = runs[run];
  const std::uint64_t begin = governing.text_object_operation;
  plan.insertion_point = governing.operations.empty() ? begin : governing.operations.front();
  // With no operation between the text object's start and the insertion point, or with a point
  // past the operations, there is no earlier text to look for and `fresh_text_object` stays false.
  if (plan.insertion_point >= operations.size() || plan.insertion_point <= begin) return;
  // Other text shown earlier in the governing run's text object stays, so
  // the new text cannot simply replace the whole text object.
  for (std::uint64_t i = begin; i < plan.insertion_point; ++i) {
    // For a text object starting at operation 10 and a run first shown at 14, a "Tj" at 12 that
    // isn't removed calls for a fresh text object; if 12 is removed as well, none is needed.
    if (shows_text(operations[i]) && !plan.removed_ops.contains(i)) {
      plan.fresh_text_object = true;
      break;
    }
  }
}

// Writes one font per segment and returns the resource names under the segments' keys. The first
// failure ends the work with its error, and fonts written for earlier segments are not taken back
// here.
std::expected<ShapedFonts, Error> write_shaped_fonts(cos::Document& document, cos::Dictionary& fonts,
                                                     const std::map<SegmentKey, ShapedSegment>& shaped,
                                                     std::span<const std::vector<CharFont>> rows) {
  ShapedFonts out;
  for (const auto& [key, segment] : shaped) {
    if (!segment.program) return std::unexpected(Error::message("shaped font is missing"));
    const std::string text = segment_text(key, rows);
    auto glyphs = segment_glyph_texts(segment, text);
    if (!glyphs) return std::unexpected(std::move(glyphs.error()));
    std::string_view base = segment.base_font;
    // A subset font's name starts with a six-letter tag and a plus sign, so "ABCDEF+Name" is
    // passed on as "Name". A plus sign first found anywhere else is part of the name and stays.
    if (const auto plus = base.find('+'); plus == 6) base.remove_prefix(7);
    auto name = fonts::write_cid_font(document, fonts, *segment.program, base, *glyphs);
    if (!name) return std::unexpected(Error::message(name.error()));
    out.emplace(key, std::move(*name));
  }
  return out;
}

}  // namespace vexa::edit::text_regions::styled
