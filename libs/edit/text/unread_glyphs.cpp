#include "edit/text/unread_glyphs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cos/utf8.hpp"
#include "edit/fonts/readable_fonts.hpp"

namespace vexa::edit::text {
namespace {

constexpr char32_t kUnread = 0xFFFD;
// The private-use characters that stand for the kept codes: the first of
// plane 15, which no listing gives.
constexpr char32_t kFirstStandIn = 0xF0000;
constexpr char32_t kLastStandIn = 0xFFFFD;
// How many characters on each side of a U+FFFD tell which glyph it is.
constexpr std::size_t kContext = 16;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  cos::for_each_code_point(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

bool blank(char32_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

bool same(char32_t a, char32_t b) { return a == b || (blank(a) && blank(b)); }

std::vector<std::size_t> unread_at(const std::vector<char32_t>& chars) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == kUnread) out.push_back(i);
  }
  return out;
}

// How many characters around `a` in `old` and `b` in `now` agree.
std::size_t agreement(const std::vector<char32_t>& old, std::size_t a, const std::vector<char32_t>& now,
                      std::size_t b) {
  std::size_t n = 0;
  for (std::size_t k = 1; k <= kContext && k <= a && k <= b && same(old[a - k], now[b - k]); ++k) ++n;
  for (std::size_t k = 1;
       k <= kContext && a + k < old.size() && b + k < now.size() && same(old[a + k], now[b + k]); ++k)
    ++n;
  return n;
}

}  // namespace

std::expected<std::optional<KeptUnreadGlyphs>, Error> kept_unread_glyphs(
    std::span<const PageTextRun* const> own, std::string_view listed, std::string_view text,
    std::string_view font_resource, std::string_view item) {
  std::vector<std::pair<std::string, std::uint32_t>> glyphs;
  std::uint64_t textless = 0;
  for (const auto* run : own) {
    glyphs.insert(glyphs.end(), run->unread_glyphs.begin(), run->unread_glyphs.end());
    textless = textless > UINT64_MAX - run->textless_glyphs ? UINT64_MAX : textless + run->textless_glyphs;
  }
  // The U+FFFD given must each name one glyph of the page, in one font
  // the new text is drawn in; glyphs the text does not read at all could
  // not be named.
  const auto refused = [&] {
    return std::unexpected(Error::message(msg::textless_glyphs(std::max<std::uint64_t>(textless, 1))));
  };
  if (std::ranges::any_of(own, [](const PageTextRun* run) { return run->hidden_glyphs > 0; }))
    return refused();
  // Without glyphs that give no text, a U+FFFD is a character as any
  // other (of a font that maps a code to it).
  if (textless == 0) return std::nullopt;
  const std::vector<char32_t> now = code_points(text);
  const std::vector<std::size_t> wanted = unread_at(now);
  if (wanted.empty()) return std::nullopt;
  const std::vector<char32_t> old = code_points(listed);
  const std::vector<std::size_t> drawn = unread_at(old);
  if (wanted.size() > drawn.size()) {
    return std::unexpected(Error::message(
        fmt::format("the new text holds more unreadable characters (U+FFFD) than the {} draws", item)));
  }
  if (drawn.size() != glyphs.size()) return refused();
  if (std::ranges::any_of(now, [](char32_t c) { return c >= kFirstStandIn && c <= kLastStandIn; }))
    return refused();

  KeptUnreadGlyphs kept;
  kept.font_resource = std::string(font_resource);
  std::vector<char32_t> out = now;
  std::size_t next = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // The old glyph whose surroundings the new U+FFFD shares the most,
    // leaving enough for the ones after it.
    const std::size_t last = drawn.size() - (wanted.size() - i);
    std::size_t best = next;
    std::size_t best_score = 0;
    for (std::size_t j = next; j <= last; ++j) {
      const std::size_t score = agreement(old, drawn[j], now, wanted[i]);
      if (score > best_score) {
        best = j;
        best_score = score;
      }
    }
    next = best + 1;
    const auto& [resource, code] = glyphs[best];
    if (resource != font_resource) {
      KeptUnreadGlyphs elsewhere;
      elsewhere.font_resource = std::string(font_resource);
      elsewhere.one_font = false;
      return elsewhere;
    }
    auto found = std::ranges::find(kept.codes, code, &std::pair<std::uint32_t, std::string>::first);
    if (found == kept.codes.end()) {
      if (kept.codes.size() > kLastStandIn - kFirstStandIn) return refused();
      std::string stand_in;
      cos::append_utf8(stand_in, kFirstStandIn + static_cast<char32_t>(kept.codes.size()));
      kept.codes.emplace_back(code, std::move(stand_in));
      found = kept.codes.end() - 1;
    }
    out[wanted[i]] = kFirstStandIn + static_cast<char32_t>(found - kept.codes.begin());
  }
  for (const char32_t c : out) cos::append_utf8(kept.text, c);
  return kept;
}

void read_stand_ins(fonts::PdfFont& font, std::span<const std::pair<std::uint32_t, std::string>> codes) {
  if (read_only_from_program(font)) return;
  // Entries after every other of the map, so that no range covers them.
  for (const auto& [code, stand_in] : codes) {
    font.unicode.singles[code] = fonts::ToUnicodeEntry{stand_in, UINT32_MAX};
    font.unicode.single_codes.insert(code);
  }
}

}  // namespace vexa::edit::text
