#include "ocr/text_layer.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <tuple>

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
double layer_word_gap(const PageWord& word, const PageWord& next) {
  const double len = std::hypot(word.across.x, word.across.y);
  return ((next.origin.x - word.origin.x - word.across.x) * word.across.x +
          (next.origin.y - word.origin.y - word.across.y) * word.across.y) /
         len;
}

}  // namespace

std::string write_text_content(std::span<const PageWord> words) {
  std::string out(kHelveticaLayerHeader);
  std::size_t i = 0;
  while (i < words.size()) {
    // The ink extent of a run of words that share one band is that of all
    // their characters, so that the run is written on one baseline at one
    // size and readers take it as one line; a word of its own takes its own
    // extent.
    if (!layer_writable(words[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < words.size() && layer_writable(words[end]) && layer_same_band(words[i], words[end]) &&
           layer_word_gap(words[end - 1], words[end]) <= 2.5 * std::hypot(words[i].up.x, words[i].up.y)) {
      ++end;
    }
    double top = 0;
    double bottom = 0;
    if (end - i == 1) {
      std::tie(top, bottom) = layer_ink_extent(decode_word_text(words[i].text));
    } else {
      std::u32string chars;
      for (std::size_t k = i; k < end; ++k) chars += decode_word_text(words[k].text);
      std::tie(top, bottom) = layer_ink_extent(chars);
    }
    // The run's words with room between them: readers break words where
    // the gap is wide against the font size, so where two boxes touch or
    // overlap (recognisers do not always find the space between words) each
    // of the two gives up some of its width, at most a third, until the gap
    // is a sixth of the height.
    std::vector<PageWord> run(words.begin() + static_cast<std::ptrdiff_t>(i),
                              words.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<double> gaps(run.size(), 0.0);
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
      PageWord& word = run[k];
      PageWord& next = run[k + 1];
      const double len = std::hypot(word.across.x, word.across.y);
      const double ux = word.across.x / len;
      const double uy = word.across.y / len;
      double gap = layer_word_gap(word, next);
      const double wanted = std::hypot(word.up.x, word.up.y) / 6;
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
      gaps[k] = gap;
    }
    for (std::size_t k = 0; k < run.size(); ++k, ++i) {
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
      const double px = word.origin.x - bottom * vx;
      const double py = word.origin.y - bottom * vy;
      out += fmt::format("{} {} {} {} {} {} Tm {} Tj\n", format_number(word.across.x / width),
                         format_number(word.across.y / width), format_number(vx), format_number(vy),
                         format_number(px), format_number(py), fonts::pdf_literal_string(bytes));
      if (k + 1 < run.size()) {
        // A space fills the gap to the next word, so that text extraction
        // and search break the words there; a gap that is still not there
        // takes a hundredth of the height.
        if (!(gap > 0.01 * height)) gap = 0.01 * height;
        const double space = layer_helvetica_em(" ");
        out += fmt::format("{} {} {} {} {} {} Tm ( ) Tj\n", format_number(ux * gap / space),
                           format_number(uy * gap / space), format_number(vx), format_number(vy),
                           format_number(px + word.across.x), format_number(py + word.across.y));
      }
    }
  }
  out += kLayerFooter;
  return out;
}

std::string write_visible_text_content(std::span<const PageWord> words) {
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
