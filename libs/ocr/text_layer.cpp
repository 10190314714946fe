#include "ocr/text_layer.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "fonts/standard14.hpp"
#include "fonts/strings.hpp"
#include "fonts/win_ansi.hpp"

namespace vexa::ocr {

namespace {

// The part of an em above the baseline that a word's ink reaches: capitals,
// digits and ascenders, or only the x-height; and how far below it
// descenders reach.
constexpr double kTallTop = 0.718;
constexpr double kShortTop = 0.523;
constexpr double kNoLetterTop = 0.72;
constexpr double kDescent = -0.21;
// The height of a word box of visible text, in em.
constexpr double kVisibleBoxEm = 0.93;

constexpr std::u32string_view kTallChars = U"bdfhijklt!?/\\()[]{}|'\"#$%&@";
constexpr std::u32string_view kDescenderChars = U"gjpqy()[]{}|_";

bool layer_is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool layer_is_alphanumeric(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
  if (c < 0xAA) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool layer_is_tall(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
  if (kTallChars.find(c) != std::u32string_view::npos) return true;
  if (c >= 0xC0 && u_isupper(static_cast<UChar32>(c))) return true;
  return c >= 0xAA && layer_is_letter(c);
}

// The top and bottom of a word's ink in em, from its characters.
std::pair<double, double> layer_ink_extent(std::u32string_view chars) {
  if (std::none_of(chars.begin(), chars.end(), layer_is_alphanumeric)) return {kNoLetterTop, kDescent};
  const bool tall = std::any_of(chars.begin(), chars.end(), layer_is_tall);
  const bool descends = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
    return kDescenderChars.find(c) != std::u32string_view::npos;
  });
  return {tall ? kTallTop : kShortTop, descends ? kDescent : 0.0};
}

// The advance of WinAnsiEncoding bytes in Helvetica, in em.
double layer_helvetica_em(std::string_view bytes) {
  const fonts::WidthTable& widths = fonts::helvetica_widths();
  double sum = 0;
  for (const char b : bytes) sum += widths[static_cast<std::uint8_t>(b)];
  return sum / 1000.0;
}

bool layer_positive_length(double length) { return length > 0 && std::isfinite(length); }

}  // namespace

std::optional<std::string_view> check_page_words(std::span<const PageWord> words) {
  std::size_t text_bytes = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const PageWord& word = words[i];
    text_bytes += word.text.size();
    if (i >= kMaxLayerWords || text_bytes > kMaxLayerTextBytes) return kLayerTooLarge;
    const double x0 = word.origin.x, y0 = word.origin.y;
    const double ax = word.across.x, ay = word.across.y;
    const double ux = word.up.x, uy = word.up.y;
    const double checked[] = {x0,
                              y0,
                              ax,
                              ay,
                              ux,
                              uy,
                              std::hypot(ax, ay),
                              std::hypot(ux, uy),
                              x0 + 0.2 * ux,
                              x0 + ax + 0.2 * ux,
                              y0 + 0.2 * uy,
                              y0 + ay + 0.2 * uy};
    if (!std::all_of(std::begin(checked), std::end(checked), [](double v) { return std::isfinite(v); })) {
      return kLayerNotFinite;
    }
  }
  return std::nullopt;
}

std::string format_number(double x) {
  if (std::fabs(x) < 1e-9) x = 0;
  std::string text = fmt::format("{:.4f}", x);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::u32string decode_word_text(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07, least = 0x10000;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    out.push_back(valid ? c : char32_t{0xFFFD});
    i += valid ? length : 1;
  }
  return out;
}

bool in_helvetica_set(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return true;
  switch (c) {
    case 0x2013: case 0x2014: case 0x2018: case 0x2019: case 0x201A: case 0x201C: case 0x201D:
    case 0x201E: case 0x2022: case 0x2026: case 0x20AC: case 0x2122:
      return true;
    default:
      return false;
  }
}

bool helvetica_words(std::span<const PageWord> words) {
  for (const PageWord& word : words) {
    const std::u32string chars = decode_word_text(word.text);
    if (!std::all_of(chars.begin(), chars.end(), in_helvetica_set)) return false;
  }
  return true;
}

namespace {

// Whether two words sit in one band: the same height vector, and the second
// word's box starting on the line through the first box's bottom edge along
// its baseline. Recognisers that give every word of a line the line's box
// make such runs.
// Whether a word can be written: it has a width in Helvetica and a box.
bool layer_writable(const PageWord& word) {
  return layer_helvetica_em(fonts::encode_win_ansi(word.text)) > 0 &&
         layer_positive_length(std::hypot(word.across.x, word.across.y)) &&
         layer_positive_length(std::hypot(word.up.x, word.up.y)) && std::isfinite(word.origin.x) &&
         std::isfinite(word.origin.y);
}

bool layer_same_band(const PageWord& a, const PageWord& b) {
  const double up = std::hypot(a.up.x, a.up.y);
  const double tolerance = 1e-3 * up;
  if (!(up > 0) || std::abs(a.up.x - b.up.x) > tolerance || std::abs(a.up.y - b.up.y) > tolerance) return false;
  // The distance of b's origin from a's baseline, along the height vector.
  const double dx = b.origin.x - a.origin.x;
  const double dy = b.origin.y - a.origin.y;
  return std::abs((dx * a.up.x + dy * a.up.y) / up) <= tolerance;
}

// The gap from a word's end to the next word's start, along the first
// word's baseline. A gap of more than two and a half times the words' height
// is no word space (justified lines and sentence ends come to about one
// height; a gutter between columns or a tab stop is wider): the words on its two sides are
// written as runs of their own, with nothing between them, so that readers
// still see the columns.
constexpr double kMostWordGap = 2.5;
double layer_word_gap(const PageWord& word, const PageWord& next) {
  const double len = std::hypot(word.across.x, word.across.y);
  return ((next.origin.x - word.origin.x - word.across.x) * word.across.x +
          (next.origin.y - word.origin.y - word.across.y) * word.across.y) /
         len;
}

// The white corridors between the columns of a page. Recognisers read a
// line of the left column and the line beside it in the right column as
// one line where the gutter is narrow; written as one run, with a space
// between, readers take the two as one line and then read the page across
// its columns. A gap in a run is a gutter when it is wide (four fifths of
// the height or more) and no word of the lines around it (five heights
// up and down) reaches into it while several stand on each side of it.
// Only words in the page's main direction, that of its first word, take
// part.
class LayerCorridors {
 public:
  LayerCorridors(std::span<const PageWord> words, const std::vector<bool>& writable) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!writable[i]) continue;
      const PageWord& word = words[i];
      if (!has_frame_) {
        const double len = std::hypot(word.across.x, word.across.y);
        ux_ = word.across.x / len;
        uy_ = word.across.y / len;
        has_frame_ = true;
      }
      if (!aligned(word)) continue;
      const double start = word.origin.x * ux_ + word.origin.y * uy_;
      spans_.push_back({centre_across(word), start, start + std::hypot(word.across.x, word.across.y)});
    }
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.centre < b.centre; });
  }

  bool is_gutter(const PageWord& word, const PageWord& next) const {
    if (!has_frame_ || !aligned(word) || !aligned(next)) return false;
    const double height = std::hypot(word.up.x, word.up.y);
    const double end = (word.origin.x + word.across.x) * ux_ + (word.origin.y + word.across.y) * uy_;
    const double start = next.origin.x * ux_ + next.origin.y * uy_;
    const double gap = start - end;
    if (!(gap >= 0.8 * height)) return false;
    const double low = end + gap / 10;
    const double high = start - gap / 10;
    const double centre = centre_across(word);
    auto it = std::lower_bound(spans_.begin(), spans_.end(), centre - 5 * height,
                               [](const Span& span, double value) { return span.centre < value; });
    int left = 0;
    int right = 0;
    constexpr int kMostLooked = 4096;
    for (int looked = 0; it != spans_.end() && it->centre <= centre + 5 * height && looked < kMostLooked;
         ++it, ++looked) {
      if (std::abs(it->centre - centre) < height / 2) continue;  // the line itself
      if (it->end <= low) {
        ++left;
      } else if (it->start >= high) {
        ++right;
      } else {
        return false;
      }
    }
    return left >= 6 && right >= 6;
  }

 private:
  struct Span {
    double centre;  // across the lines: the box's middle
    double start;   // along the lines
    double end;
  };

  // The word's middle, measured across the lines (the distance along the
  // frame's normal).
  double centre_across(const PageWord& word) const {
    const double x = word.origin.x + word.up.x / 2;
    const double y = word.origin.y + word.up.y / 2;
    return y * ux_ - x * uy_;
  }

  bool aligned(const PageWord& word) const {
    const double len = std::hypot(word.across.x, word.across.y);
    return (word.across.x * ux_ + word.across.y * uy_) / len > 0.9994;  // within 2 degrees
  }

  bool has_frame_ = false;
  double ux_ = 1;
  double uy_ = 0;
  std::vector<Span> spans_;
};

// The sizes runs are written at. Readers join lines into one block of
// text only when their sizes agree to a few percent, and a run's size from
// its box swings with the recogniser's box and with the letters the line
// happens to hold (a line without descenders reads a fifth larger); lines
// whose blocks fall apart are read across the columns of a page. So the
// sizes within 15% of the page's most common size all take that size (the
// weighted median of its window, weights the runs' characters), then those
// of the next most common, and so on; a size of its own is kept.
std::vector<double> layer_shared_sizes(std::span<const double> sizes, std::span<const double> weights) {
  constexpr double kSpread = 1.3;
  constexpr int kMostSizes = 16;
  std::vector<double> shared(sizes.begin(), sizes.end());
  std::vector<std::size_t> open(sizes.size());
  for (std::size_t i = 0; i < open.size(); ++i) open[i] = i;
  std::sort(open.begin(), open.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  for (int round = 0; round < kMostSizes && open.size() > 1; ++round) {
    // The window [s, s * spread^2] holding the most weight, by two pointers.
    std::size_t best_first = 0, best_last = 0, last = 0;
    double best = -1, sum = 0;
    for (std::size_t first = 0; first < open.size(); ++first) {
      if (last < first) {
        last = first;
        sum = 0;
      }
      while (last < open.size() && sizes[open[last]] <= sizes[open[first]] * kSpread * kSpread) {
        sum += weights[open[last]];
        ++last;
      }
      if (sum > best) {
        best = sum;
        best_first = first;
        best_last = last;
      }
      sum -= weights[open[first]];
    }
    if (best_last - best_first < 2) break;
    double half = 0, run_sum = 0, centre = sizes[open[best_first]];
    for (std::size_t k = best_first; k < best_last; ++k) half += weights[open[k]] / 2;
    for (std::size_t k = best_first; k < best_last; ++k) {
      run_sum += weights[open[k]];
      centre = sizes[open[k]];
      if (run_sum >= half) break;
    }
    std::vector<std::size_t> rest;
    rest.reserve(open.size());
    for (const std::size_t index : open) {
      if (sizes[index] >= centre / kSpread && sizes[index] <= centre * kSpread) {
        shared[index] = centre;
      } else {
        rest.push_back(index);
      }
    }
    if (rest.size() == open.size()) break;
    open = std::move(rest);
  }
  return shared;
}

}  // namespace

double make_word_room(PageWord& word, PageWord& next, double gap, double wanted) {
  const double len = std::hypot(word.across.x, word.across.y);
  const double ux = word.across.x / len;
  const double uy = word.across.y / len;
  if (gap < wanted) {
    const double give = std::min(wanted - gap, len / 3);
    word.across.x -= ux * give;
    word.across.y -= uy * give;
    gap += give;
  }
  if (gap < wanted) {
    const double next_len = std::hypot(next.across.x, next.across.y);
    const double give = std::min(wanted - gap, next_len / 3);
    next.origin.x += ux * give;
    next.origin.y += uy * give;
    next.across.x -= ux * give;
    next.across.y -= uy * give;
    gap += give;
  }
  return gap;
}

std::vector<std::string> write_text_pieces(std::span<const PageWord> words) {
  // The runs first: words that share one band, with the ink extent of all
  // their characters, so that a run is written on one baseline at one size
  // and readers take it as one line; a word of its own takes its own
  // extent.
  struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    double top = 0;
    double bottom = 0;
  };
  std::vector<Run> runs;
  std::vector<double> sizes;
  std::vector<double> weights;
  // Whether each word can be written, asked once: it encodes the word.
  std::vector<bool> writable(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) writable[i] = layer_writable(words[i]);
  const LayerCorridors corridors(words, writable);
  for (std::size_t i = 0; i < words.size();) {
    if (!writable[i]) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < words.size() && writable[end] && layer_same_band(words[i], words[end]) &&
           layer_word_gap(words[end - 1], words[end]) <= kMostWordGap * std::hypot(words[i].up.x, words[i].up.y) &&
           !corridors.is_gutter(words[end - 1], words[end])) {
      ++end;
    }
    std::u32string chars;
    for (std::size_t k = i; k < end; ++k) chars += decode_word_text(words[k].text);
    const auto [top, bottom] = layer_ink_extent(chars);
    runs.push_back({i, end, top, bottom});
    sizes.push_back(std::hypot(words[i].up.x, words[i].up.y) / (top - bottom));
    weights.push_back(static_cast<double>(chars.size()));
    i = end;
  }
  const std::vector<double> shared = layer_shared_sizes(sizes, weights);

  // Runs side by side at nearly one height (the lines of two columns, a
  // line parted at a gutter or a tab) share one baseline, as they do on the
  // page that was scanned: readers order columns by their first lines'
  // tops, so a pixel of noise between two columns' baselines would decide
  // which column is read first. Baselines within a fifth of the size of the
  // run that starts a group join it and take the baseline of its run with
  // the most characters; only runs in one direction group.
  std::vector<std::pair<double, double>> shifts(runs.size(), {0.0, 0.0});
  {
    struct Base {
      std::size_t run;
      double along;  // the baseline's distance along the up direction
      double nx, ny;
    };
    std::vector<Base> bases;
    bases.reserve(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const PageWord& first = words[runs[r].begin];
      const double height = std::hypot(first.up.x, first.up.y);
      const double nx = first.up.x / height;
      const double ny = first.up.y / height;
      const double lift = -runs[r].bottom / (runs[r].top - runs[r].bottom) * height;
      bases.push_back({r, first.origin.x * nx + first.origin.y * ny + lift, nx, ny});
    }
    std::sort(bases.begin(), bases.end(), [](const Base& a, const Base& b) { return a.along < b.along; });
    for (std::size_t g = 0; g < bases.size();) {
      const Base& lead = bases[g];
      std::size_t end = g + 1;
      std::size_t heaviest = g;
      while (end < bases.size() && bases[end].along - lead.along <= shared[lead.run] / 5 &&
             bases[end].nx * lead.nx + bases[end].ny * lead.ny > 0.9994) {
        if (weights[bases[end].run] > weights[bases[heaviest].run]) heaviest = end;
        ++end;
      }
      const double target = bases[heaviest].along;
      for (std::size_t k = g; k < end; ++k) {
        const double move = target - bases[k].along;
        shifts[bases[k].run] = {move * bases[k].nx, move * bases[k].ny};
      }
      g = end;
    }
  }

  std::vector<std::string> pieces(words.size());
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const double top = runs[r].top;
    const double bottom = runs[r].bottom;
    const std::size_t i = runs[r].begin;
    const std::size_t end = runs[r].end;
    // The run's words with room between them, a sixth of the height:
    // readers break words where the gap is wide against the font size.
    std::vector<PageWord> run(words.begin() + static_cast<std::ptrdiff_t>(i),
                              words.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<double> gaps(run.size(), 0.0);
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
      PageWord& word = run[k];
      gaps[k] = make_word_room(word, run[k + 1], layer_word_gap(word, run[k + 1]), std::hypot(word.up.x, word.up.y) / 6);
    }
    for (std::size_t k = 0; k < run.size(); ++k) {
      const PageWord& word = run[k];
      const std::string bytes = fonts::encode_win_ansi(word.text);
      const double width = layer_helvetica_em(bytes);
      const double across_len = std::hypot(word.across.x, word.across.y);
      const double ux = word.across.x / across_len;
      const double uy = word.across.y / across_len;
      const double height = std::hypot(word.up.x, word.up.y);
      double gap = gaps[k];
      // The text space's vertical unit, so that the ink from `bottom` to
      // `top` spans the box's height; the baseline lies `bottom` above the
      // box's bottom edge.
      const double vx = word.up.x / (top - bottom);
      const double vy = word.up.y / (top - bottom);
      const double px = word.origin.x - bottom * vx + shifts[r].first;
      const double py = word.origin.y - bottom * vy + shifts[r].second;
      // Written at the size the run shares with the lines of its kind, on
      // the baseline its own box gives.
      const double sx = word.up.x / height * shared[r];
      const double sy = word.up.y / height * shared[r];
      std::string& out = pieces[i + k];
      out += fmt::format("{} {} {} {} {} {} Tm {} Tj\n", format_number(word.across.x / width),
                         format_number(word.across.y / width), format_number(sx), format_number(sy),
                         format_number(px), format_number(py), fonts::pdf_literal_string(bytes));
      if (k + 1 < run.size()) {
        // A space fills the gap to the next word, so that text extraction
        // and search break the words there; a gap that is still not there
        // takes a hundredth of the height.
        if (!(gap > 0.01 * height)) gap = 0.01 * height;
        const double space = layer_helvetica_em(" ");
        out += fmt::format("{} {} {} {} {} {} Tm ( ) Tj\n", format_number(ux * gap / space),
                           format_number(uy * gap / space), format_number(sx), format_number(sy),
                           format_number(px + word.across.x), format_number(py + word.across.y));
      }
    }
  }
  return pieces;
}

std::string write_text_content(std::span<const PageWord> words) {
  std::string out(kHelveticaLayerHeader);
  for (const std::string& piece : write_text_pieces(words)) out += piece;
  out += kLayerFooter;
  return out;
}

std::string write_visible_text_content(std::span<const PageWord> given) {
  // Words of one line that the recognition boxed up to or over the next
  // word are drawn narrower, by at most a third, so that a sixth of their
  // height stays between them and readers keep the two words apart.
  std::vector<PageWord> words(given.begin(), given.end());
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    PageWord& word = words[i];
    PageWord& next = words[i + 1];
    const double across = std::hypot(word.across.x, word.across.y);
    const double height = std::hypot(word.up.x, word.up.y);
    if (!layer_positive_length(across) || !layer_positive_length(height) || !layer_same_band(word, next)) continue;
    const double gap = layer_word_gap(word, next);
    if (!std::isfinite(gap) || gap > kMostWordGap * height || gap < -across) continue;
    make_word_room(word, next, gap, height / 6);
  }
  std::string out(kVisibleTextHeader);
  double current_size = 1;
  for (const PageWord& word : words) {
    const double across = std::hypot(word.across.x, word.across.y);
    const double up = std::hypot(word.up.x, word.up.y);
    const double across_x = word.across.x / across, across_y = word.across.y / across;
    const double up_x = word.up.x / up, up_y = word.up.y / up;
    if (!layer_positive_length(across) || !layer_positive_length(up) || !std::isfinite(across_x) ||
        !std::isfinite(across_y) || !std::isfinite(up_x) || !std::isfinite(up_y) ||
        !std::isfinite(word.origin.x) || !std::isfinite(word.origin.y)) {
      continue;
    }
    const double size = up / kVisibleBoxEm;
    const std::string bytes = fonts::encode_win_ansi(word.text);
    const double natural = size * layer_helvetica_em(bytes);
    if (!(natural > 0)) continue;
    const double scaling = std::max(100.0 * across / natural, 1.0);
    // The baseline lies the descender's depth above the box's bottom edge.
    const double bx = word.origin.x - kDescent * size * up_x;
    const double by = word.origin.y - kDescent * size * up_y;
    out += fmt::format("{} Tz ", format_number(scaling));
    if (size != current_size) {
      out += fmt::format("/SVHelv {} Tf ", format_number(size));
      current_size = size;
    }
    out += fmt::format("{} {} {} {} {} {} Tm {} Tj\n", format_number(across_x), format_number(across_y),
                       format_number(up_x), format_number(up_y), format_number(bx), format_number(by),
                       fonts::pdf_literal_string(bytes));
  }
  out += kLayerFooter;
  return out;
}

}  // namespace vexa::ocr
