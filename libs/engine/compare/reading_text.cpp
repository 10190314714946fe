#include "engine/compare/reading_text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "engine/compare/pictures.hpp"
#include "fonts/unicode_forms.hpp"
#include "render/text/layout_words.hpp"
#include "render/text/queries.hpp"

namespace vexa::engine::compare {
namespace {

namespace layout = exporting::layout;
namespace rtext = render::text;

constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();
// Glyph and run pairs past which a page is not matched.
constexpr std::uint64_t kMostReadingPairs = 50'000'000;
// How far (points) a glyph's centre may lie outside a run's box and still
// be in it: the two readings measure boxes from slightly different
// metrics.
constexpr double kReadingSlack = 0.75;

// A run's box in the reading's view space (y downward).
struct ReadingBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double area() const { return std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0); }
};

ReadingBox reading_box(const layout::TextRun& run, double height) {
  return {run.x0, height - run.y1, run.x1, height - run.y0};
}

// The code points of a text without its white space, in Unicode's
// compatibility form (NFKC) once the white space is out: a spacing accent
// after its letter ("x˜") reads as the letter with its mark ("x̃"), as a
// reader folds them.
std::u32string characters_of(std::string_view utf8) {
  std::string joined;
  cos::for_each_code_point(utf8, [&](char32_t c) {
    if (!layout::is_white_space(c)) cos::append_utf8(joined, c);
  });
  joined = fonts::compatibility_text(joined);
  std::u32string out;
  cos::for_each_code_point(joined, [&](char32_t c) {
    if (!layout::is_white_space(c)) out.push_back(c);
  });
  return out;
}

// The length of a longest common subsequence of a and b, bit-parallel
// over a (Hyyrö's form of Allison and Dix).
std::size_t common_length(const std::u32string& a, const std::u32string& b) {
  if (a.empty() || b.empty()) return 0;
  const std::size_t words = (a.size() + 63) / 64;
  std::unordered_map<char32_t, std::vector<std::uint64_t>> masks;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::vector<std::uint64_t>& mask = masks[a[i]];
    if (mask.empty()) mask.assign(words, 0);
    mask[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  std::vector<std::uint64_t> s(words, ~std::uint64_t{0});
  for (const char32_t c : b) {
    const auto found = masks.find(c);
    if (found == masks.end()) continue;
    const std::vector<std::uint64_t>& m = found->second;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t u = s[w] & m[w];
      const std::uint64_t sum = s[w] + u;
      const std::uint64_t with_carry = sum + carry;
      carry = (sum < s[w] || with_carry < sum) ? 1 : 0;
      s[w] = with_carry | (s[w] & ~u);
    }
  }
  std::size_t zeros = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word = ~s[w];
    if (w + 1 == words && a.size() % 64 != 0) word &= (std::uint64_t{1} << (a.size() % 64)) - 1;
    zeros += static_cast<std::size_t>(std::popcount(word));
  }
  return zeros;
}

// Whether two readings of a run say the same: their characters, white
// space left out, agree in order but for one in twenty.
bool same_reading(std::string_view own, std::string_view read) {
  const std::u32string a = characters_of(own);
  const std::u32string b = characters_of(read);
  if (a == b) return true;
  const std::size_t longer = std::max(a.size(), b.size());
  return 20 * common_length(a, b) >= 19 * longer;
}

// What a text holds that tells which reading of it to trust.
struct TextTally {
  std::size_t letters = 0;       // letters and digits
  std::size_t beyond_latin = 0;  // letters of scripts other than Latin
  std::size_t unread = 0;        // U+FFFD, private use and control codes
  std::size_t latin1 = 0;        // Latin-1 characters past ASCII
  std::size_t wide = 0;          // characters from U+2070 on: symbols, CJK, full-width forms
  bool right_to_left = false;
};

// Latin letters, their accents and modifier letters: ASCII to the spacing
// modifiers, Latin Extended Additional, C, D and E, and full-width Latin.
bool latin_or_accent(char32_t c) {
  return c < 0x0370 || (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x2C60 && c <= 0x2C7F) ||
         (c >= 0xA720 && c <= 0xA7FF) || (c >= 0xAB30 && c <= 0xAB6F) || (c >= 0xFF21 && c <= 0xFF5A);
}

TextTally tally_of(std::string_view utf8) {
  TextTally tally;
  cos::for_each_code_point(utf8, [&](char32_t c) {
    if (c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c < 0x20 || (c >= 0x7F && c < 0xA0)) ++tally.unread;
    if (c >= 0xA0 && c <= 0xFF) ++tally.latin1;
    if (c >= 0x2070 && c != 0xFFFD && !(c >= 0xE000 && c <= 0xF8FF)) ++tally.wide;
    if (!rtext::is_alphanumeric(c)) return;
    ++tally.letters;
    if (!latin_or_accent(c) && rtext::is_alphabetic(c)) ++tally.beyond_latin;
    tally.right_to_left = tally.right_to_left || rtext::is_right_to_left(c);
  });
  return tally;
}

// Whether a run whose own text and the reading's differ takes the
// reading's: where either is right-to-left (the page's own reading keeps
// the order of drawing); where the reading holds letters of a script other
// than Latin and the run none, or symbols and full-width forms where the
// run holds Latin-1 letters (a legacy encoding read as Latin-1); or where
// the run holds codes read as no character and the reading more letters
// (a font whose codes map to nothing, read by the reading through the
// font's own character map). Two readings that differ otherwise place the
// glyphs of overlapping boxes apart, and the run's own text, read from its
// own strings, stays.
bool takes_reading(std::string_view own, std::string_view read) {
  const TextTally mine = tally_of(own);
  const TextTally theirs = tally_of(read);
  if (mine.right_to_left || theirs.right_to_left) return true;
  if (theirs.beyond_latin > 0 && mine.beyond_latin == 0) return true;
  // Double-byte codes read one byte at a time as Latin-1 where the reading
  // finds symbols and full-width forms.
  if (mine.latin1 > theirs.latin1 && theirs.wide > mine.wide) return true;
  return mine.unread > 0 && theirs.letters > mine.letters;
}

std::uint32_t reading_line_of(const rtext::PageText& page, std::size_t g) { return page.line_ids[g]; }

// The reading's text of the listed glyphs (ascending): a space where the
// reading puts one, where a line changes and where glyphs were skipped.
std::string text_of_glyphs(const rtext::PageText& page, const std::vector<std::size_t>& glyphs) {
  std::string out;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const std::size_t g = glyphs[k];
    if (k > 0) {
      const std::size_t previous = glyphs[k - 1];
      const bool spaced = g < page.space_before.size() && page.space_before[g] == 1;
      if (spaced || g != previous + 1 || reading_line_of(page, g) != reading_line_of(page, previous))
        out += ' ';
    }
    out += page.glyphs[g].text;
  }
  return out;
}

// Whether the box, with the reading's slack, holds the glyph's centre.
bool holds_centre(const ReadingBox& box, const rtext::Glyph& glyph) {
  const double cx = (static_cast<double>(glyph.x0) + glyph.x1) / 2;
  const double cy = (static_cast<double>(glyph.y0) + glyph.y1) / 2;
  return cx >= box.x0 - kReadingSlack && cx <= box.x1 + kReadingSlack && cy >= box.y0 - kReadingSlack &&
         cy <= box.y1 + kReadingSlack;
}

// For each glyph the run whose box holds its centre, the smallest such box
// winning; kNoRun where no box holds it.
std::vector<std::size_t> glyph_owners(const rtext::PageText& page, std::size_t count,
                                      const std::vector<ReadingBox>& boxes) {
  std::vector<std::size_t> owners(count, kNoRun);
  for (std::size_t g = 0; g < count; ++g) {
    const rtext::Glyph& glyph = page.glyphs[g];
    // A space the page draws belongs to no run: the reading's word spaces
    // stand between the glyphs it parts.
    if (layout::trim_white_space(glyph.text).empty()) continue;
    const double cx = (static_cast<double>(glyph.x0) + glyph.x1) / 2;
    const double cy = (static_cast<double>(glyph.y0) + glyph.y1) / 2;
    if (!std::isfinite(cx) || !std::isfinite(cy)) continue;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < boxes.size(); ++r) {
      const ReadingBox& box = boxes[r];
      if (!holds_centre(box, glyph)) continue;
      if (box.area() < best) {
        best = box.area();
        owners[g] = r;
      }
    }
  }
  return owners;
}

// Per run, the group of the runs that share a line of the reading with it
// (directly or through other runs): the first such run's index.
std::vector<std::size_t> line_groups(const rtext::PageText& page,
                                     const std::vector<std::vector<std::size_t>>& claimed) {
  std::vector<std::size_t> parent(claimed.size());
  for (std::size_t r = 0; r < parent.size(); ++r) parent[r] = r;
  const auto root = [&](std::size_t r) {
    while (parent[r] != r) r = parent[r] = parent[parent[r]];
    return r;
  };
  std::unordered_map<std::uint32_t, std::size_t> first_on_line;
  for (std::size_t r = 0; r < claimed.size(); ++r) {
    for (const std::size_t g : claimed[r]) {
      const auto [at, fresh] = first_on_line.emplace(reading_line_of(page, g), r);
      if (fresh) continue;
      const std::size_t a = root(at->second), b = root(r);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<std::size_t> groups(claimed.size());
  for (std::size_t r = 0; r < groups.size(); ++r) groups[r] = root(r);
  return groups;
}

bool holds_right_to_left(const rtext::PageText& page, const std::vector<std::size_t>& glyphs) {
  return std::any_of(glyphs.begin(), glyphs.end(),
                     [&](std::size_t g) { return rtext::holds_right_to_left(page.glyphs[g].text); });
}

// Whether two neighbours of a line's runs (left to right) stand further
// apart than one and a half times the larger font size.
bool wide_apart(const std::vector<layout::TextRun>& runs, const std::vector<std::size_t>& by_x) {
  for (std::size_t k = 1; k < by_x.size(); ++k) {
    const layout::TextRun& left = runs[by_x[k - 1]];
    const layout::TextRun& right = runs[by_x[k]];
    const double gap = right.x0 - left.x1;
    if (std::isfinite(gap) && gap > 1.5 * std::max(left.size, right.size)) return true;
  }
  return false;
}

// Leaves out the runs marked in `out`, with their claimed glyphs, keeping
// the others in order; gives the number left out.
std::size_t erase_marked_runs(const std::vector<bool>& out, std::vector<std::vector<std::size_t>>& claimed,
                              std::vector<layout::TextRun>& runs) {
  std::size_t kept = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (out[r]) continue;
    if (kept != r) {
      runs[kept] = std::move(runs[r]);
      claimed[kept] = std::move(claimed[r]);
    }
    ++kept;
  }
  const std::size_t dropped = runs.size() - kept;
  runs.resize(kept);
  claimed.resize(kept);
  return dropped;
}

// Joins the runs that share one right-to-left line of the reading, each
// wholly on it, where the order the layout would read them in (left to
// right) is not the reading's or the line is turned (its runs are read as
// lines of their own), unless the pieces of an upright line stand wide
// apart (a table's cells): the line becomes one run in reading order,
// styled as its run with the most glyphs, at the place of its first run.
std::size_t merge_right_to_left(const rtext::PageText& page, std::vector<std::vector<std::size_t>>& claimed,
                                std::vector<layout::TextRun>& runs) {
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> on_line;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::vector<std::size_t>& glyphs = claimed[r];
    if (glyphs.empty()) continue;
    const std::uint32_t line = reading_line_of(page, glyphs.front());
    if (reading_line_of(page, glyphs.back()) != line) continue;
    on_line[line].push_back(r);
  }
  std::vector<bool> removed(runs.size(), false);
  std::size_t merged = 0;
  for (auto& [line, members] : on_line) {
    if (members.size() < 2) continue;
    std::vector<std::size_t> glyphs;
    for (const std::size_t r : members) glyphs.insert(glyphs.end(), claimed[r].begin(), claimed[r].end());
    if (!holds_right_to_left(page, glyphs)) continue;
    std::vector<std::size_t> by_x = members;
    std::stable_sort(by_x.begin(), by_x.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].x0 < runs[b].x0; });
    std::vector<std::size_t> by_reading = members;
    std::stable_sort(by_reading.begin(), by_reading.end(),
                     [&](std::size_t a, std::size_t b) { return claimed[a].front() < claimed[b].front(); });
    // Turned runs are read as lines of their own, whatever their order.
    const bool turned = std::any_of(members.begin(), members.end(), [&](std::size_t r) {
      return std::isfinite(runs[r].angle) && std::fabs(runs[r].angle) > 0.1;
    });
    if (by_x == by_reading && !turned) continue;
    // Pieces of an upright line set wide apart (the cells of a table's row)
    // stay apart.
    if (!turned && wide_apart(runs, by_x)) continue;
    std::sort(glyphs.begin(), glyphs.end());
    const std::size_t first = *std::min_element(members.begin(), members.end());
    const std::size_t styled = *std::max_element(
        members.begin(), members.end(),
        [&](std::size_t a, std::size_t b) { return claimed[a].size() < claimed[b].size(); });
    layout::TextRun run = runs[styled];
    run.text = layout::spell_out_ligatures(layout::trim_white_space(text_of_glyphs(page, glyphs)));
    for (const std::size_t r : members) {
      run.x0 = std::min(run.x0, runs[r].x0);
      run.y0 = std::min(run.y0, runs[r].y0);
      run.x1 = std::max(run.x1, runs[r].x1);
      run.y1 = std::max(run.y1, runs[r].y1);
      run.invisible = run.invisible && runs[r].invisible;
      removed[r] = r != first;
    }
    run.space_before = runs[first].space_before;
    run.space_after = false;
    run.first_line.reset();
    run.last_line.reset();
    run.paragraph_row.reset();
    runs[first] = std::move(run);
    claimed[first] = std::move(glyphs);
    merged += members.size() - 1;
  }
  if (merged == 0) return 0;
  erase_marked_runs(removed, claimed, runs);
  return merged;
}

// The characters (white space left out) that the reading holds more often
// than the runs: what the runs miss.
using CharacterCounts = std::unordered_map<char32_t, long>;

void count_characters(std::string_view text, long step, CharacterCounts& counts) {
  cos::for_each_code_point(text, [&](char32_t c) {
    if (!layout::is_white_space(c)) counts[c] += step;
  });
}

// Whether a stretch of the reading that lies in no run is added: when it
// holds two letters or more of a script other than Latin (which the runs read
// as other codes, in boxes of other widths) and at least half of its
// characters are missing from the runs; if so they count as found from
// now on. A stretch the page's runs hold already (a field's value drawn
// once more by its appearance, turned glyphs whose boxes missed their
// runs' boxes, a glyph drawn twice over itself) is not added again.
bool takes_missing(std::string_view text, CharacterCounts& missing) {
  if (tally_of(text).beyond_latin < 2) return false;
  std::size_t all = 0, wanted = 0;
  cos::for_each_code_point(text, [&](char32_t c) {
    if (layout::is_white_space(c)) return;
    ++all;
    const auto found = missing.find(c);
    if (found != missing.end() && found->second > 0) ++wanted;
  });
  if (all == 0 || 2 * wanted < all) return false;
  count_characters(text, -1, missing);
  return true;
}

bool touches_a_run(const rtext::Glyph& glyph, const std::vector<ReadingBox>& boxes) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const ReadingBox& box) {
    return glyph.x1 >= box.x0 - kReadingSlack && glyph.x0 <= box.x1 + kReadingSlack &&
           glyph.y1 >= box.y0 - kReadingSlack && glyph.y0 <= box.y1 + kReadingSlack;
  });
}

// Runs of the stretches of glyphs, each within one line, that no run took
// and whose boxes touch no run's box, on the page.
std::vector<layout::TextRun> unmatched_runs(const rtext::PageText& page, std::size_t count,
                                            const std::vector<std::size_t>& owners,
                                            const std::vector<ReadingBox>& boxes,
                                            const render::PageInfo& info, CharacterCounts& missing,
                                            std::vector<std::size_t>& starts) {
  std::vector<bool> free(count, false);
  for (std::size_t g = 0; g < count; ++g)
    free[g] = owners[g] == kNoRun && !touches_a_run(page.glyphs[g], boxes);
  std::vector<layout::TextRun> added;
  for (std::size_t start = 0; start < count;) {
    if (!free[start]) {
      ++start;
      continue;
    }
    std::size_t end = start + 1;
    while (end < count && free[end] && reading_line_of(page, end) == reading_line_of(page, start)) ++end;
    if (auto run = reading_line_run(page, start, end, info)) {
      if (!off_the_page(run->x0, run->y0, run->x1, run->y1, info) && takes_missing(run->text, missing)) {
        added.push_back(std::move(*run));
        starts.push_back(start);
      }
    }
    start = end;
  }
  return added;
}

// Leaves out the runs that took no glyph because a run of the same box
// took them (the page draws those glyphs twice, one over the other, which
// the reading reads once) where the run's own text is one to doubt beside
// the reading's (takes_reading): a second copy of codes the reading reads
// otherwise. Gives the number left out.
std::size_t drop_doubled(const rtext::PageText& page, std::size_t count, const std::vector<ReadingBox>& boxes,
                         const std::vector<bool>& edge, std::vector<std::vector<std::size_t>>& claimed,
                         std::vector<layout::TextRun>& runs) {
  std::vector<bool> doubled(runs.size(), false);
  bool any = false;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (!claimed[r].empty() || edge[r]) continue;
    std::vector<std::size_t> inside;
    for (std::size_t g = 0; g < count; ++g)
      if (!layout::trim_white_space(page.glyphs[g].text).empty() && holds_centre(boxes[r], page.glyphs[g]))
        inside.push_back(g);
    if (inside.empty() || !takes_reading(runs[r].text, text_of_glyphs(page, inside))) continue;
    doubled[r] = true;
    any = true;
  }
  if (!any) return 0;
  return erase_marked_runs(doubled, claimed, runs);
}

}  // namespace

void order_by_reading(std::vector<layout::TextRun>& runs, const std::vector<std::size_t>& places) {
  if (places.size() != runs.size()) return;
  // A run the reading holds nothing of keeps its place after the run
  // before it.
  std::vector<std::pair<std::size_t, std::size_t>> keys;
  std::size_t last = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (places[r] != kNoRun) last = places[r];
    keys.emplace_back(last, r);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<layout::TextRun> ordered;
  ordered.reserve(runs.size());
  for (const auto& key : keys) ordered.push_back(std::move(runs[key.second]));
  runs = std::move(ordered);
}

std::optional<layout::TextRun> reading_line_run(const rtext::PageText& page, std::size_t start,
                                                std::size_t end, const render::PageInfo& info) {
  std::string line = rtext::text_of_range(page, start, end);
  if (layout::trim_white_space(line).empty()) return std::nullopt;
  layout::TextRun run;
  run.text = layout::spell_out_ligatures(layout::trim_white_space(line));
  double x0 = page.glyphs[start].x0, y0 = page.glyphs[start].y0;
  double x1 = page.glyphs[start].x1, y1 = page.glyphs[start].y1;
  std::vector<double> heights;
  bool invisible = true;
  for (std::size_t g = start; g < end; ++g) {
    const rtext::Glyph& glyph = page.glyphs[g];
    x0 = std::min<double>(x0, glyph.x0);
    y0 = std::min<double>(y0, glyph.y0);
    x1 = std::max<double>(x1, glyph.x1);
    y1 = std::max<double>(y1, glyph.y1);
    heights.push_back(std::hypot(glyph.quad[2].x - glyph.quad[1].x, glyph.quad[2].y - glyph.quad[1].y));
    invisible = invisible && glyph.invisible;
  }
  std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
  const double height = static_cast<double>(info.height);
  run.x0 = x0;
  run.x1 = x1;
  run.y0 = height - y1;
  run.y1 = height - y0;
  const double size = heights[heights.size() / 2];
  run.size = std::isfinite(size) && size > 0 ? size : y1 - y0;
  const rtext::Point direction = page.glyphs[start].direction;
  run.angle = std::atan2(-static_cast<double>(direction.y), static_cast<double>(direction.x)) * 180.0 /
              std::numbers::pi;
  if (!std::isfinite(run.angle) || std::abs(run.angle) < 0.01) run.angle = 0.0;
  run.invisible = invisible;
  return run;
}

ReadingMatch take_reading_characters(const rtext::PageText& page, const render::PageInfo& info,
                                     bool add_unmatched, std::vector<layout::TextRun>& runs) {
  ReadingMatch match;
  const std::size_t count = std::min(page.glyphs.size(), page.line_ids.size());
  match.places.assign(runs.size(), kNoRun);
  if (count == 0) return match;
  if (static_cast<std::uint64_t>(count) * std::max<std::size_t>(runs.size(), 1) > kMostReadingPairs)
    return match;
  match.places.clear();
  const double height = static_cast<double>(info.height);
  std::vector<ReadingBox> boxes;
  boxes.reserve(runs.size());
  for (const layout::TextRun& run : runs) boxes.push_back(reading_box(run, height));
  const std::vector<std::size_t> owners = glyph_owners(page, count, boxes);
  std::vector<std::vector<std::size_t>> claimed(runs.size());
  for (std::size_t g = 0; g < count; ++g)
    if (owners[g] != kNoRun) claimed[owners[g]].push_back(g);
  const double width = static_cast<double>(info.width);
  std::vector<bool> edge(runs.size(), false);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    // The reading holds only what the page shows of a run that reaches
    // past its edges; such a run stays whole.
    const layout::TextRun& run = runs[r];
    if (run.x0 < -kReadingSlack || run.y0 < -kReadingSlack || run.x1 > width + kReadingSlack ||
        run.y1 > height + kReadingSlack) {
      claimed[r].clear();
      edge[r] = true;
    }
  }
  // Runs that share lines of the reading are judged together first: where
  // their texts read the same as the reading's glyphs in their boxes, the
  // two readings only placed an accent or an overlapping glyph in runs next
  // to each other, and the page's own runs (which set accents on their
  // letters) stay.
  std::vector<std::string> reads(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r)
    if (!claimed[r].empty()) reads[r] = text_of_glyphs(page, claimed[r]);
  const std::vector<std::size_t> groups = line_groups(page, claimed);
  std::unordered_map<std::size_t, std::pair<std::string, std::string>> joined;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (claimed[r].empty()) continue;
    auto& [own, read] = joined[groups[r]];
    own += runs[r].text + " ";
    read += reads[r] + " ";
  }
  std::unordered_map<std::size_t, bool> group_same;
  for (const auto& [group, texts] : joined) group_same[group] = same_reading(texts.first, texts.second);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (claimed[r].empty() || group_same[groups[r]]) continue;
    if (same_reading(runs[r].text, reads[r]) || !takes_reading(runs[r].text, reads[r])) continue;
    runs[r].text = layout::spell_out_ligatures(layout::trim_white_space(reads[r]));
    ++match.replaced;
  }
  match.dropped = drop_doubled(page, count, boxes, edge, claimed, runs);
  std::vector<layout::TextRun> added;
  std::vector<std::size_t> starts;
  if (add_unmatched) {
    CharacterCounts missing;
    for (std::size_t g = 0; g < count; ++g) count_characters(page.glyphs[g].text, 1, missing);
    for (const layout::TextRun& run : runs) count_characters(run.text, -1, missing);
    added = unmatched_runs(page, count, owners, boxes, info, missing, starts);
  }
  match.merged = merge_right_to_left(page, claimed, runs);
  match.added = added.size();
  runs.insert(runs.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  for (const std::vector<std::size_t>& glyphs : claimed)
    match.places.push_back(glyphs.empty() ? kNoRun : glyphs.front());
  match.places.insert(match.places.end(), starts.begin(), starts.end());
  return match;
}

}  // namespace vexa::engine::compare
