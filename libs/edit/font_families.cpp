/*
 * Picks a standard font from a font's name and a style, by searching the lower-cased name for
 * known words. The order of the searches settles names that hold several of them.
 */
#include "edit/font_families.hpp"

#include <array>
#include <span>
#include <string>

#include "fonts/standard14.hpp"

namespace vexa::edit {
namespace {

// Searched first, so "DejaVu Sans Mono" gives Courier although it also holds "sans". Entries must
// be lower case to match.
constexpr std::array<std::string_view, 6> kMonospacedWords = {"courier", "mono",   "consolas",
                                                              "menlo",   "monaco", "lucida console"};
constexpr std::array<std::string_view, 7> kSerifWords = {"serif",   "roman",    "mincho",  "cambria",
                                                         "georgia", "palatino", "garamond"};

bool holds_any(std::string_view text, std::span<const std::string_view> words) {
  for (const std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

StandardFamily match_font_family(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (holds_any(lower, kMonospacedWords)) return StandardFamily::Courier;
  // Has to come before the serif words: "sans-serif" holds "serif" and would otherwise give Times.
  if (lower.find("sans") != std::string::npos) return StandardFamily::Helvetica;
  if (lower.find("times") != std::string::npos) return StandardFamily::Times;
  if (holds_any(lower, kSerifWords)) return StandardFamily::Times;
  return StandardFamily::Helvetica;
}

std::string_view standard_font_name(std::uint8_t family, bool bold, bool italic) {
  // The standard fonts are ordered family × 4 + italic × 2 + bold.
  const std::size_t base = family <= 1 ? family : 2;
  // Bold italic Times is 1 × 4 + 2 + 1 = 7. Limiting base to 2 keeps the index at 11 or below,
  // which the dereference below relies on.
  const std::size_t index = base * 4 + (italic ? 2 : 0) + (bold ? 1 : 0);
  return fonts::standard14_name(*fonts::standard14_from_index(index));
}

}  // namespace vexa::edit
