// Text tokens of headers and footers, and the number texts marks are
// written with.
//
// Header and footer texts may hold tokens between "<<" and ">>" for the page
// number, the page count, the date and a Bates number. They are matched
// exactly and case-sensitively; anything else between the brackets stays in
// the text as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa::edit {

// A number written into a mark: three decimals, then trailing zeros and a
// trailing point removed; a magnitude below 0.0005 (and anything not finite)
// is "0", and "-0" becomes "0".
std::string format_number(double value);

// The text the object writer gives a real value: an integral value within
// the 32-bit range as an integer, any other finite value as the shortest
// decimal that reads back to it, without an exponent.
std::string real_text(double value);

namespace marks {

// The date that date tokens show.
struct MarkDate {
  std::int64_t year = 1970;
  // 1..12; 0 reads as January and anything past 12 as December.
  std::uint32_t month = 1;
  std::uint32_t day = 1;
};

// The Bates width used when a token gives none or an unusable one.
inline constexpr std::uint64_t kDefaultBatesWidth = 6;
inline constexpr std::uint64_t kMaxBatesWidth = 15;

// The text with its tokens replaced by their values for one page: `page` its
// page number, `count` the document's page count, `bates` its Bates number.
std::string expand_mark_text(std::string_view text, std::uint32_t page, std::uint64_t count,
                             std::uint64_t bates, const MarkDate& date);

// The Bates start number of a request: the start piece of the first Bates
// token among the texts (in their order). 0 stays 0; a missing or unusable
// start gives 1; none when no text holds a complete Bates token.
std::optional<std::uint64_t> bates_start(std::span<const std::string> texts);

}  // namespace marks

}  // namespace vexa::edit
