/*
 * Traces replacement text back to the runs of the old paragraph text. attribute_source_runs()
 * gives each old character a run, compares the two texts token by token, copies runs across equal
 * tokens and hands the stretches between them to changed_span(), then merges the result into
 * spans. unchanged_lines() makes a separate, stricter comparison by common start and end, and
 * kept_line_runs() turns such flags into a set of runs. Comparisons work on character indexes,
 * while block spans and the resulting SourceSpans are in bytes, which is why Decoded keeps both.
 */
#include "edit/text/source_runs.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "cos/utf8.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

// A text's characters with the byte offset and length of each.
struct Decoded {
  // The three vectors run in parallel: entry i of each describes the same character. For "aé" the
  // offsets are 0 and 1 and the lengths 1 and 2.
  std::u32string chars;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> lengths;
};

Decoded decode(std::string_view text) {
  Decoded d;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    bool valid = true;
    // `valid` is not consulted: malformed input still takes an entry with the length consumed, so
    // the offsets go on covering the text without gaps.
    const std::size_t n = cos::decode_utf8(text, i, c, valid);
    d.chars.push_back(c);
    d.offsets.push_back(i);
    d.lengths.push_back(n);
    i += n;
  }
  return d;
}

std::u32string decode_chars(std::string_view text) {
  std::u32string out;
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

// The run of every character of the editor text: the first span (never
// going back) that ends after the character's byte; past the last span the
// last span's run. A character between two runs belongs to the later one.
std::vector<std::uint64_t> old_character_runs(const TextBlock& block, const Decoded& old_text) {
  std::vector<std::uint64_t> runs;
  runs.reserve(old_text.chars.size());
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < old_text.chars.size(); ++i) {
    // With spans ending at bytes 3 and 6 for runs 7 and 9, the character at byte 2 gets run 7 and
    // the one at byte 3 gets run 9, because ends are exclusive.
    const std::uint64_t o = old_text.offsets[i];
    while (cursor < block.spans.size() && std::get<1>(block.spans[cursor]) <= o) ++cursor;
    if (cursor < block.spans.size()) {
      runs.push_back(std::get<2>(block.spans[cursor]));
    } else if (!block.spans.empty()) {
      runs.push_back(std::get<2>(block.spans.back()));
    } else {
      // No spans at all: run 0 stands in, so there is still one entry for each character.
      runs.push_back(0);
    }
  }
  return runs;
}

// Equal uses up one token on both sides, Delete one old token and Insert one new token; whoever
// replays a script has to advance its cursors the same way.
enum class Step { Equal, Delete, Insert };

using Tokens = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

bool same_token(std::u32string_view a_text, std::pair<std::uint64_t, std::uint64_t> a,
                std::u32string_view b_text, std::pair<std::uint64_t, std::uint64_t> b) {
  // Compares the characters, not the positions. Equal tokens therefore have the same length, which
  // the copying of runs in attribute_source_runs() relies on.
  return a_text.substr(a.first, a.second - a.first) == b_text.substr(b.first, b.second - b.first);
}

// The shortest edit script from the old tokens to the new ones with at most
// `limit` insertions and deletions (greedy forward search, traced back from
// the end); none when more edits are needed.
std::optional<std::vector<Step>> token_script(std::u32string_view old_text, const Tokens& old_tokens,
                                              std::u32string_view new_text, const Tokens& new_tokens,
                                              std::size_t limit) {
  const auto n = static_cast<std::int64_t>(old_tokens.size());
  const auto m = static_cast<std::int64_t>(new_tokens.size());
  // Deleting every old token and inserting every new one is always enough, so a larger limit would
  // only enlarge the tables.
  const auto max_d =
      static_cast<std::int64_t>(std::min<std::size_t>(old_tokens.size() + new_tokens.size(), limit));
  // Diagonals k = x - y can be negative, and the offset turns them into indexes. With max_d 2 the
  // offset is 3 and the width 7, so k = -3 lands at 0 and k = 3 at 6.
  const std::int64_t offset = max_d + 1;
  const auto width = static_cast<std::size_t>(2 * max_d + 3);
  // v holds, for each diagonal, the furthest old position x reached so far; y follows as x - k.
  std::vector<std::int64_t> v(width, 0);
  std::vector<std::vector<std::int64_t>> trace;
  auto equal = [&](std::int64_t x, std::int64_t y) {
    return same_token(old_text, old_tokens[static_cast<std::size_t>(x)], new_text,
                      new_tokens[static_cast<std::size_t>(y)]);
  };
  std::optional<std::int64_t> found;
  for (std::int64_t d = 0; d <= max_d && !found; ++d) {
    // The way back needs the frontier of every step. With a limit of 64 that is at most 65 copies
    // of 131 numbers.
    trace.push_back(v);
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = 0;
      if (d == 0) {
        x = 0;
      } else if (k == -d || (k != d && v[static_cast<std::size_t>(k - 1 + offset)] <
                                           v[static_cast<std::size_t>(k + 1 + offset)])) {
        // Coming from diagonal k + 1 is an insertion: x stays and y grows by one.
        x = v[static_cast<std::size_t>(k + 1 + offset)];
      } else {
        // Coming from diagonal k - 1 is a deletion: x grows by one and y stays.
        x = v[static_cast<std::size_t>(k - 1 + offset)] + 1;
      }
      std::int64_t y = x - k;
      while (x < n && y < m && equal(x, y)) {
        ++x;
        ++y;
      }
      v[static_cast<std::size_t>(k + offset)] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (!found) return std::nullopt;

  // trace[d] holds the frontier before step d ran, i.e. after step d - 1.
  std::vector<Step> script;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = *found; d > 0; --d) {
    const auto& prev = trace[static_cast<std::size_t>(d)];
    // Repeats the forward search's choice of diagonal on the same frontier. The two conditions
    // have to stay identical, or the trace leaves the path that was found.
    const std::int64_t k = x - y;
    std::int64_t prev_k = 0;
    if (k == -d || (k != d && prev[static_cast<std::size_t>(k - 1 + offset)] <
                                  prev[static_cast<std::size_t>(k + 1 + offset)])) {
      prev_k = k + 1;
    } else {
      prev_k = k - 1;
    }
    const std::int64_t prev_x = prev[static_cast<std::size_t>(prev_k + offset)];
    const std::int64_t prev_y = prev_x - prev_k;
    const bool inserted = prev_k == k + 1;
    // Where the path stood just after this step's edit; the tokens from there to x were matched.
    // For old tokens a b c and new tokens a c, x goes from 3 back to 2 as Equal, then comes the
    // Delete of b, and the leading a is left to the loop below.
    const std::int64_t start_x = inserted ? prev_x : prev_x + 1;
    while (x > start_x) {
      script.push_back(Step::Equal);
      --x;
      --y;
    }
    script.push_back(inserted ? Step::Insert : Step::Delete);
    x = prev_x;
    y = prev_y;
  }
  // What remains is the stretch matched before the first edit, where x and y are equal.
  while (x > 0 && y > 0) {
    script.push_back(Step::Equal);
    --x;
    --y;
  }
  std::reverse(script.begin(), script.end());
  return script;
}

}  // namespace

std::vector<SourceSpan> attribute_source_runs(const TextBlock& block, std::string_view text) {
  if (text.empty()) return {};
  if (block.editor_text.size() >= kMaxComparedTextBytes || text.size() >= kMaxComparedTextBytes) {
    // Too long to compare: one span covers everything, with run 0 when the paragraph has no lines.
    return {SourceSpan{0, text.size(), block.lines.empty() ? 0 : block.lines.front()}};
  }
  const Decoded now = decode(text);
  const Decoded old = decode(block.editor_text);
  const std::vector<std::uint64_t> old_runs = old_character_runs(block, old);
  // Pointers into old_runs, which must not be resized or go away while old_items or `assigned` is
  // in use.
  std::vector<const std::uint64_t*> old_items;
  old_items.reserve(old_runs.size());
  for (const auto& r : old_runs) old_items.push_back(&r);

  // Filled strictly in the order of the new text, since entry i is later read as the run of new
  // character i.
  std::vector<const std::uint64_t*> assigned;
  assigned.reserve(now.chars.size());
  const std::u32string_view old_chars = old.chars;
  const std::u32string_view new_chars = now.chars;
  auto close_region = [&](std::uint64_t old_start, std::uint64_t old_end, std::uint64_t new_start,
                          std::uint64_t new_end) {
    // The positions are unsigned, so an end before its start would make the lengths below wrap
    // around.
    old_end = std::max(old_end, old_start);
    new_end = std::max(new_end, new_start);
    changed_span<const std::uint64_t>(std::span<const std::uint64_t* const>(old_items), old_start,
                                      old_chars.substr(old_start, old_end - old_start),
                                      new_chars.substr(new_start, new_end - new_start), assigned);
  };

  const Tokens old_tokens = whitespace_breaks(old_chars);
  const Tokens new_tokens = whitespace_breaks(new_chars);
  const auto script = token_script(old_chars, old_tokens, new_chars, new_tokens, kMaxWordEdits);
  if (!script) {
    // Too many edits: the whole text is treated as one changed stretch.
    close_region(0, old_chars.size(), 0, new_chars.size());
  } else {
    std::size_t oi = 0;
    std::size_t ni = 0;
    std::uint64_t old_pos = 0;
    std::uint64_t new_pos = 0;
    std::uint64_t old_start = 0;
    std::uint64_t new_start = 0;
    for (Step step : *script) {
      switch (step) {
        case Step::Delete:
          // Deletes and inserts only move the end of the open stretch; nothing is assigned until
          // an Equal or the end of the script closes it.
          old_pos = old_tokens[oi++].second;
          break;
        case Step::Insert:
          new_pos = new_tokens[ni++].second;
          break;
        case Step::Equal: {
          // The stretch before this token has to be assigned first to keep the order. It ends
          // where the last used token ended, so the tokens must follow one another without gaps
          // for `assigned` to stay in step.
          close_region(old_start, old_pos, new_start, new_pos);
          const auto [oa, ob] = old_tokens[oi++];
          const auto [na, nb] = new_tokens[ni++];
          for (std::uint64_t j = 0; j < nb - na; ++j) assigned.push_back(old_items[oa + j]);
          old_pos = ob;
          new_pos = nb;
          old_start = old_pos;
          new_start = new_pos;
          break;
        }
      }
    }
    // Runs to the full lengths rather than to old_pos and new_pos, so the tail after the last
    // equal token is covered.
    close_region(old_start, old_chars.size(), new_start, new_chars.size());
  }

  const std::uint64_t first_old = old_runs.empty() ? 0 : old_runs.front();
  std::vector<SourceSpan> spans;
  for (std::size_t i = 0; i < now.chars.size(); ++i) {
    // A character left without a run, having no entry or a null one, takes the first old run, or 0
    // when the old text was empty.
    const std::uint64_t run = i < assigned.size() && assigned[i] != nullptr ? *assigned[i] : first_old;
    const std::uint64_t end = now.offsets[i] + now.lengths[i];
    // Neighbours with the same run merge. For "aéb" with runs 4, 4 and 5 the spans are [0, 3) for
    // run 4 and [3, 4) for run 5.
    if (!spans.empty() && spans.back().run == run) {
      spans.back().end = end;
    } else {
      spans.push_back(SourceSpan{now.offsets[i], end, run});
    }
  }
  return spans;
}

std::vector<bool> unchanged_lines(const TextBlock& block, std::string_view text,
                                  std::span<const std::pair<std::size_t, std::size_t>> row_spans,
                                  std::size_t row_count) {
  std::vector<bool> flags(row_count, false);
  const std::u32string old_chars = decode_chars(block.editor_text);
  const std::u32string new_chars = decode_chars(text);
  const std::size_t old_len = old_chars.size();
  const std::size_t new_len = new_chars.size();
  std::size_t prefix = 0;
  while (prefix < old_len && prefix < new_len && old_chars[prefix] == new_chars[prefix]) ++prefix;
  // The common end may only use what the common start left over, so no character counts twice. For
  // "aa" becoming "aaa" the start is 2 and the end 0.
  std::size_t suffix = 0;
  while (suffix < old_len - prefix && suffix < new_len - prefix &&
         old_chars[old_len - 1 - suffix] == new_chars[new_len - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t suffix_start = new_len - suffix;

  // Row ranges leave out the line break itself. There is always at least one row: an empty text
  // gives [0, 0).
  std::vector<std::pair<std::size_t, std::size_t>> old_rows;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < old_len; ++i) {
    if (old_chars[i] == U'\n') {
      old_rows.emplace_back(begin, i);
      begin = i + 1;
    }
  }
  old_rows.emplace_back(begin, old_len);
  if (old_rows.size() != block.rows.size()) return flags;

  for (std::size_t i = 0; i < row_count && i < row_spans.size() && i < old_rows.size(); ++i) {
    const auto [e, f] = row_spans[i];
    const auto [g, h] = old_rows[i];
    // A row that is empty or whose length changed keeps its false flag, so a blank line is not
    // reported as unchanged.
    if (f <= e || f - e != h - g) continue;
    bool same = true;
    for (std::uint64_t m = 0; m < f - e && same; ++m) {
      // In the common start the old index has to equal the new one; in the common end it is
      // shifted by the change in length. With 10 old and 12 new characters, new index 9 matches
      // old index 7. Adding old_len before comparing and subtracting keeps the unsigned arithmetic
      // from wrapping.
      const std::uint64_t t = e + m;
      const bool in_prefix = t < prefix && g + m == t;
      // The old position of a character in the common end, when it exists.
      const bool in_suffix = t >= suffix_start && t + old_len >= new_len && g + m == t + old_len - new_len;
      same = in_prefix || in_suffix;
    }
    flags[i] = same;
  }
  return flags;
}

std::unordered_set<std::uint64_t> kept_line_runs(const std::vector<bool>& kept, const TextBlock& block,
                                                 std::span<const std::vector<std::uint64_t>> extra) {
  std::unordered_set<std::uint64_t> runs;
  // The extra runs go in whatever the flags say, and a run listed more than once is held once.
  for (const auto& list : extra) runs.insert(list.begin(), list.end());
  for (std::size_t i = 0; i < kept.size() && i < block.rows.size(); ++i) {
    if (kept[i]) runs.insert(block.rows[i].begin(), block.rows[i].end());
  }
  return runs;
}

}  // namespace vexa::edit::text_regions::styled
