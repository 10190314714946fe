// The six search pattern matchers and the splitting of phrases.
#include "redact/content/patterns.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "redact/content/pattern_tables.hpp"
#include "redact/utf8_text.hpp"

namespace vexa::redact {

namespace {

// The position of a name is the numeric value of its PatternKind, because both functions below
// convert between index and enum. Names and enum must change together.
constexpr std::array<std::string_view, kPatternKindCount> kPatternNames = {"phone", "email", "credit-card",
                                                                           "ssn",   "date",  "iban"};

}  // namespace

// The comparison is exact, so "Phone" or a name with a space around it gives nothing.
std::optional<PatternKind> parse_pattern_kind(std::string_view name) {
  for (std::size_t i = 0; i < kPatternNames.size(); ++i) {
    if (kPatternNames[i] == name) return static_cast<PatternKind>(i);
  }
  return std::nullopt;
}

// at() throws for a value outside the enum's range instead of reading past the table.
std::string_view pattern_name(PatternKind kind) { return kPatternNames.at(static_cast<std::size_t>(kind)); }

namespace patterns {

namespace {

// Card numbers: the window of the digit run, the digit counts and the
// candidates tried.
constexpr std::size_t kCardWindow = 29;
constexpr std::size_t kCardMinDigits = 13, kCardMaxDigits = 19;
// Each candidate after the first drops one more digit, so up to four digits at the end of a run
// can be given up.
constexpr std::size_t kCardCandidates = 5;
// Phone numbers: the window of the digit run and the digit counts.
constexpr std::size_t kPhoneWindow = 28;
constexpr std::size_t kPhoneWordSeparatorsMax = 4;
constexpr std::size_t kPhoneWordMaxChars = 11;
// Must equal the length of kShape in match_ssn, which is indexed up to this value.
constexpr std::size_t kSsnLength = 11;
constexpr std::size_t kYearDigits = 4;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_alphabetic(char32_t c) {
  // U+00AA is the first alphabetic character beyond ASCII, so the ICU lookup is skipped for
  // everything below it.
  return is_ascii_letter(c) || (c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC));
}
bool is_numeric(char32_t c) {
  // U+00B2, superscript two, is the first numeric character beyond ASCII. ASCII digits therefore
  // give false here, and is_word_char tests them separately.
  if (c < 0xB2) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Scripts written without spaces between words: their letters do not make
// the words of an e-mail address.
bool in_unspaced_script(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr std::array<Range, 10> kRanges = {{{0x0E00, 0x0EFF},
                                                     {0x1000, 0x109F},
                                                     {0x1100, 0x11FF},
                                                     {0x1780, 0x17FF},
                                                     {0x2E80, 0x9FFF},
                                                     {0xA960, 0xA97F},
                                                     {0xAC00, 0xD7FF},
                                                     {0xF900, 0xFAFF},
                                                     {0xFF00, 0xFFEF},
                                                     {0x20000, 0x3FFFF}}};
  return std::any_of(kRanges.begin(), kRanges.end(),
                     [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool email_word_char(char32_t c) { return is_word_char(c) && !in_unspaced_script(c); }
bool is_email_punct(char32_t c) { return c == U'.' || c == U'_' || c == U'%' || c == U'+' || c == U'-'; }
// The apostrophe is allowed only inside a local part; match_email does not start a match on one.
bool email_local_char(char32_t c) { return email_word_char(c) || is_email_punct(c) || c == U'\''; }

// Case folding of the name tables: ASCII by case, from U+00C0 the first
// character of the simple lower-case mapping, and every dotted or dotless i
// as i.
char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  // Must come before the general mapping, which leaves the dotless i as it is. "MAYIS" and the
  // table's "mayıs" both fold to "mayis" this way. Each character maps to exactly one, and word_at
  // relies on that when it compares by position.
  if (c == 0x130 || c == 0x131) return U'i';
  if (c >= 0xC0) return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return c;
}

// The end is an index into the whole text, one past the last digit, not a length.
struct Run {
  std::size_t end = 0;
  std::size_t digits = 0;
};

// The digits from `s` with the separators of `separators`, within `window`
// characters; trailing non-digits are not part of the run.
Run digit_run(std::u32string_view text, std::size_t s, std::u32string_view separators, std::size_t window) {
  // The window counts separators as well as digits. It can cut a number in two, so callers look at
  // what follows the run.
  const std::size_t limit = std::min(text.size(), s + window);
  Run run;
  std::size_t pos = s;
  while (pos < limit) {
    const char32_t c = text[pos];
    if (is_digit(c)) {
      ++run.digits;
      ++pos;
      continue;
    }
    if (separators.find(c) == std::u32string_view::npos) break;
    // Parentheses pass without a look at their neighbours; the trimming at the end removes those
    // that close the run.
    if (c == U'(' || c == U')') {
      ++pos;
      continue;
    }
    // Any other separator must lead straight to a digit or an opening parenthesis, so "12  34"
    // with two spaces ends after 12. A slash is stricter and needs a digit on both sides.
    const bool digit_after = pos + 1 < text.size() && is_digit(text[pos + 1]);
    if (c == U'/') {
      if (!(pos > 0 && is_digit(text[pos - 1]) && digit_after)) break;
    } else if (!(digit_after || (pos + 1 < text.size() && text[pos + 1] == U'('))) {
      break;
    }
    ++pos;
  }
  run.end = pos;
  while (run.end > s && !is_digit(text[run.end - 1])) --run.end;
  // Trimming removes only non-digits, so the digit count still fits the shortened run.
  return run;
}

// Works from the last digit leftwards and doubles every second one. Separators are skipped without
// changing the turn, so grouping has no effect. For "18": 8 stays, 1 becomes 2, and the sum of 10
// passes. A range without digits would pass too, so the caller checks the count first.
bool luhn_ok(std::u32string_view text, std::size_t start, std::size_t end) {
  unsigned sum = 0;
  bool twice = false;
  for (std::size_t i = end; i > start; --i) {
    const char32_t c = text[i - 1];
    if (!is_digit(c)) continue;
    unsigned d = c - U'0';
    if (twice) {
      d *= 2;
      // Subtracting 9 equals adding the two digits of the product: 7 doubled is 14, and 14 - 9 = 5
      // = 1 + 4.
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

// Returns 0 at or past the end of the text, so callers can ask about the position after a
// separator without a bounds check.
std::size_t digits_at(std::u32string_view text, std::size_t p) {
  std::size_t n = 0;
  while (p + n < text.size() && is_digit(text[p + n])) ++n;
  return n;
}

std::size_t skip_spaces(std::u32string_view text, std::size_t p) {
  while (p < text.size() && text[p] == U' ') ++p;
  return p;
}

// Whether `name` (in folded form) stands at `p`, not followed by a letter.
std::size_t word_at(std::u32string_view text, std::size_t p, std::u32string_view name) {
  if (p + name.size() > text.size()) return 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The table side is folded as well, since its entries contain the dotless i.
    if (fold(text[p + i]) != fold(name[i])) return 0;
  }
  const std::size_t end = p + name.size();
  // Keeps "mar" from matching the start of "march". A digit may follow directly.
  if (end < text.size() && is_alphabetic(text[end])) return 0;
  return name.size();
}

// The length of the month name at `p`: the longest full name, else the
// first abbreviation (with one point after it).
std::size_t month_name(std::u32string_view text, std::size_t p) {
  // A name must start a word, so "may" inside "dismay" is not a month.
  if (p > 0 && is_word_char(text[p - 1])) return 0;
  std::size_t longest = 0;
  for (std::u32string_view name : full_month_names()) longest = std::max(longest, word_at(text, p, name));
  if (longest > 0) return longest;
  for (std::u32string_view name : month_abbreviations()) {
    if (const std::size_t n = word_at(text, p, name)) {
      // The point counts towards the length, so "Jan." gives 4 and the caller continues behind it.
      return n + (p + n < text.size() && text[p + n] == U'.' ? 1 : 0);
    }
  }
  return 0;
}

// The end of a year of exactly four digits at `p` not followed by a digit.
std::optional<std::size_t> year_at(std::u32string_view text, std::size_t p) {
  // All digits at the position are counted, so "20245" is refused instead of being cut to 2024.
  if (digits_at(text, p) != kYearDigits) return std::nullopt;
  return p + kYearDigits;
}

// Whether only spaces, hyphens, points and parentheses stand between `p`
// and a digit.
bool digits_follow(std::u32string_view text, std::size_t p) {
  while (p < text.size() &&
         (text[p] == U' ' || text[p] == U'-' || text[p] == U'.' || text[p] == U'(' || text[p] == U')')) {
    ++p;
  }
  return p < text.size() && is_digit(text[p]);
}

bool phone_word_before(std::u32string_view text, std::size_t p) {
  std::size_t i = p, separators = 0;
  // Steps back over at most four separators: "Tel.: " before a number has three, the space, the
  // colon and the point. At least one is required, so a word stuck to the number does not count.
  while (i > 0 && separators < kPhoneWordSeparatorsMax &&
         (text[i - 1] == U' ' || text[i - 1] == U'.' || text[i - 1] == U':' || text[i - 1] == 0xA0)) {
    --i;
    ++separators;
  }
  if (separators == 0) return false;
  const std::size_t word_end = i;
  while (i > 0 && word_end - i <= kPhoneWordMaxChars && is_alphabetic(text[i - 1])) --i;
  const std::size_t length = word_end - i;
  // The loop above may take one letter more than allowed, up to 12, and that is how a word that is
  // too long is recognised here.
  if (length == 0 || length > kPhoneWordMaxChars) return false;
  // Letters were consumed above, so what can still stand here is a digit or another numeric
  // character, as in "1tel".
  if (i > 0 && is_word_char(text[i - 1])) return false;
  std::u32string word;
  for (std::size_t k = i; k < word_end; ++k) word.push_back(fold(text[k]));
  const auto words = phone_words();
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) {
    // Sizes are compared first because the label must be the whole word, not the start of one.
    if (w.size() != word.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (fold(w[k]) != word[k]) return false;
    }
    return true;
  });
}

// A trunk prefix and area code before one slash: the text starts with 0
// and a digit, and holds only digits up to the slash.
bool slash_form_ok(std::u32string_view run) {
  // The run must contain a slash, which both callers ensure by counting; without one the range
  // below would reach past the end. "030/1234" passes, while "030 12/34" fails on the space before
  // the slash.
  if (run.size() < 2 || run[0] != U'0' || !is_digit(run[1])) return false;
  const std::size_t slash = run.find(U'/');
  return std::all_of(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(slash), is_digit);
}

}  // namespace

bool is_word_char(char32_t c) {
  if (is_ascii_letter(c) || is_digit(c)) return true;
  if (c < 0xAA) return false;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || is_numeric(c);
}

bool iban_checksum_ok(std::u32string_view iban) {
  if (iban.empty()) return false;
  // The first four characters, country code and check digits, go to the end of the number for the
  // check. An input of four or fewer is fed once from the start instead.
  const std::size_t head = std::min<std::size_t>(4, iban.size());
  unsigned value = 0;
  // Keeps only the remainder, so the value stays small for any length. A letter counts as two
  // digits, A as 10 up to Z as 35: with a remainder of 5, A gives 510 mod 97 = 25. Lower case
  // fails, so callers must convert first.
  auto feed = [&](char32_t c) {
    if (is_digit(c)) {
      value = (value * 10 + (c - U'0')) % 97;
      return true;
    }
    if (c < U'A' || c > U'Z') return false;
    value = (value * 100 + (c - 55)) % 97;
    return true;
  };
  for (std::size_t i = head < iban.size() ? head : 0; i < iban.size(); ++i) {
    if (!feed(iban[i])) return false;
  }
  if (head < iban.size()) {
    for (std::size_t i = 0; i < head; ++i) {
      if (!feed(iban[i])) return false;
    }
  }
  // A valid IBAN leaves the remainder 1 under the mod 97 rule.
  return value == 1;
}

std::size_t match_card(std::u32string_view text, std::size_t p) {
  // Starts only at the first digit of a group, so the tail of a longer number is not tried alone.
  if (p >= text.size() || !is_digit(text[p]) || (p > 0 && is_digit(text[p - 1]))) return 0;
  const Run run = digit_run(text, p, U" -", kCardWindow);
  // A number longer than the window is no card number at all.
  std::size_t after = run.end;
  while (after < text.size() && (text[after] == U' ' || text[after] == U'-')) ++after;
  if (after < text.size() && is_digit(text[after])) return 0;

  // Tries the whole run first, then shorter ones. In "4111 1111 1111 1111 123" all 19 digits fail
  // the Luhn check, the next two ends are followed by a digit, and the fourth candidate stops
  // after 16 digits before a space and passes; the result is 19 characters.
  std::size_t end = run.end, digits = run.digits;
  for (std::size_t candidate = 0; candidate < kCardCandidates && digits > 0; ++candidate) {
    // A shortened candidate must end before a space or hyphen, so a card number is never cut out
    // of the middle of a digit group.
    const bool boundary = candidate == 0 ? (end == text.size() || !is_digit(text[end]))
                                         : (end < text.size() && (text[end] == U' ' || text[end] == U'-'));
    if (digits >= kCardMinDigits && digits <= kCardMaxDigits && boundary && luhn_ok(text, p, end))
      return end - p;
    --end;
    --digits;
    while (end > p && !is_digit(text[end - 1])) --end;
  }
  return 0;
}

std::size_t match_ssn(std::u32string_view text, std::size_t p) {
  if (p + kSsnLength > text.size()) return 0;
  static constexpr std::u32string_view kShape = U"ddd-dd-dddd";
  for (std::size_t i = 0; i < kSsnLength; ++i) {
    const char32_t c = text[p + i];
    // Each separator is judged alone, so a hyphen and a space may be mixed.
    if (kShape[i] == U'd' ? !is_digit(c) : (c != U'-' && c != U' ')) return 0;
  }
  // Only digits next to the number rule it out; a letter may touch it.
  if (p > 0 && is_digit(text[p - 1])) return 0;
  if (p + kSsnLength < text.size() && is_digit(text[p + kSsnLength])) return 0;
  const std::u32string_view area = text.substr(p, 3);
  // Numbers with the area 000, 666 or 900 to 999 are not issued.
  if (area == U"000" || area == U"666" || area[0] == U'9') return 0;
  return kSsnLength;
}

std::size_t match_date(std::u32string_view text, std::size_t p) {
  if (p >= text.size() || (p > 0 && is_word_char(text[p - 1]))) return 0;
  if (is_digit(text[p])) {
    // Four digits mean that the year comes first, one or two that the day or month does. Three can
    // start no date form, and five or more are refused at once.
    const std::size_t n1 = digits_at(text, p);
    if (n1 > 4) return 0;
    const std::size_t sep = p + n1;
    if (sep < text.size() && n1 != 3 && (text[sep] == U'-' || text[sep] == U'.' || text[sep] == U'/')) {
      const std::size_t n2 = digits_at(text, sep + 1);
      const std::size_t second_sep = sep + 1 + n2;
      // Both separators must be the same, so "12.3/2024" is no numeric date.
      if (n2 >= 1 && n2 <= 2 && second_sep < text.size() && text[second_sep] == text[sep]) {
        const std::size_t n3 = digits_at(text, second_sep + 1);
        // Only digit counts are compared, not calendar values. "2024-3-5" has the counts 4, 1 and
        // 1 and gives a length of 8.
        const bool fits = n1 == 4 ? (n3 >= 1 && n3 <= 2) : (n3 >= 2 && n3 <= 4);
        if (fits) return second_sep + 1 + n3 - p;
      }
    }
    if (n1 > 2) return 0;
    // Day first, then the month's name and the year.
    std::size_t q = sep;
    // In "5. März 2024" the numeric form fails for want of a digit after the point, and control
    // arrives here: the point is passed, the month starts at 3 and ends at 7, the year ends at 12,
    // and that is the length.
    if (q < text.size() && text[q] == U'.') ++q;
    if (q >= text.size() || text[q] != U' ') return 0;
    q = skip_spaces(text, q);
    const std::size_t month = month_name(text, q);
    if (month == 0) return 0;
    const auto year = year_at(text, skip_spaces(text, q + month));
    return year ? *year - p : 0;
  }
  // The month's name first, then the day and the year.
  const std::size_t month = month_name(text, p);
  if (month == 0) return 0;
  std::size_t q = skip_spaces(text, p + month);
  const std::size_t day = digits_at(text, q);
  // A year directly after the month, as in "March 2024", has four digits and ends the attempt.
  if (day < 1 || day > 2) return 0;
  q += day;
  // The comma is optional: "Mar. 5, 2024" and "Mar. 5 2024" both match.
  if (q < text.size() && text[q] == U',') ++q;
  const auto year = year_at(text, skip_spaces(text, q));
  return year ? *year - p : 0;
}

std::size_t match_iban(std::u32string_view text, std::size_t p) {
  if (p + 4 > text.size()) return 0;
  if (!is_ascii_letter(text[p]) || !is_ascii_letter(text[p + 1]) || !is_digit(text[p + 2]) ||
      !is_digit(text[p + 3])) {
    return 0;
  }
  // Without this test the end of a longer word could pass as a country code.
  if (p > 0 && is_word_char(text[p - 1])) return 0;
  const auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; };
  const std::optional<std::size_t> expected =
      iban_length(static_cast<char>(upper(text[p])), static_cast<char>(upper(text[p + 1])));
  if (!expected) return 0;
  std::u32string collected;
  std::size_t q = p;
  bool after_space = false;
  // Spaces are not collected, so the country's length alone decides where the number ends. Text
  // that runs out first gives no match.
  while (collected.size() < *expected) {
    if (q >= text.size()) return 0;
    const char32_t c = text[q];
    if (is_ascii_letter(c) || is_digit(c)) {
      collected.push_back(upper(c));
      after_space = false;
    } else if (c == U' ' && collected.size() % 4 == 0 && !after_space) {
      // One space is allowed after each full group of four. A German IBAN of 22 characters may
      // thus take 27 places in the text, and the returned length includes those spaces.
      after_space = true;
    } else {
      return 0;
    }
    ++q;
  }
  // One more letter or digit means that the text is longer than the country allows.
  if (q < text.size() && is_word_char(text[q])) return 0;
  return iban_checksum_ok(collected) ? q - p : 0;
}

std::size_t match_email(std::u32string_view text, std::size_t p) {
  if (p >= text.size() || !(email_word_char(text[p]) || is_email_punct(text[p]))) return 0;
  if (p > 0) {
    const char32_t before = text[p - 1];
    if (email_word_char(before) || is_email_punct(before)) return 0;
    // Not from the middle of a local part with an apostrophe in it.
    if (before == U'\'' && p >= 2 && email_local_char(text[p - 2])) return 0;
  }
  std::size_t q = p;
  bool has_word = false;
  while (q < text.size() && text[q] != U'@') {
    const char32_t c = text[q];
    if (email_word_char(c)) {
      has_word = true;
    } else if (!is_email_punct(c) && c != U'\'') {
      // Anything else before the @, such as a space, means that no address starts here.
      return 0;
    }
    ++q;
  }
  // A local part made only of punctuation, such as "..", is refused.
  if (q >= text.size() || !has_word) return 0;
  const std::size_t domain = q + 1;
  std::size_t end = domain;
  while (end < text.size()) {
    const char32_t c = text[end];
    if (email_word_char(c) || c == U'-' ||
        (c == U'.' && end + 1 < text.size() && email_word_char(text[end + 1]))) {
      ++end;
    } else {
      break;
    }
  }
  const std::u32string_view name = text.substr(domain, end - domain);
  const std::size_t point = name.rfind(U'.');
  if (point == std::u32string_view::npos) return 0;
  const std::u32string_view last = name.substr(point + 1);
  if (last.size() < 2 || !std::all_of(last.begin(), last.end(), is_alphabetic)) return 0;
  return end - p;
}

std::size_t match_phone(std::u32string_view text, std::size_t p) {
  if (p >= text.size()) return 0;
  const char32_t first = text[p];
  const bool plus = first == U'+';
  if (!is_digit(first) && !((plus || first == U'(') && p + 1 < text.size() && is_digit(text[p + 1])))
    return 0;
  if (p > 0) {
    // A number with a plus must be matched from the plus, not again from the digit behind it.
    if (is_word_char(text[p - 1]) || text[p - 1] == U'+') return 0;
    std::size_t i = p;
    while (i > 0 && (text[i - 1] == U' ' || text[i - 1] == U'(' || text[i - 1] == U')' ||
                     text[i - 1] == U'-' || text[i - 1] == U'.')) {
      --i;
    }
    // A digit before the separators means that this position lies inside a longer number: in "030
    // 1234567" the 1 is no start.
    if (i > 0 && is_digit(text[i - 1])) return 0;
  }
  // The plus is no separator for digit_run, so the run begins behind it; an opening parenthesis
  // stays part of the run.
  const std::size_t start = plus ? p + 1 : p;
  const Run run = digit_run(text, start, U" -.()/", kPhoneWindow);
  const std::u32string_view digits_and_separators = text.substr(start, run.end - start);
  const std::size_t d = run.digits;
  const std::size_t separators = digits_and_separators.size() - d;
  // A bare string of digits could be any number, so it needs a label such as "Tel." before it,
  // even if it starts with a plus.
  if (separators == 0 && !phone_word_before(text, p)) return 0;
  // The window cut the number here, so its real digit count is unknown.
  if (run.end < text.size() && is_digit(text[run.end])) return 0;
  if (digits_follow(text, run.end)) return 0;

  const std::size_t slashes =
      static_cast<std::size_t>(std::count(digits_and_separators.begin(), digits_and_separators.end(), U'/'));
  if (slashes > 1) return 0;
  const std::size_t length = run.end - p;
  if (plus) {
    if (slashes == 1) {
      // The Italian form: +39, an optional space, then trunk prefix and
      // area code before the slash.
      if (!phone_word_before(text, p) || d < 8 || d > 13) return 0;
      // For "+39 02/1234567" after a phone word, d is 11, the rest "02/1234567" passes the slash
      // test, and the length with the plus is 14.
      if (!digits_and_separators.starts_with(U"39")) return 0;
      std::u32string_view rest = digits_and_separators.substr(2);
      if (rest.starts_with(U" ")) rest.remove_prefix(1);
      return slash_form_ok(rest) ? length : 0;
    }
    return d >= 8 && d <= 15 ? length : 0;
  }
  if (slashes == 1 && !slash_form_ok(digits_and_separators)) return 0;
  // Skips a leading parenthesis: in "(030) 1234567" the first digit is at index 1 and its group
  // has three digits.
  const std::size_t lead = digits_and_separators.find_first_of(U"0123456789");
  const std::size_t first_group = lead == std::u32string_view::npos ? 0 : digits_at(text, start + lead);
  const bool ten_or_eleven = (d == 10 || d == 11) && slashes == 0;
  // A leading zero with a first group of two or more digits marks a trunk prefix, so 7 to 15
  // digits are enough. Other numbers without a plus need 10 or 11 and no slash.
  if (lead != std::u32string_view::npos && digits_and_separators[lead] == U'0' && first_group >= 2 &&
      d >= 7 && d <= 15) {
    // "01.02.2024" also has a leading zero and 8 digits, but it is a date and is dropped.
    // "01.02.03.4567" starts like a date too, yet its 10 digits keep it a phone number.
    if (match_date(text, p) == 0) return length;
    return ten_or_eleven ? length : 0;
  }
  return ten_or_eleven ? length : 0;
}

// The same order as kPatternNames, so a PatternKind selects its matcher by index. Each matcher
// returns the length of a match that starts exactly at p, or 0.
const std::array<Matcher, kPatternKindCount> MATCHERS = {match_phone, match_email, match_card,
                                                         match_ssn,   match_date,  match_iban};

std::vector<std::string> unique_phrases(std::string_view text) {
  std::vector<std::string> phrases;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  // With <= the piece after a final newline is still looked at. At the last line, end equals the
  // text size, so start becomes one more and the loop stops. Blank lines and duplicates do not
  // count towards kMaxPhrases.
  while (start <= text.size() && phrases.size() < kMaxPhrases) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::u32string line = utf8::decode_lenient(text.substr(start, end - start));
    start = end + 1;
    // Unicode white space includes the carriage return, so lines ending in CR LF come out trimmed.
    const auto space = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    const auto first = std::find_if_not(line.begin(), line.end(), space);
    const auto last = std::find_if_not(line.rbegin(), line.rend(), space).base();
    // For a blank line the forward search stops at the end and the backward one at the beginning,
    // so first is not before last.
    if (first >= last) continue;
    std::u32string trimmed(first, last);
    // Cut before the duplicate test, so two long lines with the same first kMaxPhraseChars
    // characters yield one phrase. The limit counts code points, not UTF-8 bytes.
    if (trimmed.size() > kMaxPhraseChars) trimmed.resize(kMaxPhraseChars);
    std::string phrase = utf8::encode(trimmed);
    // The set only answers whether a phrase was seen; the vector keeps the order of first
    // appearance.
    if (seen.insert(phrase).second) phrases.push_back(std::move(phrase));
  }
  return phrases;
}

}  // namespace patterns
}  // namespace vexa::redact
