// The data tables of the search patterns: month names, phone words and IBAN lengths.
#include "redact/content/pattern_tables.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace vexa::redact::patterns {

namespace {

using namespace std::string_view_literals;

// English, Turkish, German, French and Italian.
constexpr std::array kFullMonths = {
    U"january"sv, U"february"sv, U"march"sv,     U"april"sv,   U"may"sv,      U"june"sv,
    U"july"sv,    U"august"sv,   U"september"sv, U"october"sv, U"november"sv, U"december"sv,
    U"ocak"sv,    U"şubat"sv,    U"mart"sv,      U"nisan"sv,   U"mayıs"sv,    U"haziran"sv,
    U"temmuz"sv,  U"ağustos"sv,  U"eylül"sv,     U"ekim"sv,    U"kasım"sv,    U"aralık"sv,
    U"januar"sv,  U"februar"sv,  U"märz"sv,      U"april"sv,   U"mai"sv,      U"juni"sv,
    U"juli"sv,    U"august"sv,   U"september"sv, U"oktober"sv, U"november"sv, U"dezember"sv,
    U"janvier"sv, U"février"sv,  U"mars"sv,      U"avril"sv,   U"mai"sv,      U"juin"sv,
    U"juillet"sv, U"août"sv,     U"septembre"sv, U"octobre"sv, U"novembre"sv, U"décembre"sv,
    U"gennaio"sv, U"febbraio"sv, U"marzo"sv,     U"aprile"sv,  U"maggio"sv,   U"giugno"sv,
    U"luglio"sv,  U"agosto"sv,   U"settembre"sv, U"ottobre"sv, U"novembre"sv, U"dicembre"sv,
};

// "mar" and "may" stand here twice, once among the English and once among the Turkish forms. That
// does no harm: month_name takes only a length from the first hit, and each entry is three
// characters long.
constexpr std::array kAbbreviations = {
    U"jan"sv, U"feb"sv, U"mar"sv, U"apr"sv, U"may"sv, U"jun"sv, U"jul"sv, U"aug"sv,
    U"sep"sv, U"oct"sv, U"nov"sv, U"dec"sv, U"oca"sv, U"şub"sv, U"mar"sv, U"nis"sv,
    U"may"sv, U"haz"sv, U"tem"sv, U"ağu"sv, U"eyl"sv, U"eki"sv, U"kas"sv, U"ara"sv,
};

// phone_word_before compares whole folded words, so a prefix such as "tel" does not cover
// "telefon" and each form needs its own entry. It gives up on words of more than 11 letters, so a
// longer entry could never match.
constexpr std::array kPhoneWords = {
    U"ph"sv,       U"tel"sv,      U"cel"sv,       U"mob"sv,       U"fax"sv,       U"tlf"sv,
    U"gsm"sv,      U"tél"sv,      U"tele"sv,      U"cell"sv,      U"telf"sv,      U"phone"sv,
    U"mobil"sv,    U"movil"sv,    U"handy"sv,     U"mobile"sv,    U"móvil"sv,     U"telefon"sv,
    U"telefono"sv, U"teléfono"sv, U"telephone"sv, U"cellulare"sv, U"cellphone"sv, U"téléphone"sv,
};

// The length counts the whole IBAN without spaces, country code and check digits included, because
// match_iban collects exactly that many letters and digits.
struct Country {
  std::string_view code;
  std::size_t length;
};

// Sorted by code.
constexpr std::array<Country, 89> kIbanLengths = {{
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
    {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
    {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
    {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
    {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26},
    {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20},
    {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20},
    {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
    {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
    {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25},
    {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20},
    {"YE", 30},
}};

}  // namespace

// The spans of these three functions view constant arrays that live as long as the program, so
// callers may keep them.
std::span<const std::u32string_view> full_month_names() { return kFullMonths; }
std::span<const std::u32string_view> month_abbreviations() { return kAbbreviations; }
std::span<const std::u32string_view> phone_words() { return kPhoneWords; }

// Lower-case letters find nothing here; match_iban raises both letters to upper case before it
// asks.
std::optional<std::size_t> iban_length(char first, char second) {
  const char code[2] = {first, second};
  // The array has no terminating zero, so the view gets its length of 2 explicitly.
  const std::string_view wanted(code, 2);
  // The binary search relies on the ascending order of the codes. An entry added out of place
  // could hide itself or its neighbours.
  const auto* found = std::lower_bound(kIbanLengths.begin(), kIbanLengths.end(), wanted,
                                       [](const Country& c, std::string_view w) { return c.code < w; });
  // The search yields the first code not below the wanted one, so both tests are needed: "ZZ" runs
  // past "YE" to the end, while "DF" lands on "DJ" and is turned down by the comparison. "DE" is
  // found and gives 22.
  if (found == kIbanLengths.end() || found->code != wanted) return std::nullopt;
  return found->length;
}

}  // namespace vexa::redact::patterns
