/*
 * Checks the text matchers for phone numbers, e-mail addresses, card numbers, SSNs, dates and
 * IBANs, along with the helpers around them. One table of sample texts feeds two tests: the first
 * scans each text alone, the second joins them all into one page and expects every kind to find
 * its own matches and nothing else. Both go through scan, which tries a matcher at each position
 * of the decoded text. The remaining tests cover kind names, word characters, the IBAN checksum
 * and the splitting of a text into phrases.
 */
#include "redact/content/patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "redact/utf8_text.hpp"

namespace vexa::redact {
namespace {

// When a matcher of another kind also accepts part of `text`, that match has to be listed in
// `other`. The test of each text alone wouldn't notice a missing entry, but the page test would
// report it as an unexpected match.
struct Case {
  std::string text;
  // What the matcher finds in the text, in order; empty for a near-miss.
  std::vector<std::string> found;
  // Matches of other kinds in the text: shapes that the rules of two kinds
  // both accept (an SSN-like number is a phone number too).
  std::vector<std::pair<PatternKind, std::string>> other = {};
};

struct KindCases {
  PatternKind kind;
  std::vector<Case> cases;
};

// Near-misses often differ from a hit in one detail. "0301234567" counts as a phone number only
// after a label such as "Tel.:" or "phone", and "Telephones" is no label. The card number ending
// in 1112 has a Luhn sum of 31 instead of 30. "DE89 3704 0044 0532 0130 01" fails as an IBAN, but
// its last 18 digits pass as a card number and are therefore listed under that kind.
const std::vector<KindCases>& table() {
  // Built on the first call and then shared by both tests that read it.
  static const std::vector<KindCases> kTable = {
      {PatternKind::Phone,
       {
           {"+49 30 1234567", {"+49 30 1234567"}},
           {"030 1234567", {"030 1234567"}},
           {"Tel.: 0301234567", {"0301234567"}},
           {"phone 0301234567", {"0301234567"}},
           {"06/1234567", {"06/1234567"}},
           {"Tel. +39 06/1234567", {"+39 06/1234567"}},
           {"(030) 1234567", {"(030) 1234567"}},
           {"555-123-4567", {"555-123-4567"}},
           {"Téléphone: 0301234567", {"0301234567"}},
           {"0301234567", {}},
           {"123 4567", {}},
           {"6/1234567", {}},
           {"+39 06/1234567", {}},
           {"x030 1234567", {}},
           {"12 030 1234567", {}},
           {"+49 3012", {}},
           {"030/12/34567", {}},
           {"Telephones 0301234567", {}},
       }},
      {PatternKind::Email,
       {
           {"john.smith@example.com", {"john.smith@example.com"}},
           {"o'brien@example.ie", {"o'brien@example.ie"}},
           {"Mail: mary.o'neil@example.org", {"mary.o'neil@example.org"}},
           {"a+b@mail.example.co.uk", {"a+b@mail.example.co.uk"}},
           {"(see jane-doe@uni-example.de.)", {"jane-doe@uni-example.de"}},
           {"john@localhost", {}},
           {"john@example.c", {}},
           {"john@example.c0m", {}},
           {"@example.com", {}},
           {"..@example.com", {}},
           {"john smith@", {}},
       }},
      {PatternKind::CreditCard,
       {
           {"4111 1111 1111 1111", {"4111 1111 1111 1111"}},
           {"4111111111111111", {"4111111111111111"}},
           {"4111-1111-1111-1111-1234", {"4111-1111-1111-1111"}},
           {"5500 0000 0000 0004", {"5500 0000 0000 0004"}},
           {"4111 1111 1111 1112", {}},
           {"94111111111111111", {}},
           {"4111 1111 1", {}},
       }},
      {PatternKind::Ssn,
       {
           {"123-45-6789", {"123-45-6789"}},
           {"123 45-6789", {"123 45-6789"}},
           {"SSN 219-09-9999.", {"219-09-9999"}},
           {"000-12-3456", {}, {{PatternKind::Phone, "000-12-3456"}}},
           {"666-12-3456", {}},
           {"912-34-5678", {}},
           {"123-45-67890", {}, {{PatternKind::Phone, "123-45-67890"}}},
           {"1123-45-6789", {}, {{PatternKind::Phone, "1123-45-6789"}}},
           {"123_45_6789", {}},
       }},
      {PatternKind::Date,
       {
           {"05.11.2023", {"05.11.2023"}},
           {"5/11/23", {"5/11/23"}},
           {"2023-11-05", {"2023-11-05"}},
           {"2023-1-5", {"2023-1-5"}},
           {"5 November 2023", {"5 November 2023"}},
           {"5. März 2023", {"5. März 2023"}},
           {"5 Kasım 2023", {"5 Kasım 2023"}},
           {"5 KASIM 2023", {"5 KASIM 2023"}},
           {"Nov 5, 2023", {"Nov 5, 2023"}},
           {"Nov. 5 2023", {"Nov. 5 2023"}},
           {"3 dicembre 2021", {"3 dicembre 2021"}},
           {"1 août 2020", {"1 août 2020"}},
           {"5-11/2023", {}},
           {"123.11.2023", {}},
           {"November 5", {}},
           {"5 Nov 23", {}},
           {"Novembers 5 2023", {}},
           {"x5/11/23", {}},
           {"2023-11-123", {}},
       }},
      {PatternKind::Iban,
       {
           {"DE89 3704 0044 0532 0130 00", {"DE89 3704 0044 0532 0130 00"}},
           {"DE89370400440532013000", {"DE89370400440532013000"}},
           {"DE893704 0044 0532 0130 00", {"DE893704 0044 0532 0130 00"}},
           {"GB82 WEST 1234 5698 7654 32", {"GB82 WEST 1234 5698 7654 32"}},
           {"gb82west12345698765432", {"gb82west12345698765432"}},
           {"DE8937 0400 4405 3201 3000", {}},
           {"DE89 3704 0044 0532 0130 01", {}, {{PatternKind::CreditCard, "3704 0044 0532 0130 01"}}},
           {"DE88 3704 0044 0532 0130 00", {}},
           {"XX89 3704 0044 0532 0130 00", {}},
           {"DE89 3704 0044 0532 0130 001", {}},
           {"DE89  3704 0044 0532 0130 00", {}},
       }},
  };
  return kTable;
}

// `start` counts characters of the decoded text, not bytes, while `text` is UTF-8 again so that it
// can be compared with the table.
struct Found {
  std::size_t start;
  std::string text;
  friend bool operator==(const Found&, const Found&) = default;
};

// Lets a failed comparison print a match as position and text instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.start << ":" << f.text; }

// The scan of the automation layer: the leftmost match wins and the scan
// goes on after it.
std::vector<Found> scan(std::u32string_view text, PatternKind kind) {
  std::vector<Found> found;
  // The enum value is the index, so the order of MATCHERS must follow the order of PatternKind.
  const patterns::Matcher matcher = patterns::MATCHERS[static_cast<std::size_t>(kind)];
  std::size_t p = 0;
  while (p < text.size()) {
    // The matcher gets the whole text and a position, not the rest of the text, so it can look at
    // the character before `p`. It has to: in "94111111111111111" a valid card number starts at
    // the second digit and must still be refused. The result is a length in characters, 0 for no
    // match.
    const std::size_t length = matcher(text, p);
    if (length > 0) {
      found.push_back({p, utf8::encode(text.substr(p, length))});
      // Continues behind the match, so matches never overlap. In "Tel.: 0301234567" the number
      // starts at 6 and is 10 long, which moves `p` to 16, the end of the text.
      p += length;
    } else {
      ++p;
    }
  }
  return found;
}

TEST(RedactPatterns, EachMatcherFindsItsCasesAndNoNearMiss) {
  for (const KindCases& kind : table()) {
    for (const Case& c : kind.cases) {
      const std::u32string text = utf8::decode_lenient(c.text);
      std::vector<std::string> found;
      // Positions are left out here; the page test below compares them.
      for (const Found& f : scan(text, kind.kind)) found.push_back(f.text);
      EXPECT_EQ(found, c.found) << pattern_name(kind.kind) << ": " << c.text;
      for (const auto& [other_kind, match] : c.other) {
        std::vector<std::string> other;
        for (const Found& f : scan(text, other_kind)) other.push_back(f.text);
        EXPECT_EQ(other, std::vector<std::string>{match}) << pattern_name(other_kind) << ": " << c.text;
      }
    }
  }
}

// Every case of every kind on one page, as the page text gives them: each
// kind finds exactly its own matches (precision and recall 1.0).
TEST(RedactPatterns, OnAPageOfEveryCaseEachKindFindsExactlyItsMatches) {
  // The page grows case by case, and each expected position is the page length so far plus the
  // offset within the case. The first text is 14 characters long and the separator 3, so "030
  // 1234567" is expected at 17. The next text starts at 31 and its number, after "Tel.: ", at 37.
  std::u32string page;
  std::vector<std::vector<Found>> expected(kPatternKindCount);
  for (const KindCases& kind : table()) {
    for (const Case& c : kind.cases) {
      // Must come before the positions are worked out, since they are taken from page.size().
      if (!page.empty()) page += U" | ";
      const std::u32string text = utf8::decode_lenient(c.text);
      std::vector<std::pair<PatternKind, std::string>> matches = c.other;
      for (const std::string& match : c.found) matches.emplace_back(kind.kind, match);
      for (const auto& [match_kind, match] : matches) {
        // Takes the first occurrence, so a match listed in the table must not appear earlier in
        // its own text.
        const std::size_t at = text.find(utf8::decode_lenient(match));
        ASSERT_NE(at, std::u32string::npos) << match;
        expected[static_cast<std::size_t>(match_kind)].push_back({page.size() + at, match});
      }
      page += text;
    }
  }
  for (std::size_t k = 0; k < kPatternKindCount; ++k) {
    const auto kind = static_cast<PatternKind>(k);
    // scan reports matches from left to right; sorting makes the comparison independent of the
    // order in which a case lists its matches.
    std::sort(expected[k].begin(), expected[k].end(),
              [](const Found& a, const Found& b) { return a.start < b.start; });
    // Without this a kind that has no cases would pass by comparing two empty lists.
    ASSERT_FALSE(expected[k].empty());
    EXPECT_EQ(scan(page, kind), expected[k]) << pattern_name(kind);
  }
}

// Names are matched exactly, including case and hyphen, and a known kind must give back the same
// name it was parsed from.
TEST(RedactPatterns, KindNamesAreExact) {
  struct NameCase {
    std::string_view name;
    std::optional<PatternKind> kind;
  };
  const std::vector<NameCase> cases = {
      {"phone", PatternKind::Phone},
      {"email", PatternKind::Email},
      {"credit-card", PatternKind::CreditCard},
      {"ssn", PatternKind::Ssn},
      {"date", PatternKind::Date},
      {"iban", PatternKind::Iban},
      {"Phone", std::nullopt},
      {"e-mail", std::nullopt},
      {"creditcard", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(parse_pattern_kind(c.name), c.kind) << c.name;
    if (c.kind) {
      EXPECT_EQ(pattern_name(*c.kind), c.name);
    }
  }
  // Spot checks that the table of matchers lines up with the enum, which scan relies on.
  EXPECT_EQ(patterns::MATCHERS[2], &patterns::match_card);
  EXPECT_EQ(patterns::MATCHERS[5], &patterns::match_iban);
}

TEST(RedactPatterns, WordCharactersAreUnicodeAlphanumerics) {
  struct CharCase {
    char32_t c;
    bool word;
  };
  // The underscore is no word character here, unlike in the \w of regular expressions. Superscript
  // two, an Arabic digit, a Roman numeral sign and a Chinese character all count as word
  // characters.
  const std::vector<CharCase> cases = {
      {U'a', true},   {U'Z', true},   {U'7', true},   {U'_', false},   {U' ', false},   {U'-', false},
      {0xAA, true},   {0xB2, true},   {0xB5, true},   {0xB7, false},   {0xE9, true},    {0x3002, false},
      {0x4E2D, true}, {0x0663, true}, {0x2160, true}, {0x00A0, false}, {0x2019, false},
  };
  for (const CharCase& c : cases) EXPECT_EQ(patterns::is_word_char(c.c), c.word) << std::hex << unsigned(c.c);
}

TEST(RedactPatterns, IbanChecksum) {
  EXPECT_TRUE(patterns::iban_checksum_ok(U"GB82WEST12345698765432"));
  EXPECT_TRUE(patterns::iban_checksum_ok(U"DE89370400440532013000"));
  // Any one digit changed breaks the check.
  const std::u32string valid = U"GB82WEST12345698765432";
  // Letters are skipped, which leaves 16 of the 22 characters to change. A 9 becomes 0 because
  // adding one would give ":", which isn't a digit. A changed digit shifts the number by a small
  // multiple of a power of ten, which 97 never divides, so the remainder must change.
  for (std::size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] < U'0' || valid[i] > U'9') continue;
    std::u32string changed = valid;
    changed[i] = changed[i] == U'9' ? U'0' : changed[i] + 1;
    EXPECT_FALSE(patterns::iban_checksum_ok(changed)) << i;
  }
  EXPECT_FALSE(patterns::iban_checksum_ok(U""));
  // Spaces aren't ignored, so a grouped IBAN has to be compacted before its checksum is tested.
  EXPECT_FALSE(patterns::iban_checksum_ok(U"GB82 WEST12345698765432"));
}

TEST(RedactPatterns, UniquePhrasesTrimCutAndKeepTheFirst) {
  // The two long lines differ only at index 280, behind the cut at 256 characters. They end up
  // equal and yield one phrase, which shows that duplicates are looked for after the cut.
  const std::string long_a(300, 'x');
  std::string long_b = long_a;
  long_b[280] = 'y';
  // The second "a" is dropped as a repeat once its blanks are gone, while "A" stays because case
  // matters. The last phrase starts with a no-break space and an em space, which are trimmed like
  // ordinary blanks.
  const std::string text =
      "a\r\n A \n  a\t\n\n" + long_a + "\n" + long_b + "\n\xC2\xA0\xE2\x80\x83 caf\xC3\xA9 \n";
  const std::vector<std::string> phrases = patterns::unique_phrases(text);
  ASSERT_EQ(phrases.size(), 4u);
  EXPECT_EQ(phrases[0], "a");
  EXPECT_EQ(phrases[1], "A");
  EXPECT_EQ(phrases[2], std::string(256, 'x'));
  EXPECT_EQ(phrases[3], "caf\xC3\xA9");

  // The cut counts characters, not bytes.
  std::string accents;
  // Each of these characters takes two bytes, so 256 of them make the 512 bytes expected below. A
  // cut by bytes would leave only 256 bytes.
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  const std::vector<std::string> cut = patterns::unique_phrases(accents);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), 512u);

  // At most a thousand phrases.
  std::string many;
  // The lines run from w0 to w1199 and are all different. The last one kept is w999, so the first
  // thousand survive and the rest are dropped.
  for (int i = 0; i < 1200; ++i) {
    many += 'w';
    many += std::to_string(i);
    many += '\n';
  }
  const std::vector<std::string> capped = patterns::unique_phrases(many);
  ASSERT_EQ(capped.size(), patterns::kMaxPhrases);
  EXPECT_EQ(capped.back(), "w999");

  // Lines that are blank after trimming give no phrase at all, not an empty one.
  EXPECT_TRUE(patterns::unique_phrases(" \n\t\n").empty());
}

}  // namespace
}  // namespace vexa::redact
