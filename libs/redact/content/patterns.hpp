// The built-in search patterns of redaction (phone numbers, e-mail
// addresses, card numbers, social security numbers, dates, IBANs), each a
// matcher at one position of a text, and the splitting of a word list into
// unique phrases.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::redact {

// The order is the matcher table's.
enum class PatternKind : std::uint8_t { Phone, Email, CreditCard, Ssn, Date, Iban };
inline constexpr std::size_t kPatternKindCount = 6;
std::optional<PatternKind> parse_pattern_kind(std::string_view name);
std::string_view pattern_name(PatternKind kind);

namespace patterns {

// The length of the match starting exactly at `p`; 0 means none.
using Matcher = std::size_t (*)(std::u32string_view text, std::size_t p);
std::size_t match_phone(std::u32string_view text, std::size_t p);
std::size_t match_email(std::u32string_view text, std::size_t p);
std::size_t match_card(std::u32string_view text, std::size_t p);
std::size_t match_ssn(std::u32string_view text, std::size_t p);
std::size_t match_date(std::u32string_view text, std::size_t p);
std::size_t match_iban(std::u32string_view text, std::size_t p);
// Indexed by PatternKind.
extern const std::array<Matcher, kPatternKindCount> MATCHERS;

bool is_word_char(char32_t c);
bool iban_checksum_ok(std::u32string_view iban);

// The distinct phrases of a text, at most kMaxPhrases of at most
// kMaxPhraseChars characters each.
inline constexpr std::size_t kMaxPhrases = 1000;
inline constexpr std::size_t kMaxPhraseChars = 256;
std::vector<std::string> unique_phrases(std::string_view text);

}  // namespace patterns
}  // namespace vexa::redact
