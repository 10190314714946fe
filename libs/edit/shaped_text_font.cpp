#include "edit/shaped_text_font.hpp"

namespace vexa::edit {

std::expected<void, Error> build_shaped_text_font(cos::Document& document, const AddedText& item,
                                                  std::span<const ShapedLine> lines,
                                                  const cos::Dictionary& page_fonts,
                                                  std::string_view standard_font, cos::Dictionary& fonts,
                                                  std::string& content) {
  (void)document, (void)item, (void)lines, (void)page_fonts, (void)standard_font, (void)fonts, (void)content;
  return std::unexpected(Error::message("shaped text can't be drawn yet"));
}

}  // namespace vexa::edit
