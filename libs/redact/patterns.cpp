// The six search pattern matchers and the splitting of phrases.
#include "redact/patterns.hpp"

namespace vexa::redact {

// Gives the empty answer to every query: no kind for a name, an empty name for a kind, a match
// length of 0, false from both tests and no phrases. None of the functions reads its arguments or
// keeps state.
std::optional<PatternKind> parse_pattern_kind(std::string_view) { return std::nullopt; }
std::string_view pattern_name(PatternKind) { return {}; }

namespace patterns {

std::size_t match_phone(std::u32string_view, std::size_t) { return 0; }
std::size_t match_email(std::u32string_view, std::size_t) { return 0; }
std::size_t match_card(std::u32string_view, std::size_t) { return 0; }
std::size_t match_ssn(std::u32string_view, std::size_t) { return 0; }
std::size_t match_date(std::u32string_view, std::size_t) { return 0; }
std::size_t match_iban(std::u32string_view, std::size_t) { return 0; }
// The order is phone, email, card, SSN, date, IBAN, and code that indexes the table depends on it.
// An entry too many does not compile, but one too few leaves a value-initialised matcher at the
// end.
const std::array<Matcher, kPatternKindCount> MATCHERS = {match_phone, match_email, match_card,
                                                         match_ssn,   match_date,  match_iban};
bool is_word_char(char32_t) { return false; }
bool iban_checksum_ok(std::u32string_view) { return false; }
std::vector<std::string> unique_phrases(std::string_view) { return {}; }

}  // namespace patterns

}  // namespace vexa::redact
