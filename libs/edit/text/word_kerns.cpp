#include "edit/text/word_kerns.hpp"

#include <algorithm>
#include <cmath>

#include "edit/fonts/replacement_fonts.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/text/text_emission.hpp"

namespace vexa::edit::text {

namespace {

// Calls f(start, word) for each piece of `text` between blanks.
template <typename F>
void for_each_word(std::string_view text, F f) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t blank = text.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? text.size() : blank;
    if (end > start) f(start, text.substr(start, end - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
}

bool keyed_by_text(const PageTextRun& run) {
  return !run.indic && !run.from_actual_text && !run.rtl_single_letter_codes && !run.rtl_multi_letter_codes;
}

double spacing_em_of(const PageTextRun& run) {
  const double em = run.state.font_size != 0 ? run.state.char_spacing / run.state.font_size : 0.0;
  return std::isfinite(em) ? em : 0.0;
}

// The TJ number that draws a move of `number` of a show set with
// `old_em` of character spacing when the text is set with `new_em`.
double carried(double number, double old_em, double new_em) { return number + 1000 * (new_em - old_em); }

}  // namespace

namespace {

// A font's name without its subset tag ("ABCDEF+").
std::string_view untagged(std::string_view name) {
  if (name.size() > 7 && name[6] == '+' &&
      std::ranges::all_of(name.substr(0, 6), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return name.substr(7);
  return name;
}

}  // namespace

WordKerns word_kerns(std::span<const PageTextRun* const> runs, std::string_view font_resource,
                     double spacing_em, std::string_view base_font) {
  WordKerns kerns;
  kerns.spacing_em = std::isfinite(spacing_em) ? spacing_em : 0.0;
  const std::string_view face = untagged(base_font);
  for (const PageTextRun* run : runs) {
    if (!run || !keyed_by_text(*run)) continue;
    const bool own = run->font_resource == font_resource;
    if (!own && (face.empty() || untagged(run->base_font) != face)) continue;
    for (const KernedWord& w : run->kerned_words) {
      if (kerns.words.size() >= kMaxKernedWords) return kerns;
      if (!own && w.advances.empty()) continue;
      if (kerns.words.try_emplace(w.text, w.moves, w.spacing_em).second && !w.advances.empty())
        kerns.advances.try_emplace(w.text, w.advances);
    }
  }
  return kerns;
}

namespace {

// word_moves for text set with `spacing_em` of character spacing.
KernMoves moves_at(const WordKerns& kerns, std::string_view word, double spacing_em) {
  const auto found = kerns.words.find(std::string(word));
  if (found == kerns.words.end()) return {};
  KernMoves moves = found->second.first;
  if (moves.empty() && std::abs(found->second.second - spacing_em) > 1e-6) {
    // A word its show spaced without moves: a move between every two of
    // its glyphs takes the difference of the spacings back.
    if (const auto glyphs = kerns.advances.find(found->first); glyphs != kerns.advances.end()) {
      for (std::size_t i = 1; i < glyphs->second.size(); ++i) moves.emplace_back(glyphs->second[i].at, 0.0);
    }
  }
  for (auto& [at, number] : moves) number = carried(number, found->second.second, spacing_em);
  return moves;
}

double kerned_sum(const WordKerns& kerns, std::string_view text, double size, double spacing_em) {
  double width = 0;
  for_each_word(text, [&](std::size_t, std::string_view word) {
    for (const auto& [at, number] : moves_at(kerns, word, spacing_em)) width -= number / 1000 * size;
  });
  return std::isfinite(width) ? width : 0.0;
}

}  // namespace

namespace {

// Em: how much wider the glyph of `piece` draws in `font` than `width`;
// none where the font has no code for it or draws more than one.
std::optional<double> width_gain(const fonts::PdfFont& font, std::string_view piece, double width) {
  const auto bytes = fonts::PdfFont::encode_text(font, piece);
  if (!bytes || bytes->empty()) return std::nullopt;
  const auto codes = fonts::PdfFont::split_codes(font, cos::BytesView(*bytes));
  if (codes.size() != 1) return std::nullopt;
  const double gain = fonts::PdfFont::code_width(font, codes.front().code) - width;
  return std::isfinite(gain) ? std::optional(gain) : std::nullopt;
}

// A glyph's advance differing by less than this (em) is the same advance.
constexpr double kSameAdvance = 1e-4;

}  // namespace

void fit_to_font(WordKerns& kerns, const fonts::PdfFont& font) {
  if (kerns.fitted) return;  // made up for once
  for (const auto& [text, advances] : kerns.advances) {
    const auto word = kerns.words.find(text);
    if (word == kerns.words.end()) continue;
    KernMoves& moves = word->second.first;
    for (const KernedWord::Advance& advance : advances) {
      const std::size_t after = std::size_t{advance.at} + advance.length;
      if (advance.length == 0 || after >= text.size()) continue;
      const auto gain = width_gain(font, std::string_view(text).substr(advance.at, advance.length), advance.width);
      if (!gain || std::abs(*gain) < kSameAdvance) continue;
      // A TJ number moves the next glyph back by a thousandth of an em.
      const auto at = static_cast<std::uint32_t>(after);
      const auto place = std::ranges::lower_bound(moves, at, {}, [](const auto& move) { return move.first; });
      if (place != moves.end() && place->first == at) {
        place->second += 1000 * *gain;
      } else {
        moves.insert(place, {at, 1000 * *gain});
      }
    }
  }
  kerns.fitted = true;
}

KernMoves word_moves(const WordKerns& kerns, std::string_view word) {
  return moves_at(kerns, word, kerns.spacing_em);
}

WordKerns run_kerns(const PageTextRun& run) {
  const PageTextRun* one = &run;
  return word_kerns(std::span(&one, 1), run.font_resource, spacing_em_of(run));
}

WordKerns run_kerns(const PageTextRun& run, const fonts::PdfFont& font) {
  WordKerns kerns = run_kerns(run);
  fit_to_font(kerns, font);
  return kerns;
}

double run_kerned_width(const PageTextRun& run, std::string_view text, double size) {
  if (run.kerned_words.empty() || !keyed_by_text(run)) return 0;
  const double spacing = spacing_em_of(run);
  double width = 0;
  for_each_word(text, [&](std::size_t, std::string_view word) {
    const auto found = std::ranges::find_if(run.kerned_words, [&](const KernedWord& w) { return w.text == word; });
    if (found == run.kerned_words.end()) return;
    for (const auto& [at, number] : found->moves)
      width -= carried(number, found->spacing_em, spacing) / 1000 * size;
  });
  return std::isfinite(width) ? width : 0.0;
}

double kerned_width(const WordKerns* kerns, std::string_view text, double size) {
  if (!kerns || kerns->words.empty()) return 0;
  return kerned_sum(*kerns, text, size, kerns->spacing_em);
}

double kerned_width_at(const WordKerns& kerns, std::string_view text, double size, double char_spacing) {
  if (kerns.words.empty() || size == 0 || !std::isfinite(char_spacing / size)) return 0;
  return kerned_sum(kerns, text, size, char_spacing / size);
}

std::optional<cos::Array> kerned_elements(const fonts::PdfFont& font, std::string_view text,
                                          const WordKerns& kerns) {
  if (kerns.words.empty()) return std::nullopt;
  // Where the text is cut, with the move there.
  std::vector<std::pair<std::size_t, double>> cuts;
  for_each_word(text, [&](std::size_t start, std::string_view word) {
    for (const auto& [at, number] : word_moves(kerns, word)) {
      if (at > 0 && at < word.size() && std::isfinite(number)) cuts.emplace_back(start + at, number);
    }
  });
  if (cuts.empty()) return std::nullopt;
  cos::Array elements;
  std::size_t from = 0;
  auto piece = [&](std::size_t to) {
    auto bytes = fonts::PdfFont::encode_text(font, text.substr(from, to - from));
    if (!bytes || !codes_drawn(font, *bytes)) return false;
    elements.push_back(string_operand(*bytes));
    from = to;
    return true;
  };
  for (const auto& [at, number] : cuts) {
    if (!piece(at)) return std::nullopt;
    elements.push_back(number_operand(number));
  }
  if (from < text.size() && !piece(text.size())) return std::nullopt;
  return elements;
}

}  // namespace vexa::edit::text
