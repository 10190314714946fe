// The font programs embedded in a page's fonts, read back so that new text
// can be written with the same face.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::fonts {

// The budgets of the page-font listing: all programs together, and one.
inline constexpr std::uint64_t kPageFontsDecodeLimit = 67'108'864;
inline constexpr std::uint64_t kPageFontProgramLimit = 67'108'864;
// The budgets of embed_page_font_bounded.
inline constexpr std::uint64_t kBoundedDecodeLimit = 33'554'432;
inline constexpr std::uint64_t kBoundedProgramLimit = 33'554'432;

// What reading several fonts' programs may decode, and the programs read
// so far by object (null for a program that was not usable), so that a font
// used on many pages is decoded once.
struct FontDecodeBudget {
  cos::StreamBudget total;
  std::uint64_t program_limit = 0;
  std::map<cos::ObjectId, std::shared_ptr<const cos::Bytes>> cache;

  FontDecodeBudget(std::uint64_t total_limit, std::uint64_t program_limit)
      : total(total_limit), program_limit(program_limit) {}
  // The budget the page-font listing creates for all its fonts.
  static FontDecodeBudget for_page_fonts() { return {kPageFontsDecodeLimit, kPageFontProgramLimit}; }
};

// The font's embedded TrueType or OpenType program as complete face bytes
// (/FontFile2, or /FontFile3 of subtype OpenType, of the font's descriptor
// or of its descendant font's), decoded within the budget; none when the
// font has no such program or it does not decode within the budget.
std::optional<cos::Bytes> embed_page_font(const cos::Document& document, const cos::Dictionary& font,
                                          FontDecodeBudget& budget);

// embed_page_font under a budget of its own (32 MiB in all, 32 MiB for the
// program).
std::optional<cos::Bytes> embed_page_font_bounded(const cos::Document& document, const cos::Dictionary& font);

}  // namespace vexa::fonts
