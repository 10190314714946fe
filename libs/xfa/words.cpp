#include "xfa/words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vexa::xfa {

bool is_unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

namespace {

// The character that starts at byte i, and the byte after it. An invalid
// sequence reads as one byte that is not white space.
char32_t char_at(std::string_view text, std::size_t& i) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t at = static_cast<std::int32_t>(i);
  U8_NEXT(bytes, at, static_cast<std::int32_t>(text.size()), c);
  i = static_cast<std::size_t>(at);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The start of the character that ends at byte `end` (exclusive).
std::size_t char_start_before(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(char_at(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = char_start_before(text, end);
    std::size_t next = start;
    const char32_t c = char_at(text, next);
    // A sequence that does not end where expected is not white space.
    if (next != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

void push_note(std::vector<std::string>& notes, std::string text) { notes.push_back(std::move(text)); }

std::string rich_text_plain(const std::vector<RichParagraph>& paragraphs) {
  std::string out;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    if (p > 0) out += '\n';
    for (const RichRun& run : paragraphs[p].runs) out += run.text;
  }
  return out;
}

namespace parse {

HAlign h_align(std::optional<std::string_view> word) {
  if (!word) return HAlign::Unspecified;
  const std::string_view w = trim(*word);
  if (w == "left") return HAlign::Left;
  if (w == "center") return HAlign::Center;
  if (w == "right") return HAlign::Right;
  if (w == "justify" || w == "justifyAll") return HAlign::Justify;
  return HAlign::Unspecified;
}

Anchor anchor_type(std::optional<std::string_view> word) {
  if (!word) return {};
  const std::string_view w = trim(*word);
  if (w.size() > 5) {
    const double vertical = w.starts_with("middle") ? 0.5 : w.starts_with("bottom") ? 1.0 : 0.0;
    if (w.ends_with("Center")) return {0.5, vertical};
    return {w.ends_with("Right") ? 1.0 : 0.0, vertical};
  }
  if (w == "Right") return {1, 0};
  return {};
}

}  // namespace parse
}  // namespace vexa::xfa
