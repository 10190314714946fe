/*
 * Text helpers around fonts: escaping for messages and PDF strings, normalising font names,
 * reading a style from a name, and judging words and hyphens. The name functions build on one
 * another: name_style searches the normalised form, so its patterns have to be lower case without
 * spaces or punctuation. The word functions take a short path for ASCII bytes and ask ICU about
 * the rest.
 */
#include "fonts/strings.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "cos/utf8.hpp"

namespace vexa::fonts {

namespace {

// A subset tag: six capital letters and a plus sign before the font's name.
constexpr std::size_t kSubsetTagLetters = 6;

// True for "ABCDEF+Inter". The length test comes first so that the byte at index 6 exists when it
// is read.
bool has_subset_tag(std::string_view name) {
  if (name.size() <= kSubsetTagLetters || name[kSubsetTagLetters] != '+') return false;
  for (std::size_t i = 0; i < kSubsetTagLetters; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
}

// Printable: a character a reader sees as itself in a message. Controls,
// format characters, unassigned and private-use code points, surrogates,
// separators other than the space, and combining marks (which would join the
// quote before them) are not.
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string escape_char(char32_t c) {
  switch (c) {
    case U'\0':
      return "\\0";
    case U'\t':
      return "\\t";
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    case U'"':
      return "\\\"";
    case U'\'':
      return "\\'";
    case U'\\':
      return "\\\\";
    default:
      break;
  }
  if (!is_printable(c)) return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  cos::append_utf8(out, c);
  return out;
}

// Parentheses are escaped even when balanced, so a(b) becomes (a\(b\)). Line ends are escaped
// because a PDF reader turns a raw carriage return in a literal string into a line feed. Other
// bytes, zero included, are copied as they are.
std::string pdf_literal_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('(');
  for (const char b : bytes) {
    switch (b) {
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(b);
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(b);
    }
  }
  out.push_back(')');
  return out;
}

std::string format_char_escaped(std::string_view context, char32_t c) {
  return fmt::format(
      "the standard fonts can't draw \"{}\" (U+{:04X}) in {}; only Western European characters can be "
      "written there for now",
      escape_char(c), static_cast<std::uint32_t>(c), context);
}

std::string normalize_font_name(std::string_view name) {
  // The tag has to go before the filtering below, which drops the plus sign and would merge the
  // tag's letters into the name.
  if (has_subset_tag(name)) name.remove_prefix(kSubsetTagLetters + 1);
  std::string out;
  out.reserve(name.size());
  // Keeps only letters and digits, case-folded: "ABCDEF+Times New-Roman" becomes "timesnewroman".
  // A name without any gives an empty string.
  cos::for_each_code_point(name, [&](char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_isalnum(cp)) cos::append_utf8(out, static_cast<char32_t>(u_foldCase(cp, U_FOLD_CASE_DEFAULT)));
  });
  return out;
}

// True for "exam-" followed by "ple". A capital after the break ("Anglo-", "Saxon") or a digit
// before the hyphen ("10-", "fold") gives false. Only the one-byte ASCII hyphen counts, which is
// why removing one byte exposes the letter before it.
bool hyphen_breaks_word(std::string_view text, std::string_view next) {
  if (text.size() < 2 || text.back() != '-') return false;
  const char32_t letter = cos::last_code_point(text.substr(0, text.size() - 1));
  const char32_t after = cos::first_code_point(next);
  return letter != 0 && after != 0 && u_isalpha(static_cast<UChar32>(letter)) &&
         u_islower(static_cast<UChar32>(after));
}

namespace {

// ASCII letters and digits and white space, as ICU's properties have them,
// without a property lookup for the common case.
bool ascii_letter_or_digit(unsigned char byte) {
  // Setting bit 0x20 maps capitals onto small letters (0x41 to 0x61), so one range test serves
  // both.
  return (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}
bool ascii_white_space(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

}  // namespace

// Counts stretches between white space that hold at least one letter or digit: "- well-known 3"
// gives 2, as the lone hyphen has none and the inner one does not split its word.
std::uint64_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool in_word = false;
  bool counted = false;
  // U8_NEXT works with 32-bit signed offsets, so bytes past INT32_MAX are not looked at.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    bool white = false;
    bool letter = false;
    if (byte < 0x80) {
      ++i;
      white = ascii_white_space(byte);
      letter = ascii_letter_or_digit(byte);
    } else {
      UChar32 c = 0;
      // Advances i past the sequence and gives a negative value for malformed bytes, which then
      // neither end a word nor make one count.
      U8_NEXT(text.data(), i, length, c);
      white = c >= 0 && u_isUWhiteSpace(c);
      letter = c >= 0 && u_isalnum(c);
    }
    if (white) {
      in_word = false;
      continue;
    }
    // Cleared only when a new word starts, so that further letters of the same word add nothing.
    if (!in_word) counted = false;
    in_word = true;
    if (!counted && letter) {
      ++words;
      counted = true;
    }
  }
  return words;
}

// Applies word_count's letter test but stops at the first hit; it is true exactly when word_count
// is above 0.
bool holds_letter_or_digit(std::string_view text) {
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (byte < 0x80) {
      if (ascii_letter_or_digit(byte)) return true;
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    if (c >= 0 && u_isalnum(c)) return true;
  }
  return false;
}

NameStyle name_style(std::string_view name) {
  const std::string n = normalize_font_name(name);
  const auto has = [&](std::string_view word) { return n.find(word) != std::string::npos; };
  // A TeX face's style prefix, before its design size; a Computer Modern
  // prefix of four letters or more may go on with another variant's
  // letters ("cmbxti10", "cmmib10").
  const auto tex = [&](std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes) {
      // A prefix needs something after it, so a bare "cmbx" does not match while "cmbx12" does.
      if (!(n.size() > prefix.size()) || !n.starts_with(prefix)) continue;
      const auto next = static_cast<unsigned char>(n[prefix.size()]);
      // Three-letter prefixes accept only a digit next, so "cmb10" matches "cmb" but "cmbright"
      // does not. "cmbxti10" is bold through "cmbx" followed by a letter and italic through
      // "cmbxti" followed by a digit.
      if (std::isdigit(next) != 0 ||
          (prefix.size() >= 4 && prefix.starts_with("cm") && std::isalpha(next) != 0))
        return true;
    }
    return false;
  };
  NameStyle style;
  // The words may stand anywhere in the name, and the two flags are set independently, so
  // "Helvetica-BoldOblique" gets both.
  style.bold =
      has("bold") || has("black") || has("heavy") || has("semibold") || has("demi") ||
      tex({"cmbx", "cmb", "cmssbx", "cmmib", "cmbsy", "ecbx", "ecrb", "ecbi", "sfbx", "sfrb", "sfbi"});
  style.italic = has("italic") || has("oblique") || has("slanted") ||
                 tex({"cmti", "cmsl", "cmmi", "cmitt", "cmssi", "cmbxti", "cmbxsl", "ecti", "ecsl", "ecbi",
                      "ecit", "sfti", "sfsl", "sfbi", "sfit"});
  return style;
}

}  // namespace vexa::fonts
