/*
 * Reads page text into lines with font, size, flags and box, then either groups them into styles
 * or picks out those set in chosen styles as headings. Both uses take the same line list and
 * depend on its order: pages ascending, and within a page top down, then left to right. Sizes are
 * compared with one shared tolerance, so a listed style and a chosen level match lines alike.
 */
#include "engine/edits/text_styles.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <tuple>
#include <utility>

#include "cos/utf8.hpp"
#include "edit/text/page_text_runs.hpp"
#include "organize/page_list.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine {
namespace {

// The words of a text (split at Unicode white space) joined by one space.
std::string joined_words(std::string_view text) {
  std::string out;
  // A gap is only remembered here and written before the next word, so white space at either end
  // leaves nothing: "  a \n b " becomes "a b". Bytes that do not decode are kept as part of a
  // word.
  bool gap = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(text, i, cp, valid);
    if (valid && cos::is_white_space(cp)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The first `count` characters of a text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  // Advances by whole decoded characters, so the cut does not split a multi-byte one.
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    char32_t cp = 0;
    bool valid = true;
    end += cos::decode_utf8(text, end, cp, valid);
  }
  return text.substr(0, end);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  cos::for_each_code_point(text, [&](char32_t) { ++n; });
  return n;
}

bool finite_box(const content::Rect& box) {
  return std::all_of(box.begin(), box.end(), [](double v) { return std::isfinite(v); });
}

// The lines of one page's runs, sorted from the top down, then left to right.
void add_page_lines(std::vector<StyledLine>& out, const std::vector<edit::PageTextRun>& runs,
                    std::uint64_t page) {
  // Earlier pages' lines are already in the vector; the sort below must start here to keep the
  // pages in order.
  const std::size_t first = out.size();
  for (const edit::PageTextRun& run : runs) {
    std::string text = joined_words(run.text);
    // Unusable numbers are dropped here because later steps rely on it: size_bucket casts the size
    // to an integer, and the sort and the heading test compare box edges.
    if (text.empty() || !std::isfinite(run.size) || !(run.size > 0) || !finite_box(run.bbox)) continue;
    const auto& [x0, y0, x1, y1] = run.bbox;
    StyledLine line;
    line.text = std::move(text);
    line.font = std::string(without_subset_tag(run.base_font));
    line.size = std::round(run.size * 10) / 10;
    line.bold = run.bold;
    line.italic = run.italic;
    line.page = page;
    line.top = std::max(y0, y1);
    line.bottom = std::min(y0, y1);
    line.left = std::min(x0, x1);
    line.right = std::max(x0, x1);
    out.push_back(std::move(line));
  }
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                   [](const StyledLine& a, const StyledLine& b) {
                     // Tops are compared in tenths of a point, so runs of one row with slightly
                     // different tops stay together: 700.02 and 699.98 both give 7000 and are
                     // ordered by their left edge. The swapped operands put the higher line first.
                     const auto rows = std::strong_order(std::round(b.top * 10), std::round(a.top * 10));
                     if (rows != 0) return rows < 0;
                     return std::strong_order(a.left, b.left) < 0;
                   });
}

// Quarter-point buckets: 12.0 gives 48 and 12.2 gives 49. Sizes within the tolerance are at most
// one bucket apart.
std::int64_t size_bucket(double size) { return static_cast<std::int64_t>(std::round(size * 4)); }

// The first level whose style the line is set in.
std::optional<std::size_t> level_of(const StyledLine& line, const std::vector<StyleLevel>& levels) {
  // Where two levels both lie within the tolerance of a line, the earlier one wins.
  for (std::size_t j = 0; j < levels.size(); ++j) {
    const StyleLevel& level = levels[j];
    if (level.font == line.font && level.bold == line.bold && level.italic == line.italic &&
        sizes_match(level.size, line.size)) {
      return j;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view without_subset_tag(std::string_view name) {
  // "ABCDEF+Body" gives "Body", while "ABCDEF+" is too short and stays whole. The result views the
  // caller's text, which must outlive it.
  if (name.size() < 8 || name[6] != '+' || name.find('+') != 6) return name;
  for (std::size_t i = 0; i < 6; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return name;
  }
  return name.substr(7);
}

bool sizes_match(double a, double b) { return std::abs(a - b) <= kSizeTolerance; }

std::vector<StyledLine> styled_lines(const cos::Document& document) {
  std::vector<StyledLine> lines;
  auto count = organize::page_count(document);
  if (!count) return lines;
  // The page list is read once, so that a long document costs one walk of
  // its page tree rather than one per page.
  const std::vector<pages::PageEntry> entries = pages::list(document);
  // The page count and the page list are obtained separately, so the shorter one bounds the index
  // into entries.
  const std::size_t read = std::min({*count, kMaxStylePages, entries.size()});
  for (std::size_t page = 0; page < read; ++page) {
    auto runs = edit::read_page_items(document, entries[page], true);
    // A page that cannot be read is skipped, but later lines keep their true page numbers.
    if (!runs) continue;
    add_page_lines(lines, *runs, page);
  }
  return lines;
}

// Groups lines in one pass, comparing each with the size of a style's first line. That reference
// does not drift: after 10.0, a 10.2 line joins the style, but 10.4 starts a new one.
std::vector<TextStyle> text_styles(const std::vector<StyledLine>& lines) {
  struct Found {
    TextStyle style;
    // The page of the latest line counted. Comparing with it alone counts pages correctly only
    // while the lines of a page are consecutive.
    std::uint64_t last_page = 0;
  };
  std::vector<Found> styles;
  using Key = std::tuple<std::string_view, bool, bool, std::int64_t>;
  // Holds positions in styles rather than pointers, since that vector reallocates as it grows.
  std::map<Key, std::vector<std::size_t>> index;

  for (const StyledLine& line : lines) {
    const std::int64_t bucket = size_bucket(line.size);
    std::optional<std::size_t> taker;
    // The neighbouring buckets are searched too, as a match may lie across a bucket edge: 12.2
    // (49) finds the style begun at 12.0 (48).
    for (std::int64_t v : {bucket - 1, bucket, bucket + 1}) {
      auto entered = index.find(Key{line.font, line.bold, line.italic, v});
      if (entered == index.end()) continue;
      for (std::size_t at : entered->second) {
        const TextStyle& style = styles[at].style;
        // The key holds the font and flags already; the size decides.
        if (sizes_match(style.size, line.size)) {
          taker = at;
          break;
        }
      }
      if (taker) break;
    }
    if (taker) {
      Found& found = styles[*taker];
      ++found.style.lines;
      if (found.last_page != line.page) ++found.style.pages;
      found.last_page = line.page;
      continue;
    }
    Found found;
    found.style.font = line.font;
    found.style.size = line.size;
    found.style.bold = line.bold;
    found.style.italic = line.italic;
    found.style.sample = std::string(first_chars(line.text, kMaxStyleSample));
    found.style.lines = 1;
    found.style.pages = 1;
    found.last_page = line.page;
    styles.push_back(std::move(found));
    // The key views the line's font text; the lines outlive the index.
    index[Key{line.font, line.bold, line.italic, bucket}].push_back(styles.size() - 1);
  }

  std::vector<TextStyle> out;
  out.reserve(styles.size());
  for (Found& found : styles) out.push_back(std::move(found.style));
  // The sort is stable, so styles equal in size and line count stay in the order they were first
  // found. Cutting the list afterwards drops the smallest sizes.
  std::stable_sort(out.begin(), out.end(), [](const TextStyle& a, const TextStyle& b) {
    if (a.size != b.size) return a.size > b.size;
    return a.lines > b.lines;
  });
  if (out.size() > kMaxTextStyles) out.resize(kMaxTextStyles);
  return out;
}

std::vector<TextStyle> text_styles(const cos::Document& document) {
  return text_styles(styled_lines(document));
}

std::vector<TextStyleEntry> page_objects(const cos::Document& document) { return text_styles(document); }

std::vector<organize::outline::Heading> headings_from_styles(const std::vector<StyledLine>& lines,
                                                             const std::vector<StyleLevel>& levels) {
  std::vector<organize::outline::Heading> headings;
  const StyledLine* previous = nullptr;
  std::optional<std::size_t> previous_level;
  for (const StyledLine& line : lines) {
    const std::optional<std::size_t> level = level_of(line, levels);
    if (!level) {
      // A line outside the chosen styles clears the level, so heading lines on either side of it
      // are not joined.
      previous = &line;
      previous_level.reset();
      continue;
    }
    const double s = line.size;
    // At size 20, with the previous line from 700 down to 680, a line topped at 676 continues the
    // heading: it starts more than 10 below the previous top and the gap of 4 is under 12. A top
    // of 660 leaves a gap of 20 and starts a new one. The boxes must also overlap sideways, which
    // keeps separate columns apart.
    const bool continues = previous != nullptr && previous_level == level && !headings.empty() &&
                           line.top < previous->top - 0.5 * s && previous->right > line.left &&
                           previous->bottom - line.top < 0.6 * s && line.right > previous->left &&
                           headings.back().page == line.page;
    // Updated for continuation lines as well, so a third line is measured against the second, not
    // the first.
    previous = &line;
    previous_level = level;
    if (continues) {
      std::string& title = headings.back().title;
      // A title that is already full stays as it is, yet the line is still absorbed instead of
      // becoming a heading of its own.
      if (char_count(title) <= kMaxHeadingTitle - 1) {
        title = std::string(first_chars(title + " " + line.text, kMaxHeadingTitle));
      }
      continue;
    }
    // Tested after the continuation, so the last heading allowed can still gain its further lines.
    if (headings.size() >= kMaxStyleHeadings) break;
    organize::outline::Heading heading;
    heading.top = line.top;
    heading.title = std::string(first_chars(line.text, kMaxHeadingTitle));
    heading.page = line.page;
    // Levels count from 1 and are capped to fit the 8-bit field: index 0 gives 1, and index 299
    // gives 255.
    heading.level = static_cast<std::uint8_t>(std::min<std::size_t>(*level + 1, 255));
    headings.push_back(std::move(heading));
  }
  return headings;
}

std::vector<organize::outline::Heading> headings_from_styles(const cos::Document& document,
                                                             const std::vector<StyleLevel>& levels) {
  return headings_from_styles(styled_lines(document), levels);
}

}  // namespace vexa::engine
