#include "edit/line_emission.hpp"

#include <cmath>
#include <string>
#include <unordered_map>

#include "edit/replacement_fonts.hpp"
#include "edit/text_emission.hpp"

namespace vexa::edit::text {
namespace {

cos::Object literal(const cos::Bytes& bytes) {
  return cos::Object::string(std::string(bytes.begin(), bytes.end()));
}

}  // namespace

std::expected<std::vector<content::Operation>, Error> show_in_source_font(const fonts::PdfFont& font,
                                                                          std::string_view text, double size,
                                                                          double space_advance,
                                                                          double char_spacing,
                                                                          double word_spacing) {
  std::vector<content::Operation> out;
  // The whole text in one show when the font draws every code of it; a
  // blank whose code the font has no glyph for (a subset font that never
  // drew a blank) becomes a displacement instead.
  if (auto whole = fonts::PdfFont::encode_text(font, text); whole && codes_drawn(font, *whole)) {
    out.push_back(content::Operation::create("Tj", {literal(*whole)}));
    return out;
  }
  const double adjustment = -1000 * (space_advance + (char_spacing + word_spacing) / size);
  if (!std::isfinite(adjustment)) {
    return std::unexpected(Error::message("the source font's space advance is invalid"));
  }
  // Each distinct word is encoded once: encoding reads the font's whole
  // code map.
  std::unordered_map<std::string_view, cos::Object> words;
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t blank = text.find(' ', start);
    const std::string_view word =
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (!first) {
      out.push_back(content::Operation::create("TJ", {cos::Object::array({number_operand(adjustment)})}));
    }
    if (!word.empty()) {
      auto known = words.find(word);
      if (known == words.end()) {
        auto bytes = fonts::PdfFont::encode_text(font, word);
        if (!bytes)
          return std::unexpected(Error::message("the source font cannot show the replacement text"));
        known = words.emplace(word, literal(*bytes)).first;
      }
      out.push_back(content::Operation::create("Tj", {known->second}));
    }
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return out;
}

}  // namespace vexa::edit::text
