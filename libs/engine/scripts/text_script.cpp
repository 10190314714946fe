/*
 * Converts a selected part of a UTF-8 text to superscript or subscript characters, or back, by
 * looking code points up in a fixed table of pairs. text_script first moves the range to character
 * borders, reads the selection once to choose the direction and again to rewrite it, then puts the
 * untouched head and tail around the result.
 */
#include "engine/scripts/text_script.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "cos/utf8.hpp"

namespace vexa::engine {
namespace {

struct ScriptPair {
  char32_t base;
  char32_t form;
};

// U+2212 MINUS SIGN is the minus of both tables.
constexpr std::array<ScriptPair, 59> kSuperscript{{
    {U'0', U'\u2070'}, {U'1', U'\u00B9'},      {U'2', U'\u00B2'}, {U'3', U'\u00B3'}, {U'4', U'\u2074'},
    {U'5', U'\u2075'}, {U'6', U'\u2076'},      {U'7', U'\u2077'}, {U'8', U'\u2078'}, {U'9', U'\u2079'},
    {U'+', U'\u207A'}, {U'\u2212', U'\u207B'}, {U'=', U'\u207C'}, {U'(', U'\u207D'}, {U')', U'\u207E'},
    {U'a', U'\u1D43'}, {U'b', U'\u1D47'},      {U'c', U'\u1D9C'}, {U'd', U'\u1D48'}, {U'e', U'\u1D49'},
    {U'f', U'\u1DA0'}, {U'g', U'\u1D4D'},      {U'h', U'\u02B0'}, {U'i', U'\u2071'}, {U'j', U'\u02B2'},
    {U'k', U'\u1D4F'}, {U'l', U'\u02E1'},      {U'm', U'\u1D50'}, {U'n', U'\u207F'}, {U'o', U'\u1D52'},
    {U'p', U'\u1D56'}, {U'r', U'\u02B3'},      {U's', U'\u02E2'}, {U't', U'\u1D57'}, {U'u', U'\u1D58'},
    {U'v', U'\u1D5B'}, {U'w', U'\u02B7'},      {U'x', U'\u02E3'}, {U'y', U'\u02B8'}, {U'z', U'\u1DBB'},
    {U'A', U'\u1D2C'}, {U'B', U'\u1D2E'},      {U'D', U'\u1D30'}, {U'E', U'\u1D31'}, {U'G', U'\u1D33'},
    {U'H', U'\u1D34'}, {U'I', U'\u1D35'},      {U'J', U'\u1D36'}, {U'K', U'\u1D37'}, {U'L', U'\u1D38'},
    {U'M', U'\u1D39'}, {U'N', U'\u1D3A'},      {U'O', U'\u1D3C'}, {U'P', U'\u1D3E'}, {U'R', U'\u1D3F'},
    {U'T', U'\u1D40'}, {U'U', U'\u1D41'},      {U'V', U'\u2C7D'}, {U'W', U'\u1D42'},
}};

// The array size has to match the number of rows: spare elements would be zero pairs, and U+0000
// would then count as a plain character with a form.
constexpr std::array<ScriptPair, 32> kSubscript{{
    {U'0', U'\u2080'}, {U'1', U'\u2081'},      {U'2', U'\u2082'}, {U'3', U'\u2083'}, {U'4', U'\u2084'},
    {U'5', U'\u2085'}, {U'6', U'\u2086'},      {U'7', U'\u2087'}, {U'8', U'\u2088'}, {U'9', U'\u2089'},
    {U'+', U'\u208A'}, {U'\u2212', U'\u208B'}, {U'=', U'\u208C'}, {U'(', U'\u208D'}, {U')', U'\u208E'},
    {U'a', U'\u2090'}, {U'e', U'\u2091'},      {U'h', U'\u2095'}, {U'i', U'\u1D62'}, {U'j', U'\u2C7C'},
    {U'k', U'\u2096'}, {U'l', U'\u2097'},      {U'm', U'\u2098'}, {U'n', U'\u2099'}, {U'o', U'\u2092'},
    {U'p', U'\u209A'}, {U'r', U'\u1D63'},      {U's', U'\u209B'}, {U't', U'\u209C'}, {U'u', U'\u1D64'},
    {U'v', U'\u1D65'}, {U'x', U'\u2093'},
}};

// True for bytes 0x80 to 0xBF: 0xB2 masks to 0x80, while the lead byte 0xC2 masks to 0xC0.
bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::optional<ScriptedText> text_script(std::string_view text,
                                        std::optional<std::pair<std::size_t, std::size_t>> range,
                                        bool subscript) {
  std::size_t start = 0;
  std::size_t end = text.size();
  if (range) {
    // An empty range inside a character still selects that character: in "²" (bytes C2 B2) the
    // range {1, 1} widens to [0, 2).
    start = std::min(range->first, text.size());
    while (start > 0 && start < text.size() && continuation(text[start])) --start;
    end = std::min(range->second, text.size());
    while (end < text.size() && continuation(text[end])) ++end;
  }
  // Empty text and a range that begins at or after the text's end stop here, so substr gets a
  // start inside the text.
  if (end <= start) return std::nullopt;
  const std::string_view selected = text.substr(start, end - start);

  const auto table =
      subscript ? std::span<const ScriptPair>(kSubscript) : std::span<const ScriptPair>(kSuperscript);
  auto find = [&](char32_t cp, bool by_form) -> const ScriptPair* {
    for (const ScriptPair& pair : table) {
      if ((by_form ? pair.form : pair.base) == cp) return &pair;
    }
    return nullptr;
  };

  bool has_form = false;
  bool has_base = false;
  cos::for_each_code_point(selected, [&](char32_t cp) {
    if (find(cp, true)) has_form = true;
    if (find(cp, false)) has_base = true;
  });
  // One plain character with a row is enough to go forward: superscripting "x²" gives "ˣ²", while
  // "q²" goes back to "q2" because q has no row.
  const bool back = has_form && !has_base;

  std::string changed;
  for (std::size_t i = 0; i < selected.size();) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t length = cos::decode_utf8(selected, i, cp, valid);
    const ScriptPair* pair = valid ? find(cp, back) : nullptr;
    if (pair) {
      cos::append_utf8(changed, back ? pair->base : pair->form);
    } else {
      // Invalid bytes and characters without a row are copied unchanged, so the selection loses
      // nothing.
      changed.append(selected.substr(i, length));
    }
    i += length;
  }
  if (changed == selected) return std::nullopt;

  ScriptedText out;
  out.text.reserve(text.size() - selected.size() + changed.size());
  out.text.append(text.substr(0, start));
  out.text.append(changed);
  out.text.append(text.substr(end));
  out.start = start;
  // A form can take more bytes than its base: superscripting the "a" of "xa" with the range {1, 2}
  // gives [1, 4).
  out.end = start + changed.size();
  return out;
}

}  // namespace vexa::engine
