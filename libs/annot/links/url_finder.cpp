// Finding web and e-mail addresses in the characters of a page's text.
#include <unicode/uchar.h>

#include <string_view>

#include "annot/links/links.hpp"
#include "cos/utf8.hpp"

namespace vexa::annot::links {
namespace {

// The longest local part and domain of an e-mail address, and the longest
// label of a domain.
constexpr std::size_t kMaxLocalPart = 64;
constexpr std::size_t kMaxDomain = 253;
constexpr std::size_t kMaxLabel = 63;

// Covers letters and numbers of all scripts, not just ASCII, because run() uses it to decide
// whether a position lies inside a word. After "é" or "½" no address may begin, though neither
// character can belong to an e-mail address here.
bool is_letter_or_digit(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that end a web address: it may stand in brackets or quotes.
bool is_delimiter(char32_t c) {
  return std::u32string_view(U"<>\"'()[]{}").find(c) != std::u32string_view::npos;
}

// Punctuation that ends a sentence rather than an address.
bool is_trailing_punctuation(char32_t c) {
  return std::u32string_view(U".,;:!?").find(c) != std::u32string_view::npos;
}

bool is_local_part_char(char32_t c) {
  return is_ascii_alnum(c) || std::u32string_view(U"._+%-").find(c) != std::u32string_view::npos;
}

bool is_domain_char(char32_t c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::string to_utf8(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) cos::append_utf8(out, c);
  return out;
}

// Builds its tables once in the constructor, and run() then walks the text from left to right,
// asking at each possible start for a web address first and an e-mail address second. It holds
// only a span, so the characters must outlive the object.
class Finder {
 public:
  explicit Finder(std::span<const char32_t> text) : text_(text) {
    const std::size_t n = text.size();
    // Per position: where a web address starting there must stop, where
    // trailing punctuation before a position begins, the next full stop,
    // and the UTF-8 length of the text before it. With these every
    // position is judged in constant time, however long its word.
    stop_.resize(n + 1);
    next_dot_.resize(n + 1);
    stop_[n] = n;
    next_dot_[n] = n;
    // Runs backwards because each entry takes over the answer of the position after it. The
    // entries at n, set beforehand, stand for "none before the end of the text".
    for (std::size_t i = n; i-- > 0;) {
      stop_[i] = is_white_space(text[i]) || is_delimiter(text[i]) ? i : stop_[i + 1];
      next_dot_[i] = text[i] == '.' ? i : next_dot_[i + 1];
    }
    trimmed_.resize(n + 1);
    utf8_before_.resize(n + 1);
    trimmed_[0] = 0;
    utf8_before_[0] = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      // trimmed_[i] is where the run of punctuation that ends just before i begins. For "a.b?!"
      // trimmed_[5] is 3, since both closing marks are skipped, while the inner full stop stays
      // because "b" follows it.
      trimmed_[i] = is_trailing_punctuation(text[i - 1]) ? trimmed_[i - 1] : i;
      utf8_before_[i] = utf8_before_[i - 1] + utf8_length(text[i - 1]);
    }
  }

  std::vector<UrlMatch> run() {
    std::vector<UrlMatch> matches;
    std::size_t p = 0;
    while (p < text_.size()) {
      // An address can't start in the middle of a word, so "xwww.a.com" gives no match at its
      // first "w".
      if (p > 0 && is_letter_or_digit(text_[p - 1])) {
        ++p;
        continue;
      }
      std::optional<UrlMatch> match = web_address(p);
      if (!match) match = email_address(p);
      if (match) {
        // Goes on after the match, so matches come in text order and never overlap. A match is
        // never empty, which keeps the loop moving.
        p = match->end;
        matches.push_back(std::move(*match));
      } else {
        ++p;
      }
    }
    return matches;
  }

 private:
  // Only the text is lowered, so `prefix` must be given in lower case. `p` must not exceed the
  // text's size, or the unsigned subtraction would wrap.
  bool starts_with(std::size_t p, std::u32string_view prefix) const {
    if (text_.size() - p < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (ascii_lower(text_[p + i]) != prefix[i]) return false;
    }
    return true;
  }

  std::optional<UrlMatch> web_address(std::size_t p) const {
    const bool www = starts_with(p, U"www.");
    if (!www && !starts_with(p, U"http://") && !starts_with(p, U"https://")) return std::nullopt;
    const std::size_t end = std::max(p, trimmed_[stop_[p]]);
    if (utf8_before_[end] - utf8_before_[p] <= 6 || next_dot_[p] >= end) return std::nullopt;
    std::string candidate = to_utf8(text_.subspan(p, end - p));
    return UrlMatch{p, end, www ? "http://" + candidate : std::move(candidate)};
  }

  std::optional<UrlMatch> email_address(std::size_t p) const {
    if (p > 0 && std::u32string_view(U"@._+%-").find(text_[p - 1]) != std::u32string_view::npos) {
      return std::nullopt;
    }
    const std::size_t n = text_.size();
    std::size_t at = p;
    while (at < n && is_local_part_char(text_[at])) {
      // Reached only when a further local part character follows, so exactly 64 characters are
      // still accepted. It also bounds the work done for each start in a long word.
      if (at - p == kMaxLocalPart) return std::nullopt;
      if (text_[at] == '.' && at > p && text_[at - 1] == '.') return std::nullopt;
      ++at;
    }
    if (at == p || text_[p] == '.' || text_[at - 1] == '.') return std::nullopt;
    if (at == n || text_[at] != '@') return std::nullopt;

    const std::size_t domain_start = at + 1;
    std::size_t end = domain_start;
    while (end < n && is_domain_char(text_[end])) {
      if (end - domain_start == kMaxDomain) return std::nullopt;
      ++end;
    }
    while (end > domain_start && text_[end - 1] == '.') --end;
    if (end == domain_start) return std::nullopt;
    if (end < n && (is_ascii_alnum(text_[end]) || text_[end] == '@' || text_[end] == '_'))
      return std::nullopt;

    std::size_t labels = 0;
    std::size_t label_start = domain_start;
    // Goes up to and including `end`, so the last label is checked by the same code as those
    // closed by a full stop. "mail.example.org" gives lengths 4, 7 and 3.
    for (std::size_t i = domain_start; i <= end; ++i) {
      if (i < end && text_[i] != '.') continue;
      const std::size_t length = i - label_start;
      if (length == 0 || length > kMaxLabel) return std::nullopt;
      // Relies on the length check before it: with an empty label, i - 1 would lie before the
      // label's start. Hyphens are thus allowed only inside a label.
      if (!is_ascii_alnum(text_[label_start]) || !is_ascii_alnum(text_[i - 1])) return std::nullopt;
      if (i == end && length < 2) return std::nullopt;
      ++labels;
      label_start = i + 1;
    }
    if (labels < 2) return std::nullopt;
    return UrlMatch{p, end, "mailto:" + to_utf8(text_.subspan(p, end - p))};
  }

  std::span<const char32_t> text_;
  std::vector<std::size_t> stop_;
  std::vector<std::size_t> next_dot_;
  std::vector<std::size_t> trimmed_;
  std::vector<std::size_t> utf8_before_;
};

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::vector<UrlMatch> find_urls(std::span<const char32_t> text) {
  if (text.empty()) return {};
  return Finder(text).run();
}

}  // namespace vexa::annot::links
