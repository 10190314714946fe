/*
 * Reads a date from text according to a picture. util_scand rewrites the month and weekday names
 * it finds to their full English forms, compiles the picture into pieces, cuts the text into digit
 * and letter tokens, and has match walk both lists in step to fill a Collected. Defaults, the
 * am/pm marker and range checks then turn that into a ScannedDate. Names must be rewritten before
 * the text is cut, because tokens_of would break up a name holding dots, spaces or digits. Failure
 * at any stage returns a default-constructed ScanResult.
 */
#include "js/format/scand.hpp"

#include "js/format/numbers.hpp"
#include "js/format/unicode.hpp"

#include <algorithm>
#include <cmath>

namespace vexa::js::format {

namespace {

// Case matters: m is the month and M the minute, H the 24-hour and h the 12-hour clock.
bool is_directive(char32_t c) {
  return c == U'y' || c == U'm' || c == U'd' || c == U'H' || c == U'h' || c == U'M' || c == U's' || c == U't';
}

// The three excluded kinds are filled by letter tokens; match refuses a digit token for them, and
// a letter token for the others.
bool is_numeric(FieldKind kind) {
  return kind != FieldKind::MonthName && kind != FieldKind::WeekdayName && kind != FieldKind::AmPm;
}

// Weekday names are left out, so a picture with only a weekday or a time has no date field and
// util_scand rejects it.
bool is_date_field(FieldKind kind) {
  return kind == FieldKind::FullYear || kind == FieldKind::ShortYear || kind == FieldKind::Month ||
         kind == FieldKind::MonthName || kind == FieldKind::Day;
}

// The run length picks both the kind and the digits the field may take when a number is shared
// out. One to three y give a two-digit year, four or more a four-digit one; three or more m or d
// ask for a name. For the other numeric letters a run beyond two still means two digits.
ScanPiece field_for(char32_t letter, std::size_t run) {
  const auto up_to_two = static_cast<std::uint8_t>(std::min<std::size_t>(run, 2));
  ScanPiece piece;
  switch (letter) {
    case U'y':
      piece.kind = run >= 4 ? FieldKind::FullYear : FieldKind::ShortYear;
      piece.max_digits = run >= 4 ? 4 : 2;
      break;
    case U'm':
      piece.kind = run >= 3 ? FieldKind::MonthName : FieldKind::Month;
      piece.max_digits = run >= 3 ? 0 : up_to_two;
      break;
    case U'd':
      piece.kind = run >= 3 ? FieldKind::WeekdayName : FieldKind::Day;
      piece.max_digits = run >= 3 ? 0 : up_to_two;
      break;
    case U'H':
      piece.kind = FieldKind::Hour24;
      piece.max_digits = up_to_two;
      break;
    case U'h':
      piece.kind = FieldKind::Hour12;
      piece.max_digits = up_to_two;
      break;
    case U'M':
      piece.kind = FieldKind::Minute;
      piece.max_digits = up_to_two;
      break;
    case U's':
      piece.kind = FieldKind::Second;
      piece.max_digits = up_to_two;
      break;
    default:
      piece.kind = FieldKind::AmPm;
      break;
  }
  return piece;
}

// Builds each spelling normalise_names looks for, from the given names and from English, so
// English names are recognised whatever language is passed. The index in a list selects the
// canonical English name, so every list must follow the English order and be no longer than the
// English one.
std::vector<NameEntry> name_entries(const DateNames& names) {
  const DateNames& english = english_date_names();
  std::vector<NameEntry> entries;
  auto add_list = [&](std::span<const std::string> list, NameKind kind, std::span<const std::string> canonical) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::u32string form = code_points(list[i]);
      auto add = [&](std::u32string f) {
        // An empty form would match everywhere without moving on.
        if (f.empty() || f.size() > kMaxNameChars) return;
        NameEntry entry;
        // Folding goes character by character, which keeps `folded` the same length as `form`;
        // name_at and normalise_names rely on that. The form is moved away only after the loop has
        // read it.
        entry.folded.reserve(f.size());
        for (const char32_t c : f) entry.folded.push_back(fold_char(c));
        entry.form = std::move(f);
        entry.kind = kind;
        entry.canonical = canonical[i];
        entries.push_back(std::move(entry));
      };
      std::u32string trimmed = form;
      while (!trimmed.empty() && trimmed.back() == U'.') trimmed.pop_back();
      // Compared before `form` is moved from. A name such as "jan." is entered both with and
      // without its dot, so either spelling is found in the text.
      const bool had_dots = trimmed.size() != form.size();
      add(std::move(form));
      if (had_dots) add(std::move(trimmed));
    }
  };
  for (const DateNames* list : {&names, &english}) {
    add_list(list->full_months, NameKind::Month, english.full_months);
    add_list(list->short_months, NameKind::Month, english.full_months);
    add_list(list->full_weekdays, NameKind::Weekday, english.full_weekdays);
    add_list(list->short_weekdays, NameKind::Weekday, english.full_weekdays);
  }
  // Longest first makes the first hit the longest one: "jan." is tried before "jan", so its dot is
  // consumed too. The sort is stable, so among equal lengths the given names stay ahead of English
  // and, within one language, months ahead of weekdays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NameEntry& a, const NameEntry& b) { return a.form.size() > b.form.size(); });
  return entries;
}

// The kinds of name the picture asks for, in its order: a run of three or
// more m is a month, of three or more d a weekday.
std::vector<NameKind> expected_names(std::u32string_view picture) {
  std::vector<NameKind> kinds;
  for (std::size_t i = 0; i < picture.size();) {
    std::size_t end = i + 1;
    while (end < picture.size() && picture[end] == picture[i]) ++end;
    if (end - i >= 3 && picture[i] == U'm') kinds.push_back(NameKind::Month);
    if (end - i >= 3 && picture[i] == U'd') kinds.push_back(NameKind::Weekday);
    i = end;
  }
  return kinds;
}

struct Token {
  std::u32string text;
  bool number = false;
};

// Anything that is neither a letter nor an ASCII digit is dropped, so separators in the text need
// not be those of the picture. A change between letters and digits also ends a token: "5Mar2024"
// gives "5", "Mar" and "2024".
std::vector<Token> tokens_of(std::u32string_view text) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const bool digit = is_ascii_digit(text[i]);
    if (!digit && !is_letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && (digit ? is_ascii_digit(text[end]) : is_letter(text[end]))) ++end;
    tokens.push_back({std::u32string(text.substr(i, end - i)), digit});
    i = end;
  }
  return tokens;
}

// The position is the same month or weekday in whichever list it was found, so callers need not
// know which one matched.
std::optional<std::size_t> find_in(std::span<const std::string> first, std::span<const std::string> second,
                                   std::span<const std::string> third, std::u32string_view token) {
  for (const auto list : {first, second, third}) {
    if (const auto found = find_name(list, token)) return found;
  }
  return std::nullopt;
}

enum class Marker : std::uint8_t { None, Am, Pm };

// An empty optional means the text gave no such field, which lets util_scand tell a missing hour
// from hour 0. When the picture repeats a field, the last value stands.
struct Collected {
  std::optional<std::int64_t> year, month, day, hour, minute, second;
  bool twelve_hour = false;
  Marker marker = Marker::None;

  void set(FieldKind kind, std::int64_t value) {
    switch (kind) {
      case FieldKind::FullYear:
        year = value;
        break;
      case FieldKind::ShortYear:
        // Two-digit years fall between 1950 and 2049: 49 becomes 2049 and 50 becomes 1950.
        year = value < 50 ? 2000 + value : 1900 + value;
        break;
      case FieldKind::Month:
        month = value;
        break;
      case FieldKind::Day:
        day = value;
        break;
      case FieldKind::Hour12:
        twelve_hour = true;
        [[fallthrough]];
      case FieldKind::Hour24:
        hour = value;
        break;
      case FieldKind::Minute:
        minute = value;
        break;
      case FieldKind::Second:
        second = value;
        break;
      default:
        break;
    }
  }
};

// The decimal value of a run of at most four ASCII digits.
std::int64_t digits_value(std::u32string_view digits) {
  std::int64_t value = 0;
  for (const char32_t c : digits) value = value * 10 + (c - U'0');
  return value;
}

// Matches the pieces with the tokens in order; false on any mismatch.
bool match(const std::vector<ScanPiece>& pieces, const std::vector<Token>& tokens, const DateNames& names,
           Collected& collected) {
  const DateNames& english = english_date_names();
  std::size_t p = 0;
  std::size_t t = 0;
  while (p < pieces.size()) {
    // Tokens ran out before pieces did. The opposite case, text left over after the last piece, is
    // caught by the return at the end.
    if (t >= tokens.size()) return false;
    const ScanPiece& piece = pieces[p];
    const Token& token = tokens[t];
    if (!piece.is_field()) {
      // A literal word in the picture must be present in the text, compared without regard to
      // case.
      if (lower_text(piece.literal) != lower_text(utf8(token.text))) return false;
      ++p;
      ++t;
      continue;
    }
    if (!token.number) {
      if (piece.kind == FieldKind::MonthName) {
        const auto found = find_in(names.full_months, names.short_months, english.full_months, token.text);
        if (!found) return false;
        // List positions start at 0, while a month read as digits starts at 1; Collected uses the
        // latter.
        collected.month = static_cast<std::int64_t>(*found) + 1;
      } else if (piece.kind == FieldKind::WeekdayName) {
        // The weekday only has to be a known name. Its position is not stored, so it has no
        // influence on the date.
        if (!find_in(names.full_weekdays, names.short_weekdays, english.full_weekdays, token.text)) return false;
      } else if (piece.kind == FieldKind::AmPm) {
        const std::string marker = lower_text(utf8(token.text));
        if (marker == "a" || marker == "am") {
          collected.marker = Marker::Am;
        } else if (marker == "p" || marker == "pm") {
          collected.marker = Marker::Pm;
        } else {
          return false;
        }
      } else {
        return false;
      }
      ++p;
      ++t;
      continue;
    }
    if (!is_numeric(piece.kind)) return false;
    // The group of fields one number may fill: fixed-width neighbours join
    // while their digits fall short of the token.
    const std::size_t length = token.text.size();
    std::size_t group_end = p + 1;
    // For "yyyymmdd" and the token "20240305" the group grows from 4 to 6 to 8 digits and stops
    // there.
    std::size_t group_digits = piece.max_digits;
    while (pieces[group_end - 1].fixed_width && group_digits < length && group_end < pieces.size() &&
           pieces[group_end].is_field()) {
      group_digits += pieces[group_end].max_digits;
      ++group_end;
    }
    std::size_t sum = 0;
    std::size_t part_end = p;
    while (part_end < group_end && sum < length) sum += pieces[part_end++].max_digits;
    // The widths add up to the token exactly, so it is cut by width: "20240305" sets 2024, 3 and
    // 5. Under "mmdd" the token "12" fills only the month, and the day then waits for the next
    // token.
    if (sum == length) {
      std::size_t offset = 0;
      for (std::size_t k = p; k < part_end; ++k) {
        const std::size_t width = pieces[k].max_digits;
        collected.set(pieces[k].kind, digits_value(std::u32string_view(token.text).substr(offset, width)));
        offset += width;
      }
      // A one- or two-digit token may also fill a single field whose width differs, so "12" is
      // accepted for "m" and "5" for "mm". A four-digit year gets no such leeway, and "305" under
      // "mmdd" fails because the widths 2 and 4 both miss 3.
      p = part_end;
    } else if (length <= 2 && piece.kind != FieldKind::FullYear) {
      collected.set(piece.kind, digits_value(token.text));
      ++p;
    } else {
      return false;
    }
    ++t;
  }
  // Each token has to be used up; extra text after the last piece is a mismatch.
  return t == tokens.size();
}

}  // namespace

// Turns the picture into the pieces match consumes: one per directive run and one per literal
// word. The two flags describe the character just handled, so every branch has to update them
// before moving on.
std::vector<ScanPiece> compile_picture(std::u32string_view picture) {
  std::vector<ScanPiece> pieces;
  bool after_numeric = false;  // the previous picture character ended a numeric field
  bool in_literal = false;     // the previous picture character was a literal character
  auto literal_char = [&](char32_t c) {
    // Punctuation and spaces produce no piece, mirroring tokens_of, which drops them from the
    // text. They do end the current literal word.
    if (!is_alphanumeric(c)) {
      in_literal = false;
      return;
    }
    // `in_literal` is true only while the last piece is a literal, which is what makes extending
    // pieces.back() correct.
    if (in_literal) {
      pieces.back().literal += utf8(std::u32string_view(&c, 1));
    } else {
      ScanPiece piece;
      piece.literal = utf8(std::u32string_view(&c, 1));
      pieces.push_back(std::move(piece));
    }
    in_literal = true;
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char32_t c = picture[i];
    if (is_directive(c)) {
      std::size_t end = i + 1;
      while (end < picture.size() && picture[end] == c) ++end;
      ScanPiece piece = field_for(c, end - i);
      const bool numeric = is_numeric(piece.kind);
      // Only the left one of two touching numeric fields is marked: in "yyyymmdd" that is the year
      // and the month, not the day. match uses the mark to let one number run on into the next
      // field.
      if (numeric && after_numeric) pieces.back().fixed_width = true;
      pieces.push_back(std::move(piece));
      after_numeric = numeric;
      in_literal = false;
      i = end;
      continue;
    }
    after_numeric = false;
    // The character after a backslash is literal even if it is a directive letter. A backslash at
    // the very end adds nothing, and stepping by two then simply ends the loop.
    if (c == U'\\') {
      if (i + 1 < picture.size()) literal_char(picture[i + 1]);
      i += 2;
      continue;
    }
    literal_char(c);
    ++i;
  }
  return pieces;
}

// `folds` and `chars` share their indexes: name_at compares the first and tests word boundaries on
// the second. The folds are computed before the text is moved.
FoldedText folded_text(std::u32string text) {
  FoldedText folded;
  folded.folds.reserve(text.size());
  for (const char32_t c : text) folded.folds.push_back(fold_char(c));
  folded.chars = std::move(text);
  return folded;
}

bool name_at(const FoldedText& text, std::size_t position, const NameEntry& entry) {
  const std::size_t length = entry.folded.size();
  // The position is compared with the size before the subtraction, which would otherwise wrap
  // around, the type being unsigned.
  if (length == 0 || position > text.chars.size() || text.chars.size() - position < length) return false;
  for (std::size_t k = 0; k < length; ++k) {
    if (entry.folded[k] != text.folds[position + k]) return false;
  }
  // A name that starts or ends with a letter must not touch another letter there, so "mar" is not
  // found inside "summary" nor "may" in "mayor".
  if (is_letter(entry.form.front()) && position > 0 && is_letter(text.chars[position - 1])) return false;
  const std::size_t after = position + length;
  if (after < text.chars.size()) {
    const char32_t last = entry.form.back();
    if (is_letter(last) && is_letter(text.chars[after])) return false;
    // The same for a form ending in a digit: one ending in 1 must not match the start of 12.
    if (is_ascii_digit(last) && is_ascii_digit(text.chars[after])) return false;
  }
  return true;
}

// Accepts the whole name, the name without its trailing dots, or its first three characters, all
// after folding; "mar" therefore finds "March". When several names share those three characters,
// the earliest in the list wins.
std::optional<std::size_t> find_name(std::span<const std::string> names, std::u32string_view token) {
  const std::u32string folded_token = fold_text(token);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u32string name = fold_text(code_points(names[i]));
    std::u32string_view without_dots = name;
    while (!without_dots.empty() && without_dots.back() == U'.') without_dots.remove_suffix(1);
    if (folded_token == name || folded_token == without_dots ||
        folded_token == std::u32string_view(name).substr(0, 3)) {
      return i;
    }
  }
  return std::nullopt;
}

// Any month outside the listed ones gives 31, so callers must check the month range themselves.
// Leap years follow the Gregorian rule: 2000 is one, 1900 is not.
int days_in_month(std::int64_t year, std::int64_t month) {
  switch (month) {
    case 2: {
      const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
      return leap ? 29 : 28;
    }
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    default:
      return 31;
  }
}

std::u32string normalise_names(std::u32string_view text, std::u32string_view picture, const DateNames& names) {
  const std::vector<NameEntry> entries = name_entries(names);
  const std::vector<NameKind> expected = expected_names(picture);
  const FoldedText folded = folded_text(std::u32string(text));
  // Counts how many of the picture's names have been met so far; expected[cursor] is the kind
  // wanted next.
  std::size_t cursor = 0;
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();) {
    std::size_t first = 0;
    while (first < entries.size() && !name_at(folded, position, entries[first])) ++first;
    if (first == entries.size()) {
      out.push_back(text[position++]);
      continue;
    }
    // Among the longest forms that match here, the one of the kind the
    // picture expects next, else the first.
    const NameEntry* chosen = &entries[first];
    // Matters when one spelling names both a month and a weekday. If "mar" is both, the picture
    // "ddd d mmm" makes its first occurrence the weekday and its second the month. Only forms of
    // equal length compete, so a shorter one never displaces a longer match.
    if (cursor < expected.size() && chosen->kind != expected[cursor]) {
      for (std::size_t k = first + 1; k < entries.size() && entries[k].form.size() == chosen->form.size(); ++k) {
        if (entries[k].kind == expected[cursor] && name_at(folded, position, entries[k])) {
          chosen = &entries[k];
          break;
        }
      }
    }
    // A name of another kind is still rewritten but does not use up the expected one.
    if (cursor < expected.size() && chosen->kind == expected[cursor]) ++cursor;
    // The spaces here and below keep the inserted name apart from its neighbours: "5Mar2024"
    // becomes "5 March 2024".
    if (!out.empty() && is_alphanumeric(out.back())) out.push_back(U' ');
    out += code_points(chosen->canonical);
    // Advances by the length of the spelling found in the text, not of the name written out. Empty
    // forms were left out of the entries, so the loop always moves on.
    position += chosen->form.size();
    if (position < text.size() && is_alphanumeric(text[position])) out.push_back(U' ');
  }
  return out;
}

ScanResult util_scand(std::string_view picture, std::string_view text, const DateNames& names,
                      double current_year) {
  const std::u32string picture_chars = code_points(picture);
  std::u32string chars = code_points(text);
  // Longer texts skip the rewriting; their names are then matched only token by token, through
  // find_in.
  if (text.size() <= kMaxNormalisedBytes) chars = normalise_names(chars, picture_chars, names);
  const std::int64_t default_year = std::isfinite(current_year) ? truncate_to_int64(current_year) : 2000;

  const std::vector<ScanPiece> pieces = compile_picture(picture_chars);
  const bool has_date_field = std::any_of(pieces.begin(), pieces.end(), [](const ScanPiece& piece) {
    return piece.is_field() && is_date_field(piece.kind);
  });
  // Tested before the empty text, so a picture with only time fields yields no date even then.
  if (!has_date_field) return {};
  if (text.empty()) return {ScanOutcome::TodayAtNoon, {}};
  auto letter_or_digit = [](char32_t c) { return is_letter(c) || is_ascii_digit(c); };
  // Separators are ignored between tokens but not at either end: "3/5." is refused. The empty text
  // has already returned, as front() and back() need a character.
  if (!letter_or_digit(chars.front()) || !letter_or_digit(chars.back())) return {};

  Collected collected;
  if (!match(pieces, tokens_of(chars), names, collected)) return {};

  ScannedDate date;
  date.second = collected.second.value_or(0);
  date.minute = collected.minute.value_or(0);
  // A day or month that is missing or written as 0 becomes 1, so "mm/yyyy" gives the first of the
  // month.
  date.day = std::max<std::int64_t>(collected.day.value_or(1), 1);
  date.month = std::max<std::int64_t>(collected.month.value_or(1), 1);
  date.year = collected.year.value_or(default_year);
  // The month is tested first, so days_in_month sees only 1 to 12. February 29 of 2023 is refused
  // here.
  if (date.month > 12 || date.day > days_in_month(date.year, date.month)) return {};
  if (collected.hour) {
    date.hour = *collected.hour;
    if (collected.twelve_hour && date.hour >= 13) return {};
    // 12 am becomes 0, 3 pm becomes 15 and 12 pm stays 12. The marker also applies to an hour read
    // with H, where 15 pm stays 15.
    if (collected.marker == Marker::Am && date.hour == 12) date.hour = 0;
    if (collected.marker == Marker::Pm && date.hour < 12) date.hour += 12;
  } else {
    // A marker without an hour still counts: pm alone means noon, otherwise the time starts at
    // midnight.
    date.hour = collected.marker == Marker::Pm ? 12 : 0;
  }
  // Runs after the marker has been applied, on the final hour. An hour of 24 and a second of 60
  // are both refused.
  if (date.hour >= 24 || date.minute >= 60 || date.second >= 60) return {};
  return {ScanOutcome::Date, date};
}

}  // namespace vexa::js::format
