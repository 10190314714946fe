#include "export/layout/content.hpp"

#include <cmath>

#include "cos/utf8.hpp"
#include "render/text/order.hpp"

namespace vexa::exporting::layout {
namespace {

struct Fraction {
  float p;
  float q;
};

// A user-space point as fractions of the displayed page from its top-left
// corner.
Fraction displayed_fraction(const PageFrame& page, float w, float h, float x, float y) {
  float u = (x - page.crop_x0) / w;
  float v = (page.crop_y1 - y) / h;
  switch (page.rotation) {
    case 90: return {1.0F - v, u};
    case 180: return {1.0F - u, 1.0F - v};
    case 270: return {v, 1.0F - u};
    default: return {u, v};
  }
}

// Decodes one UTF-8 character at text[at]; an invalid sequence gives
// U+FFFD over one byte.
char32_t utf8_at(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (count == 0 || at + count > text.size()) return 0xFFFD;
  char32_t c = lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = count;
  return c;
}

// The start of the character that ends at text[end - 1].
std::size_t utf8_start_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool white_space_ends_at(std::string_view text, std::size_t end) {
  std::size_t start = utf8_start_before(text, end);
  std::size_t length = 0;
  char32_t c = utf8_at(text, start, length);
  return start + length == end && is_white_space(c);
}

}  // namespace

Box displayed_box(const PageFrame& page, float x0, float y0, float x1, float y1) {
  float w = std::fmax(page.crop_x1 - page.crop_x0, 0.001F);
  float h = std::fmax(page.crop_y1 - page.crop_y0, 0.001F);
  Fraction a = displayed_fraction(page, w, h, x0, y0);
  Fraction b = displayed_fraction(page, w, h, x1, y1);
  // The text order's NaN-passing minimum and maximum keep the first operand
  // on a tie, so the second corner goes first: a tie keeps that corner's
  // value (which matters for signed zeros only).
  float left = render::text::min_ignoring_nan(b.p * page.width, a.p * page.width);
  float right = render::text::max_ignoring_nan(b.p * page.width, a.p * page.width);
  float top = render::text::min_ignoring_nan(b.q * page.height, a.q * page.height);
  float bottom = render::text::max_ignoring_nan(b.q * page.height, a.q * page.height);
  return {left, page.height - bottom, right, page.height - top};
}

bool is_white_space(char32_t c) { return cos::is_white_space(c); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(utf8_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin && white_space_ends_at(text, end)) end = utf8_start_before(text, end);
  return text.substr(begin, end - begin);
}

bool starts_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  return is_white_space(utf8_at(text, 0, length));
}

bool ends_with_white_space(std::string_view text) {
  return !text.empty() && white_space_ends_at(text, text.size());
}

bool word_space(std::string_view before, bool space_after, const TextRun& next, double gap) {
  if (ends_with_white_space(before) || starts_with_white_space(next.text)) return false;
  return space_after || next.space_before || gap > 0.12 * next.size;
}

std::string spell_out_ligatures(std::string_view text) {
  // U+FB00..U+FB06 are EF AC 80..86 in UTF-8.
  static constexpr std::string_view kLetters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xAC') {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last >= 0x80 && last <= 0x86) {
        out += kLetters[last - 0x80];
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace vexa::exporting::layout

namespace vexa::exporting::layout {

bool link_target_allowed(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  // A scheme is what stands before the first ":" when no "/", "?" or "#"
  // comes earlier; without one the address is relative to the document.
  const std::size_t colon = target.find(':');
  const std::size_t path = target.find_first_of("/?#");
  if (colon == std::string_view::npos || (path != std::string_view::npos && path < colon)) return true;
  std::string scheme(target.substr(0, colon));
  for (char& c : scheme) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace vexa::exporting::layout
